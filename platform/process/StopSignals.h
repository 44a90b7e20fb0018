#pragma once

// The signals that end a process by default and come from outside the
// program, sent by another process (kill, a terminal, a shutdown) or by the
// kernel (SIGXCPU at the CPU time limit, SIGIO, SIGPWR), end the run as
// closing the main window does: the message loop ends, the window is
// destroyed and saves the list, and the exit status is 0. They are SIGTERM,
// SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
// SIGXCPU, SIGPWR, SIGIO (SIGPOLL), SIGSTKFLT and SIGRTMIN to SIGRTMAX
// (the C library keeps the real-time signals below SIGRTMIN for itself).
//
// The signals that report a fault of the program itself (SIGSEGV, SIGBUS,
// SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) keep their default, and with it
// the sanitizers' handlers, which are installed for those alone.
class StopSignals {
public:
    // SIGPIPE and SIGXFSZ never end the process: a write to a pipe that
    // nobody reads (a standard error whose reader has gone) fails with
    // EPIPE, and one past the file size limit (RLIMIT_FSIZE) with EFBIG,
    // as any failed write does, and the caller reports it or goes on.
    // Called first in main, before anything is written. The handler does
    // nothing; unlike an ignored signal, it is not passed on to a program
    // that the process starts.
    static void KeepWriteFailuresFromEnding();

    // Until Install, each stop signal ends the process at once with status
    // 0: the list has not been read, so there is nothing to save and the
    // settings file is as it was. Called first in main, so that a signal
    // that comes while Qt connects to the display or the session bus ends
    // the run as any other does.
    static void EndRightAwayUntilInstalled();

    // Routes the stop signals into the event loop of the QApplication,
    // which must exist: each one then ends every running event loop, a
    // modal dialog's included, whose answer is then Cancel or No. The
    // handler itself only writes a byte into a pipe. A signal during the
    // save waits in the pipe and cannot cut the save short.
    //
    // All three calls take only a signal whose action is still the
    // default: one that the program was started with ignored (nohup) stays
    // ignored, and one that something else in the process handles keeps its
    // handler.
    static void Install();
};
