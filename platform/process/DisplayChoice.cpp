#include "process/DisplayChoice.h"

#include <wayland-client.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Why the X display name does not answer, or "" when it does.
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
    const int error = wl_display_get_error(display);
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
    bool answered = false;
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
            found.push_back({Kind::X11, "xcb", {}, false});
        if (valueOf("WAYLAND_DISPLAY") != nullptr)
            found.push_back({Kind::Wayland, "wayland", {}, false});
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
            found.push_back({Kind::X11, entry, {}, false});
        else if (key.rfind("wayland", 0) == 0)
            found.push_back({Kind::Wayland, entry, {}, false});
        else
            return std::nullopt;
    }
    return found;
}

// A check of one display in a child process, which writes why the display
// does not answer (nothing when it does) into a pipe and ends.
struct Asking {
    Candidate* candidate;
    pid_t pid = -1;
    int fd = -1;
    std::string reply;
};

void start(Asking& asking)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        asking.candidate->failure = std::string("it could not be asked: ") + std::strerror(errno);
        return;
    }
    asking.pid = ::fork();
    if (asking.pid == 0) {
        ::close(ends[0]);
        // What the display libraries say of a broken connection is said
        // here in the program's own words.
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0)
            ::dup2(null, STDERR_FILENO);
        const char* name = valueOf(variableOf(asking.candidate->kind));
        const std::string failure = asking.candidate->kind == Kind::X11 ? xFailure(name) : waylandFailure(name);
        const std::string reply = failure.empty() ? "+" : "-" + failure;
        [[maybe_unused]] const ssize_t wrote = ::write(ends[1], reply.data(), reply.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    if (asking.pid < 0) {
        ::close(ends[0]);
        asking.candidate->failure = std::string("it could not be asked: ") + std::strerror(errno);
        return;
    }
    asking.fd = ends[0];
}

// Reads the replies until each has come or the time is up; a child that
// has not replied by then is killed, and its display counts as silent.
void collect(std::vector<Asking>& askings)
{
    const auto deadline = std::chrono::steady_clock::now() + DisplayChoice::AnswerTime;
    for (;;) {
        std::vector<pollfd> open;
        for (const Asking& asking : askings)
            if (asking.fd >= 0)
                open.push_back({asking.fd, POLLIN, 0});
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (open.empty() || left.count() <= 0)
            break;
        if (::poll(open.data(), open.size(), static_cast<int>(left.count()) + 1) < 0 && errno != EINTR)
            break;
        for (Asking& asking : askings) {
            const auto polled = std::find_if(open.begin(), open.end(), [&](const pollfd& p) { return p.fd == asking.fd; });
            if (polled == open.end() || polled->revents == 0)
                continue;
            char buffer[512];
            const ssize_t got = ::read(asking.fd, buffer, sizeof buffer);
            if (got > 0) {
                asking.reply.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(asking.fd);
                asking.fd = -1;
            }
        }
    }
    for (Asking& asking : askings) {
        if (asking.pid <= 0)
            continue;
        const bool replied = asking.fd < 0;
        if (!replied) {
            ::close(asking.fd);
            ::kill(asking.pid, SIGKILL);
        }
        while (::waitpid(asking.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        Candidate& candidate = *asking.candidate;
        if (!replied)
            candidate.failure = "it did not answer within " + std::to_string(DisplayChoice::AnswerTime.count())
                + " seconds";
        else if (asking.reply == "+")
            candidate.answered = true;
        else if (asking.reply.size() > 1 && asking.reply[0] == '-')
            candidate.failure = asking.reply.substr(1);
        else
            candidate.failure = "the check of it ended without a reply";
    }
}

} // namespace

DisplayChoice DisplayChoice::Make(const std::string& programName)
{
    DisplayChoice choice;
    std::optional<std::vector<Candidate>> tried = candidates();
    if (!tried)
        return choice;
    std::vector<Asking> askings;
    for (Candidate& candidate : *tried)
        askings.push_back({&candidate, -1, -1, {}});
    for (Asking& asking : askings)
        start(asking);
    collect(askings);

    bool anyAnswered = false;
    bool allAnswered = true;
    for (const Candidate& candidate : *tried) {
        anyAnswered = anyAnswered || candidate.answered;
        allAnswered = allAnswered && candidate.answered;
    }
    if (anyAnswered) {
        if (allAnswered)
            return choice;
        for (const Candidate& candidate : *tried) {
            if (!candidate.answered)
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
