#include "process/ColorSchemeWatch.h"
#include "process/DisplayCheck.h"
#include "process/DisplayChoice.h"
#include "process/SessionBusCheck.h"
#include "process/SessionManagerCheck.h"
#include "process/Startup.h"
#include "process/StopSignals.h"
#include "core/SysUtils.h"

#include <QApplication>
#include <QClipboard>

#include <fontconfig/fontconfig.h>

#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

bool isSet(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Without a display Qt's start ends in an abort, a core file and a message
// that blames the installation. The program says what is missing instead
// and ends as every run does, with 0, before the settings file is touched.
// A platform chosen by name (QT_QPA_PLATFORM, such as offscreen) is Qt's
// to check.
bool displayMissing()
{
    if (isSet("QT_QPA_PLATFORM") || isSet("DISPLAY") || isSet("WAYLAND_DISPLAY"))
        return false;
    std::fprintf(stderr,
                 "%s: no display to open the window on: neither DISPLAY (X11) nor WAYLAND_DISPLAY (Wayland) is set\n",
                 ProgramName().c_str());
    return true;
}

// Once the list is saved and the windows are gone, Qt's teardown frees
// what the kernel takes back at exit anyway, with one exception: text that
// the program holds on the clipboard, or as the X11 selection, is handed
// to the desktop's clipboard manager, so that it can still be pasted.
bool teardownNeeded()
{
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard->ownsClipboard() || clipboard->ownsSelection();
}

// Ends the process at once with the run's status, after what standard
// output and standard error still hold; a sanitizer build checks for leaks
// first, as it would at exit.
[[noreturn]] void endNow(int status)
{
    std::fflush(nullptr);
#if defined(__SANITIZE_ADDRESS__)
    __lsan_do_leak_check();
#endif
    std::_Exit(status);
}

// Where the teardown runs, Qt 6.4's Wayland client can wait in it for
// ever: its display's destructor waits for its event thread, which may be
// blocked reading events that no one dispatches any more. Should that
// happen, the process ends after a grace period with the run's status, as
// it would have.
void endAfterGraceUnlessEnded(int status)
{
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::fprintf(stderr, "%s: the toolkit did not finish closing; all was saved, the program ends\n",
                     ProgramName().c_str());
        std::fflush(nullptr);
        std::_Exit(status);
    }).detach();
}

// Fontconfig reads its configuration, some sixty files on a Debian desktop,
// the first time the program asks for a font: some 7 ms that the window's
// first caption would wait for. Read on a second thread while Qt connects
// to the display, it is ready when the window is built. FcInit is safe to
// run beside any other fontconfig call, and the thread is joined before
// the first widget is made. Linux starts a new thread on the CPU of the
// thread that made it, and the two would share that CPU until it moves
// one of them, some milliseconds later: the reader is sent to the others
// at once.
std::jthread readFontConfigurationAhead()
{
    const int mainCpu = sched_getcpu();
    std::jthread reader([] { FcInit(); });
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    if (mainCpu < 0 || pthread_getaffinity_np(reader.native_handle(), sizeof cpus, &cpus) != 0)
        return reader;
    if (CPU_COUNT(&cpus) > 1 && CPU_ISSET(mainCpu, &cpus)) {
        CPU_CLR(mainCpu, &cpus);
        pthread_setaffinity_np(reader.native_handle(), sizeof cpus, &cpus);
    }
    return reader;
}

// Qt 6.4 makes the platform theme with the QApplication, and the theme of
// each desktop it knows may connect to the session bus there and then:
// KDE's, to follow its settings; GTK's on GNOME and the desktops like it,
// whose accessibility bridge connects; a theme plugin chosen by
// QT_QPA_PLATFORMTHEME; the portal's own in a Flatpak or Snap sandbox. With
// those the bus must be known to answer before the QApplication is made.
// Only Qt's generic theme, where no desktop is named, leaves the bus alone
// until the window's first control is made, and the check runs meanwhile.
bool themeMayUseBus()
{
    return isSet("XDG_CURRENT_DESKTOP") || isSet("DESKTOP_SESSION") || isSet("KDE_FULL_SESSION")
        || isSet("GNOME_DESKTOP_SESSION_ID") || isSet("QT_QPA_PLATFORMTHEME") || isSet("SNAP")
        || std::filesystem::exists("/.flatpak-info");
}

} // namespace

int main(int, char**)
{
    // Before anything is written: standard error may be a pipe that nobody
    // reads any more.
    StopSignals::KeepWriteFailuresFromEnding();
    StopSignals::EndRightAwayUntilInstalled();
    if (displayMissing())
        return 0;
    // Each asked on a thread of its own while the start goes on; see their
    // headers. Qt connects to the session manager as the QApplication is
    // made.
    SessionBusCheck sessionBus;
    SessionManagerCheck sessionManager;
    std::string name = ProgramName();
    std::jthread fontConfiguration = readFontConfigurationAhead();
    const DisplayChoice displays = DisplayChoice::Make(name);
    if (displays.NoneAnswers()) {
        // A check's thread may still wait in a display library; nothing of
        // the program's is made yet, so nothing is freed or saved.
        std::fputs(displays.Refusal().c_str(), stderr);
        std::fflush(nullptr);
        std::_Exit(0);
    }
    if (themeMayUseBus())
        sessionBus.Settle();
    sessionManager.Settle();
    // Qt takes options of its own from the command line (-style, -reverse,
    // -platform...). The program takes none, so Qt is given only the name,
    // and the platforms of the displays that answered where some did not.
    std::string platformOption = "-platform";
    std::string platform = displays.Platform();
    int argc = 1;
    char* argv[] = {name.data(), nullptr, nullptr, nullptr};
    if (!platform.empty()) {
        argv[argc++] = platformOption.data();
        argv[argc++] = platform.data();
    }
    // A platform that Qt cannot start ends here, said in one line.
    std::optional<DisplayCheck> displayCheck(std::in_place, name.c_str(), platform);
    QApplication qt(argc, argv);
    displayCheck.reset();
    fontConfiguration.join();
    const bool busAnswers = sessionBus.Settle();
    ColorSchemeWatch colorScheme(sessionBus.PortalAppearance(), busAnswers);
    // On Wayland the window names its menu entry by this id, and the
    // desktop shows the entry's icon for it.
    QGuiApplication::setDesktopFileName(QStringLiteral(ITEMLIST_DESKTOP_ID));
    StopSignals::Install();
    const int status = RunProgram();
    if (!teardownNeeded())
        endNow(status);
    endAfterGraceUnlessEnded(status);
    return status;
}
