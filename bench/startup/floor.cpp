// The floor: the least work any version of the program must do at start
// and at the end the way the program stores its items. A bare window with
// an empty QListView where the list box stands; the list is read, split
// into a vector, joined and saved, but never shown.

#include "StartupCommon.h"

#include <QApplication>
#include <QWidget>

int main()
{
    int argc = 1;
    char name[] = "startup_floor";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    const std::vector<std::string> items = startup::readItems();

    QWidget window;
    startup::placeWindow(window);
    startup::addListView(window);
    window.show();
    const int result = QApplication::exec();

    startup::saveItems(items);
    return result;
}
