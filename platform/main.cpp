#include "Startup.h"
#include "SysUtils.h"

#include <QApplication>

#include <filesystem>

int main(int, char**)
{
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
    return RunProgram();
}
