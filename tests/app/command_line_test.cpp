// The built program ignores its command line, Qt's own options included.
// It runs under the private Xvfb it is given, once without arguments and then with each
// set below; each time its window is closed the way a window manager closes
// it (WM_DELETE_WINDOW), and what was seen must be the same: the window's
// title, place, size and pixels, what the program wrote to standard error,
// its exit status and the list it saved.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// After gtest: Xlib defines macros that gtest's names would collide with.
#include "DeleteWindow.h"
#include "Files.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// What the program wrote to standard error, empty when it wrote nothing.
std::string readStderr(const fs::path& path)
{
    return testfiles::readIfThere(path.string()).value_or(std::string());
}

// Starts argv[0] with argv, the given environment and standard error sent
// to errPath (standard output to /dev/null); returns its pid.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, const fs::path& errPath)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    const int error = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : -1;
}

// Waits up to timeout for pid to end; returns its wait status, or nothing.
std::optional<int> waitFor(pid_t pid, Clock::duration timeout)
{
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return status;
        if (done < 0 || Clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// What one run of the program showed and left behind.
struct ProgramRun {
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
    std::uint64_t pixels = 0; // a hash of the window's settled image
    std::string standardError;
    int exitStatus = -1;
    std::string saved;

    bool operator==(const ProgramRun&) const = default;
};

void PrintTo(const ProgramRun& run, std::ostream* out)
{
    *out << "{title \"" << run.title << "\", " << run.width << "x" << run.height << "+" << run.x << "+" << run.y
         << ", pixels " << run.pixels << ", exit " << run.exitStatus << ", stderr \"" << run.standardError
         << "\", saved \"" << run.saved << "\"}";
}

std::string windowTitle(Display* display, Window window)
{
    const Atom names[] = {XInternAtom(display, "_NET_WM_NAME", False), XA_WM_NAME};
    for (const Atom name : names) {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, name, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success && data != nullptr) {
            std::string title(reinterpret_cast<char*>(data), count);
            XFree(data);
            if (!title.empty())
                return title;
        }
    }
    return {};
}

std::uint64_t imageHash(Display* display, Window window, int width, int height)
{
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (image == nullptr)
        return 0;
    std::uint64_t hash = 1469598103934665603u;
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col) {
            hash ^= XGetPixel(image, col, row) & 0xFFFFFFu;
            hash *= 1099511628211u;
        }
    XDestroyImage(image);
    return hash;
}

// Runs program with args under display, waits for its first window, waits
// until its pixels settle, closes it, and waits for the program to end.
::testing::AssertionResult runOnce(const std::string& displayName, const fs::path& program,
                                   const std::vector<std::string>& args, ProgramRun& run)
{
    Display* display = XOpenDisplay(displayName.c_str());
    if (display == nullptr)
        return ::testing::AssertionFailure() << "cannot open display " << displayName;
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    // The pointer away from where the window opens: it gets no focus.
    XWarpPointer(display, None, root, 0, 0, 0, 0, 0, 0);
    XSync(display, False);

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "DISPLAY=", 8) != 0 && std::strncmp(*e, "QT_QPA_PLATFORM=", 16) != 0
            && std::strncmp(*e, "LSAN_OPTIONS=", 13) != 0)
            env.emplace_back(*e);
    env.push_back("DISPLAY=" + displayName);
    env.push_back("QT_QPA_PLATFORM=xcb");
    // In a sanitizer build, the system libraries that Qt loads leak at
    // exit, and the leak check would then end the program with status 1:
    // the suite's suppressions. A build without sanitizers ignores this.
    env.push_back("LSAN_OPTIONS=suppressions=" ITEMLIST_LSAN_SUPPRESSIONS);
    std::vector<std::string> argv = {program.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    const fs::path errPath = program.parent_path() / "stderr.txt";
    const pid_t pid = spawn(argv, env, errPath);
    if (pid < 0) {
        XCloseDisplay(display);
        return ::testing::AssertionFailure() << "cannot start " << program;
    }

    auto fail = [&](const std::string& why) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        XCloseDisplay(display);
        return ::testing::AssertionFailure() << why << "; stderr: " << readStderr(errPath);
    };

    // The first top-level window that is mapped.
    Window window = None;
    const auto deadline = Clock::now() + 10s;
    while (window == None) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root && !event.xmap.override_redirect) {
                window = event.xmap.window;
                break;
            }
        }
        if (window != None)
            break;
        if (waitFor(pid, 0s))
            return fail("the program ended before it showed a window");
        if (Clock::now() > deadline)
            return fail("no window was shown within 10 s");
        pollfd x{ConnectionNumber(display), POLLIN, 0};
        ::poll(&x, 1, 20);
    }

    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    run.title = windowTitle(display, window);
    run.x = attributes.x;
    run.y = attributes.y;
    run.width = attributes.width;
    run.height = attributes.height;

    // Settled: the same image five times over 200 ms, after the first paint.
    std::uint64_t last = 0;
    int same = 0;
    while (same < 5) {
        std::this_thread::sleep_for(50ms);
        const std::uint64_t hash = imageHash(display, window, run.width, run.height);
        same = hash == last ? same + 1 : 1;
        last = hash;
        if (Clock::now() > deadline + 10s)
            return fail("the window's pixels did not settle");
    }
    run.pixels = last;

    SendDeleteWindow(display, window);

    const std::optional<int> status = waitFor(pid, 10s);
    if (!status)
        return fail("the program did not end within 10 s of its window being closed");
    XCloseDisplay(display);
    run.exitStatus = WIFEXITED(*status) ? WEXITSTATUS(*status) : 128 + WTERMSIG(*status);
    run.standardError = readStderr(errPath);
    return ::testing::AssertionSuccess();
}

TEST(CommandLineTest, ArgumentsChangeNothing)
{
    // The test harness (tests/support/harness.py) gives this program a
    // private X server and a private temporary folder, both removed with it.
    const char* display = std::getenv("DISPLAY");
    ASSERT_TRUE(display != nullptr && *display != '\0') << "no X server: run this test through ctest";

    // A copy of the program in a folder of its own, beside its own settings.
    const testfiles::TempFolder temp;
    const fs::path folder = temp.Path();
    const fs::path program = folder / "itemlist";
    fs::copy_file(ITEMLIST_PROGRAM, program);
    const fs::path settings = folder / "itemlist.ini";

    const std::vector<std::vector<std::string>> argumentSets = {
        {},
        {"-reverse", "-style", "windows", "-platform", "offscreen", "anything"},
        {"-geometry", "200x120+10+10", "-qwindowtitle", "Other", "-display", ":99", "-stylesheet", "none.qss",
         "--", "-x"},
    };
    std::optional<ProgramRun> first;
    for (const auto& args : argumentSets) {
        std::string joined;
        for (const std::string& a : args)
            joined += " " + a;
        SCOPED_TRACE("itemlist" + joined);
        testfiles::write(settings.string(), "[Last Used Items]\nString=alpha ; beta\n");
        ProgramRun run;
        ASSERT_TRUE(runOnce(display, program, args, run));
        run.saved = testfiles::read(settings.string());
        // The baseline itself: the window as designed, closed and saved.
        EXPECT_EQ(run.title, "Form1");
        EXPECT_EQ(run.width, 527);
        EXPECT_EQ(run.exitStatus, 0);
        EXPECT_EQ(run.saved, "[Last Used Items]\nString=alpha;beta\n");
        if (!first)
            first = run;
        else
            EXPECT_EQ(run, *first);
    }
}

} // namespace
