// Times one start of a program under the X server named by DISPLAY: from
// just before the process is started, through its first top-level window
// being mapped, then a close sent as a window manager sends it
// (WM_DELETE_WINDOW), to the process's exit. Prints one line:
//
//   <ms to window shown> <ms to exit> <peak RSS in KiB> <exit status>
//
// With --box, the program shows a box after its window (the offer of an
// ended run's changes): the time until that second window is mapped is
// printed last, and the box is closed first, the same way, before the
// window is.
//
// Usage: startup_probe [--box] PROGRAM [ARGS...]. Exits 1 when the program
// shows no window (or no box) within 60 s or does not end within 60 s of
// the close.

#include "DeleteWindow.h"

#include <X11/Xlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void give_up(pid_t child, const char* why)
{
    std::fprintf(stderr, "startup_probe: %s\n", why);
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    std::exit(1);
}

} // namespace

int main(int argc, char** argv)
{
    const bool box = argc > 1 && std::strcmp(argv[1], "--box") == 0;
    if (box) {
        ++argv;
        --argc;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_probe [--box] PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        give_up(-1, "cannot open the display");
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const Clock::time_point start = Clock::now();
    pid_t child = -1;
    if (posix_spawn(&child, argv[1], nullptr, nullptr, argv + 1, environ) != 0)
        give_up(-1, "cannot start the program");

    // The next top-level window mapped (MapNotify), or the end of one
    // (UnmapNotify) where gone is given.
    const auto await = [&](int type, Window gone, const char* what) {
        const Clock::time_point since = Clock::now();
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (type == MapNotify && event.type == MapNotify && event.xmap.event == root
                    && !event.xmap.override_redirect)
                    return event.xmap.window;
                if (type == UnmapNotify && event.type == UnmapNotify && event.xunmap.window == gone)
                    return gone;
            }
            if (::waitpid(child, nullptr, WNOHANG) == child)
                give_up(-1, (std::string("the program ended before ") + what).c_str());
            if (millisecondsSince(since) > 60'000)
                give_up(child, (std::string("no ") + what + " within 60 s").c_str());
            pollfd x{ConnectionNumber(display), POLLIN, 0};
            ::poll(&x, 1, 50);
        }
    };
    const Window window = await(MapNotify, None, "window");
    const double shown = millisecondsSince(start);
    double boxShown = 0;
    if (box) {
        const Window offer = await(MapNotify, None, "box");
        boxShown = millisecondsSince(start);
        SendDeleteWindow(display, offer);
        await(UnmapNotify, offer, "close of the box");
    }

    SendDeleteWindow(display, window);

    // The close is queued behind the window's first expose and paint, so
    // the time to exit includes them.
    int status = 0;
    rusage usage{};
    for (;;) {
        const pid_t done = ::wait4(child, &status, WNOHANG, &usage);
        if (done == child)
            break;
        if (done < 0)
            give_up(-1, "lost the program");
        if (millisecondsSince(start) - shown > 60'000)
            give_up(child, "the program did not end within 60 s of the close");
        ::usleep(200);
    }
    const double total = millisecondsSince(start);
    XCloseDisplay(display);
    std::printf("%.1f %.1f %ld %d", shown, total, usage.ru_maxrss,
                WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    if (box)
        std::printf(" %.1f", boxShown);
    std::printf("\n");
    return 0;
}
