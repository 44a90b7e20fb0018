// The floor: the least work any version of the program must do at start
// and at the end the way the program stores its items. The window any
// version shows: its caption, its six captioned buttons, the combo box with
// its text and an empty QListView where the list box stands; the list is
// read, split into a vector, joined and saved, but never shown. (Without
// the captions and the combo box's text, which take the fonts' glyphs, a
// start with 2 items is some 6 ms shorter than any version of the program
// can be.)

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
    startup::addComboBox(window)->setEditText(QStringLiteral("ComboBox1"));
    startup::addButtons(window);
    window.show();
    const int result = QApplication::exec();

    startup::saveItems(items);
    return result;
}
