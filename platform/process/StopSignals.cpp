#include "process/StopSignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The stop signals besides the real-time ones, whose range the C library
// gives only at run time.
constexpr int namedStopSignals[] = {
    SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPWR, SIGIO,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};

constexpr int writeFailureSignals[] = {SIGPIPE, SIGXFSZ};

// The self-pipe: the handler writes into the one end, the event loop
// reads from the other. Both ends never block: a full pipe already holds a
// stop that the loop has not read yet, so a lost byte loses nothing.
int pipeEnds[2] = {-1, -1};
// Set once the pipe's reading end is watched by the event loop.
volatile std::sig_atomic_t relaying = 0;

extern "C" void relayStop(int)
{
    // Before the window has read the list there is nothing to save, and
    // the settings file has not been touched.
    if (relaying == 0)
        syscall(SYS_exit_group, 0);
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(pipeEnds[1], &byte, 1);
    errno = saved;
}

extern "C" void letWriteFail(int) {}

void drainPipe()
{
    char bytes[64];
    while (read(pipeEnds[0], bytes, sizeof bytes) > 0) {
    }
}

// Gives signal to handler where its action is still the default.
void takeOver(int signal, void (*handler)(int))
{
    struct sigaction previous = {};
    if (sigaction(signal, nullptr, &previous) != 0 || (previous.sa_flags & SA_SIGINFO) != 0
        || previous.sa_handler != SIG_DFL)
        return;
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

void takeStopSignals()
{
    for (const int signal : namedStopSignals)
        takeOver(signal, relayStop);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        takeOver(signal, relayStop);
}

// Without the pipe a stop signal could not reach the save: it ends the
// process as by default again, not with a status that says all was saved.
void giveBackStopSignals()
{
    const auto giveBack = [](int signal) {
        struct sigaction current = {};
        if (sigaction(signal, nullptr, &current) == 0 && (current.sa_flags & SA_SIGINFO) == 0
            && current.sa_handler == relayStop)
            std::signal(signal, SIG_DFL);
    };
    for (const int signal : namedStopSignals)
        giveBack(signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
        giveBack(signal);
}

} // namespace

void StopSignals::KeepWriteFailuresFromEnding()
{
    for (const int signal : writeFailureSignals)
        takeOver(signal, letWriteFail);
}

void StopSignals::EndRightAwayUntilInstalled()
{
    takeStopSignals();
}

void StopSignals::Install()
{
    if (pipeEnds[0] != -1)
        return;
    if (pipe2(pipeEnds, O_NONBLOCK | O_CLOEXEC) != 0) {
        giveBackStopSignals();
        return;
    }
    // Every event loop ends, not only the main one: a signal that comes
    // while a dialog is open must not wait for the user to answer it.
    auto* notifier = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
        drainPipe();
        QCoreApplication::exit(0);
    });
    relaying = 1;
    takeStopSignals();
}
