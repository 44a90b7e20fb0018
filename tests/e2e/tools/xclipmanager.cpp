// A clipboard manager of the end-to-end tests, such as a desktop runs: it
// owns the CLIPBOARD_MANAGER selection and prints "ready". When a client
// that is ending asks it to save the clipboard (SAVE_TARGETS), it takes
// the clipboard's text from that client as UTF-8, prints "saved <text>",
// tells the client it is done and ends. Ends with 1 after 60 seconds
// without such a request.
//
// Usage: xclipmanager   (the display from $DISPLAY)

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <string>

#include <unistd.h>

namespace {

// The text of a property of the window, as the client put it there.
std::string propertyText(Display* display, Window window, Atom property)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                           &left, &data) != Success)
        return {};
    std::string text(reinterpret_cast<const char*>(data), data != nullptr && format == 8 ? count : 0);
    XFree(data);
    return text;
}

// Answers a request: done when property is the request's, refused when None.
void answer(Display* display, const XSelectionRequestEvent& request, Atom property)
{
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = display;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.property = property;
    reply.xselection.time = request.time;
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
}

} // namespace

int main()
{
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fputs("xclipmanager: cannot open the display\n", stderr);
        return 1;
    }
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    const Atom manager = XInternAtom(display, "CLIPBOARD_MANAGER", False);
    const Atom saveTargets = XInternAtom(display, "SAVE_TARGETS", False);
    const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom saved = XInternAtom(display, "ITEMLIST_SAVED", False);
    XSetSelectionOwner(display, manager, window, CurrentTime);
    if (XGetSelectionOwner(display, manager) != window) {
        std::fputs("xclipmanager: another client manages the clipboard\n", stderr);
        return 1;
    }
    std::puts("ready");
    std::fflush(stdout);
    alarm(60);

    XSelectionRequestEvent saving{};
    bool isSaving = false;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            if (isSaving || request.selection != manager || request.target != saveTargets) {
                answer(display, request, None);
                continue;
            }
            saving = request;
            isSaving = true;
            XConvertSelection(display, clipboard, utf8, saved, window, CurrentTime);
            XFlush(display);
        } else if (event.type == SelectionNotify && isSaving) {
            const std::string text =
                event.xselection.property == None ? std::string() : propertyText(display, window, saved);
            std::printf("saved %s\n", text.c_str());
            std::fflush(stdout);
            answer(display, saving, saving.property);
            return 0;
        }
    }
}
