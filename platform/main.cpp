#include "Startup.h"
#include "StopSignals.h"
#include "SysUtils.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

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
    std::fputs("itemlist: no display to open the window on: neither DISPLAY (X11) nor "
               "WAYLAND_DISPLAY (Wayland) is set\n",
               stderr);
    return true;
}

// Once the list is saved, Qt's own teardown is all that is left, and Qt
// 6.4's Wayland client can wait in it for ever: its display's destructor
// waits for its event thread, which may be blocked reading events that no
// one dispatches any more. Should that happen, the process ends after a
// grace period with the run's status, as it would have.
void endAfterGraceUnlessEnded(int status)
{
    std::thread([status] {
        std::this_thread::sleep_for(std::chrono::seconds(3));
        std::fputs("itemlist: the toolkit did not finish closing; the list was saved, the program ends\n", stderr);
        std::fflush(nullptr);
        std::_Exit(status);
    }).detach();
}

} // namespace

int main(int, char**)
{
    if (displayMissing())
        return 0;
    // Qt takes options of its own from the command line (-style, -reverse,
    // -platform...). The program takes none, so Qt is given only the name.
    std::string name = "itemlist";
    try {
        name = std::filesystem::path(ParamStr(0)).filename().string();
    } catch (...) {
        // Keep the default name; the settings path reports its own failure.
    }
    int argc = 1;
    char* argv[] = {name.data(), nullptr};
    QApplication qt(argc, argv);
    // On Wayland the window names its menu entry by this id, and the
    // desktop shows the entry's icon for it.
    QGuiApplication::setDesktopFileName(QStringLiteral(ITEMLIST_DESKTOP_ID));
    StopSignals::Install();
    const int status = RunProgram();
    endAfterGraceUnlessEnded(status);
    return status;
}
