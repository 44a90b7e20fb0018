// Asks a top-level window to close the way a window manager does (see
// tests/support/DeleteWindow.h).
//
// Usage: xclose WINDOW-ID   (decimal or 0x hex; the display from $DISPLAY)

#include "DeleteWindow.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: xclose WINDOW-ID\n");
        return 2;
    }
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0) {
        std::fprintf(stderr, "xclose: not a window id: %s\n", argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "xclose: cannot open the display\n");
        return 1;
    }
    const Status sent = SendDeleteWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    if (sent == 0) {
        std::fprintf(stderr, "xclose: the message could not be sent to %s\n", argv[1]);
        return 1;
    }
    return 0;
}
