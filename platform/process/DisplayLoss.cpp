#include "process/DisplayLoss.h"

#include "core/SysUtils.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

enum class Stage { Idle, Running, Ending };

std::atomic<Stage> stage{Stage::Idle};
std::atomic<bool> saveStarted{false};
// Another thread has ended the process and waits for the main thread.
std::atomic<bool> endWaiting{false};
// The process's first thread, whose id is the process's: the GUI thread.
pid_t mainThread = 0;
// Made once and never freed: a forced end may come at any time.
std::function<void()>* save = nullptr;
// The line that says so, made when the run is armed.
String* notice = nullptr;

[[noreturn]] void endProcess(int status)
{
    for (;;)
        syscall(SYS_exit_group, status);
}

bool onMainThread()
{
    return gettid() == mainThread;
}

// A child forked by a library (which ends with _exit when its exec fails)
// shares this memory but is not the run.
bool inTheRun()
{
    return stage.load() != Stage::Idle && getpid() == mainThread;
}

[[noreturn]] void saveAndEnd()
{
    if (stage.load() == Stage::Running && !saveStarted.exchange(true)) {
        std::fputs(notice->c_str(), stderr);
        try {
            (*save)();
        } catch (...) {
            // The save reports its own failures; the process ends either way.
        }
    }
    std::fflush(nullptr);
    endProcess(0);
}

// The main thread may be reading or changing the list right now, so the
// save runs there, between two events; this thread never returns, and the
// main thread ends the process, at the latest when the run is over.
[[noreturn]] void handToMainThread()
{
    endWaiting = true;
    if (stage.load() == Stage::Running)
        QMetaObject::invokeMethod(QCoreApplication::instance(), [] { saveAndEnd(); }, Qt::QueuedConnection);
    for (;;)
        pause();
}

void atExit()
{
    if (!inTheRun())
        return;
    if (!onMainThread())
        handToMainThread();
    saveAndEnd();
}

} // namespace

void DisplayLoss::Arm(const String& what, std::function<void()> saveStep)
{
    if (save == nullptr) {
        // Registered at the message loop's start, after whatever Qt set up
        // to be torn down at exit while the window was built: this handler
        // runs before that is gone.
        std::atexit(atExit);
        save = new std::function<void()>;
        notice = new String;
    }
    *save = std::move(saveStep);
    *notice = ProgramName() + ": the connection to the display broke; " + what + " is saved and the program ends\n";
    mainThread = getpid();
    saveStarted = false;
    stage = Stage::Running;
}

void DisplayLoss::Ending()
{
    if (stage.load() == Stage::Running)
        stage = Stage::Ending;
}

void DisplayLoss::Disarm()
{
    // The thread that waits would never finish, and Qt's teardown waits
    // for its threads: the run is over, so the process ends here.
    if (endWaiting.load()) {
        std::fflush(nullptr);
        endProcess(0);
    }
    stage = Stage::Idle;
}

// Comes before the C library's _exit for every library that calls it (the
// executable exports it). Outside an armed run, and in a forked child, it
// ends the process as the C library's does, flushing nothing.
// Declared noreturn by <unistd.h>, whose declaration comes first.
extern "C" void _exit(int status)
{
    if (inTheRun()) {
        if (!onMainThread())
            handToMainThread();
        saveAndEnd();
    }
    endProcess(status);
}
