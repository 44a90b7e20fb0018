#include "process/DisplayCheck.h"

#include <QString>
#include <QtGlobal>

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct HeldMessage {
    QtMsgType type;
    // A message's context points at static texts (the file, function and
    // category names), which stay valid after it is delivered.
    const char* file;
    int line;
    const char* function;
    const char* category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
const char* program = "";
std::vector<HeldMessage> held;

// Why the X display of DISPLAY does not answer, or "" when it does.
std::string xFailure(const char* name)
{
    errno = 0;
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const int saved = errno;
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    switch (error) {
    case 0:
        return {};
    case XCB_CONN_CLOSED_PARSE_ERR:
        return "it is not an X display name";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the X server has no such screen";
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
        return "out of memory";
    default:
        // A refused handshake (no authorisation) leaves errno alone.
        return saved != 0 ? std::strerror(saved) : "the X server refused the connection";
    }
}

// Why the Wayland display of WAYLAND_DISPLAY does not answer, or "" when
// it does.
std::string waylandFailure(const char* name)
{
    errno = 0;
    wl_display* display = wl_display_connect(name);
    if (display != nullptr) {
        wl_display_disconnect(display);
        return {};
    }
    return errno != 0 ? std::strerror(errno) : "the compositor refused the connection";
}

// The line that says why no display could be used, or "" when one of the
// displays named answers after all: then Qt failed for a reason of its own.
std::string noDisplayLine()
{
    std::string line = std::string(program) + ": cannot open the window:";
    bool answered = false;
    const auto describe = [&](const char* variable, const char* kind, std::string (*failureOf)(const char*)) {
        const char* value = std::getenv(variable);
        if (value == nullptr || *value == '\0') {
            line += std::string(" ") + variable + " is not set;";
            return;
        }
        const std::string failure = failureOf(value);
        answered = answered || failure.empty();
        line += std::string(" the ") + kind + " display \"" + value + "\" (" + variable + ") does not answer: "
            + failure + ";";
    };
    describe("DISPLAY", "X11", xFailure);
    describe("WAYLAND_DISPLAY", "Wayland", waylandFailure);
    if (answered)
        return {};
    line.back() = '\n';
    return line;
}

void deliver(const HeldMessage& message)
{
    const QMessageLogContext context(message.file, message.line, message.function, message.category);
    previousHandler(message.type, context, message.text);
}

void hold(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (type != QtFatalMsg) {
        held.push_back({type, context.file, context.line, context.function, context.category, text});
        return;
    }
    const std::string line = noDisplayLine();
    if (line.empty()) {
        // Qt's own failure: what it said before it, then the failure itself.
        qInstallMessageHandler(previousHandler);
        for (const HeldMessage& message : held)
            deliver(message);
        previousHandler(type, context, text);
        return;
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(nullptr);
    // The QApplication is half made: nothing of it may run again, and
    // there is nothing of the program's to save yet.
    _exit(0);
}

} // namespace

DisplayCheck::DisplayCheck(const char* programName)
{
    program = programName;
    previousHandler = qInstallMessageHandler(hold);
}

DisplayCheck::~DisplayCheck()
{
    qInstallMessageHandler(previousHandler);
    for (const HeldMessage& message : held)
        deliver(message);
    held.clear();
}
