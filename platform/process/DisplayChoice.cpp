#include "process/DisplayChoice.h"

#include "process/DisplayLoss.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>


namespace {

// Why the X display name does not answer, or "" when it does.
std::string xFailure(const char* name)
{
    errno = 0;
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const int saved = errno;
    const int error = DisplayLoss::XcbConnectionError(connection);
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

// Why the Wayland display name does not answer, or "" when it does. A
// compositor answers once it has answered a round trip: the connection
// alone is made by the kernel, whoever listens.
std::string waylandFailure(const char* name)
{
    errno = 0;
    wl_display* display = wl_display_connect(name);
    if (display == nullptr)
        return errno != 0 ? std::strerror(errno) : "the compositor refused the connection";
    const bool answered = wl_display_roundtrip(display) >= 0;
    const int error = DisplayLoss::WaylandDisplayError(display);
    wl_display_disconnect(display);
    if (answered)
        return {};
    if (error == EPIPE || error == ECONNRESET || error == 0)
        return "the compositor closed the connection";
    return std::string("its answer is not Wayland's (") + std::strerror(error) + ")";
}

enum class Kind { X11, Wayland };

// One display that Qt would try: its entry in Qt's list of platforms and
// the variable that names it.
struct Candidate {
    Kind kind;
    std::string entry;
    std::string failure; // why it does not answer; empty once it has
};

const char* variableOf(Kind kind)
{
    return kind == Kind::X11 ? "DISPLAY" : "WAYLAND_DISPLAY";
}

const char* valueOf(const char* variable)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

// The displays Qt would try, in its order, or nothing where
// QT_QPA_PLATFORM names a platform that is not a display's. Without
// QT_QPA_PLATFORM Qt tries the displays that are named, in an order of its
// own; with it, the platforms it lists, separated by ";", each with
// arguments after a ":".
std::optional<std::vector<Candidate>> candidates()
{
    std::vector<Candidate> found;
    const char* platforms = valueOf("QT_QPA_PLATFORM");
    if (platforms == nullptr) {
        if (valueOf("DISPLAY") != nullptr)
            found.push_back({Kind::X11, "xcb", {}});
        if (valueOf("WAYLAND_DISPLAY") != nullptr)
            found.push_back({Kind::Wayland, "wayland", {}});
        return found;
    }
    for (std::string_view rest(platforms); !rest.empty();) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string entry(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        std::string key = entry.substr(0, entry.find(':'));
        std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::tolower(c); });
        if (key.empty())
            continue;
        if (key == "xcb")
            found.push_back({Kind::X11, entry, {}});
        else if (key.rfind("wayland", 0) == 0)
            found.push_back({Kind::Wayland, entry, {}});
        else
            return std::nullopt;
    }
    return found;
}

// The replies of the checks, each made on a thread of its own: a check
// that does not end in time is given up, and its thread, blocked in the
// display library's read, keeps this until the process ends.
struct Replies {
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::optional<std::string>> failures; // one a display, once it has replied
    std::size_t pending = 0;
};

// Asks each candidate, all at once, and waits until each has replied or
// the time is up; one that has not replied by then counts as silent.
void ask(std::vector<Candidate>& candidates)
{
    const auto replies = std::make_shared<Replies>();
    replies->failures.resize(candidates.size());
    replies->pending = candidates.size();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const Kind kind = candidates[i].kind;
        const char* name = valueOf(variableOf(kind));
        const auto reply = [replies, i](std::string failure) {
            const std::lock_guard<std::mutex> held(replies->lock);
            replies->failures[i] = std::move(failure);
            --replies->pending;
            replies->done.notify_all();
        };
        try {
            std::thread([reply, kind, name] { reply(kind == Kind::X11 ? xFailure(name) : waylandFailure(name)); })
                .detach();
        } catch (const std::system_error&) {
            // Where no thread can be had, Qt asks the display itself, as
            // it would without this check.
            reply({});
        }
    }
    std::unique_lock<std::mutex> held(replies->lock);
    replies->done.wait_for(held, DisplayChoice::AnswerTime, [&] { return replies->pending == 0; });
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const std::optional<std::string>& failure = replies->failures[i];
        candidates[i].failure = failure
            ? *failure
            : "it did not answer within " + std::to_string(DisplayChoice::AnswerTime.count()) + " seconds";
    }
}

} // namespace

DisplayChoice DisplayChoice::Make(const std::string& programName)
{
    DisplayChoice choice;
    std::optional<std::vector<Candidate>> tried = candidates();
    if (!tried)
        return choice;
    ask(*tried);

    bool anyAnswered = false;
    bool allAnswered = true;
    for (const Candidate& candidate : *tried) {
        anyAnswered = anyAnswered || candidate.failure.empty();
        allAnswered = allAnswered && candidate.failure.empty();
    }
    if (anyAnswered) {
        if (allAnswered)
            return choice;
        for (const Candidate& candidate : *tried) {
            if (!candidate.failure.empty())
                continue;
            if (!choice.platform_.empty())
                choice.platform_ += ';';
            choice.platform_ += candidate.entry;
        }
        return choice;
    }

    std::string& line = choice.refusal_;
    line = programName + ": cannot open the window:";
    if (const char* platforms = valueOf("QT_QPA_PLATFORM"))
        line += std::string(" QT_QPA_PLATFORM asks for \"") + platforms + "\";";
    for (const Kind kind : {Kind::X11, Kind::Wayland}) {
        const char* variable = variableOf(kind);
        const char* value = valueOf(variable);
        const auto candidate =
            std::find_if(tried->begin(), tried->end(), [&](const Candidate& c) { return c.kind == kind; });
        const std::string display =
            std::string(" the ") + (kind == Kind::X11 ? "X11" : "Wayland") + " display \"" + (value ? value : "") + "\" ("
            + variable + ")";
        if (candidate != tried->end() && value != nullptr)
            line += display + " does not answer: " + candidate->failure + ";";
        else if (candidate != tried->end())
            line += std::string(" ") + variable + " is not set (" + candidate->failure + ");";
        else if (value == nullptr)
            line += std::string(" ") + variable + " is not set;";
        else
            line += display + " is not one that QT_QPA_PLATFORM allows;";
    }
    line.back() = '\n';
    return choice;
}
