// The naive version: the floor's reading and saving, with its window filled
// the way most Qt code would do it: one QListWidget::addItem per item, and
// QComboBox::addItems into an editable combo box with its default size
// policy and completer.

#include "StartupCommon.h"

#include <QApplication>
#include <QComboBox>
#include <QListWidget>
#include <QStringList>
#include <QWidget>

int main()
{
    int argc = 1;
    char name[] = "startup_naive";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    const std::vector<std::string> items = startup::readItems();

    QWidget window;
    startup::placeWindow(window);
    QComboBox* combo = startup::addComboBox(window);
    auto* list = new QListWidget(&window);
    list->setGeometry(224, 24, 201, 153);

    QStringList texts;
    for (const std::string& item : items) {
        list->addItem(QString::fromStdString(item));
        texts << QString::fromStdString(item);
    }
    combo->addItems(texts);
    if (!items.empty()) {
        list->setCurrentRow(0);
        combo->setCurrentIndex(0);
    }

    window.show();
    const int result = QApplication::exec();

    startup::saveItems(items);
    return result;
}
