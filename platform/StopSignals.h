#pragma once

// SIGTERM (logout, shutdown, kill), SIGINT (Ctrl+C) and SIGHUP (the
// terminal closed) end the run as closing the main window does: the
// message loop ends, the window is destroyed and saves the list, and the
// exit status is 0.
class StopSignals {
public:
    // Routes the three signals into the event loop of the QApplication,
    // which must exist: each one then ends every running event loop, a
    // modal dialog's included, whose answer is then Cancel or No. The
    // handler itself only writes a byte into a pipe. A signal that the
    // program was started with ignored (nohup) stays ignored. A signal
    // during the save waits in the pipe and cannot cut the save short.
    static void Install();
};
