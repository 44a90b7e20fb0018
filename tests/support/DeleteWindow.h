#pragma once

#include <X11/Xlib.h>

// Asks a top-level window to close the way a window manager does: a
// WM_PROTOCOLS client message carrying WM_DELETE_WINDOW. The window is not
// destroyed; its owner decides what to do. Returns XSendEvent's status, 0
// when the message could not be sent; the request is flushed.
inline Status SendDeleteWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    return sent;
}
