#include "process/DisplayLoss.h"

#include "core/SysUtils.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QtGlobal>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <dlfcn.h>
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

// Set once the display library has told Qt that its connection broke.
std::atomic<bool> connectionBroken{false};
QtMessageHandler previousHandler = nullptr;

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

// Qt reports a broken connection in a line of its own just before it
// ends the process, from each thread that finds it broken; the run's end
// says so in its own line, which is the one line the user is promised.
// Known by the connection's state, not by the words of Qt's message.
void quietOnceBroken(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (connectionBroken.load() && inTheRun())
        return;
    previousHandler(type, context, text);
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
        previousHandler = qInstallMessageHandler(quietOnceBroken);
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

// The calls with which Qt's display plugins find out that the connection
// broke, before they report it and end the process; they come before the
// display libraries' own for those plugins (the executable exports them),
// and tell what the libraries tell.
template <class Call>
Call displayLibraryCall(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

int DisplayLoss::XcbConnectionError(xcb_connection_t* connection)
{
    static const auto call = displayLibraryCall<int (*)(xcb_connection_t*)>("xcb_connection_has_error");
    return call(connection);
}

int DisplayLoss::WaylandDisplayError(wl_display* display)
{
    static const auto call = displayLibraryCall<int (*)(wl_display*)>("wl_display_get_error");
    return call(display);
}

extern "C" int xcb_connection_has_error(xcb_connection_t* connection)
{
    const int error = DisplayLoss::XcbConnectionError(connection);
    if (error != 0)
        connectionBroken = true;
    return error;
}

extern "C" int wl_display_get_error(wl_display* display)
{
    const int error = DisplayLoss::WaylandDisplayError(display);
    if (error != 0)
        connectionBroken = true;
    return error;
}

// Xlib's report of a broken connection, which Qt's handler of Xlib's
// input and output errors calls after its own warning: the program says
// it in its one line instead. It ends the process as Xlib's does, by exit,
// whose handler saves the list.
extern "C" [[noreturn]] int _XDefaultIOError(struct _XDisplay*)
{
    connectionBroken = true;
    std::exit(1);
}
