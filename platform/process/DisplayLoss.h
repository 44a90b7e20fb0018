#pragma once

#include "core/Text.h"

#include <functional>

struct xcb_connection_t;
struct wl_display;

// A run that the display ends. Qt's platform plugins end the process when
// their connection to the display breaks, without returning to the message
// loop: the X11 plugin calls exit(1) on the main thread, the Wayland plugin
// _exit(1), from the main thread and from its event thread at once. The
// window would never be destroyed, and the list never saved.
//
// While a run is armed, such an end first runs a save on the main thread,
// with one line on standard error, and then ends the process with 0; the
// line Qt writes of the broken connection before it ends is left out. The
// save must touch no widget: their display is gone. exit is caught by a
// handler registered with atexit; _exit by this unit's own _exit, which
// the executable exports so that it comes before the C library's (see
// docs/ARCHITECTURE.md).
class DisplayLoss {
public:
    // Arms the run from the message loop's start: a forced end says so,
    // naming what save saves in the user's words ("the list"), runs save
    // (once, on the main thread; another thread that ends the process has
    // it run there and waits), then exits with 0.
    static void Arm(const String& what, std::function<void()> save);

    // The message loop has ended and the windows are being destroyed,
    // which saves: a forced end from now on exits with 0 and saves nothing
    // more, and another thread's end waits for the main thread's.
    static void Ending();

    // The run is over: exit and _exit work as they always do. Where
    // another thread ended the process meanwhile and waits, the process
    // ends here, with 0.
    static void Disarm();

    // The display libraries' own tests of whether a connection broke, for
    // a connection that is not Qt's: the calls of the same names, which
    // Qt's plugins make, also note a broken connection as the run's.
    static int XcbConnectionError(xcb_connection_t* connection);
    static int WaylandDisplayError(wl_display* display);
};
