/*
 * Runs a handler so that its failure ends in a modal box instead of unwinding into Qt's event
 * loop, which is not built to pass exceptions through.
 */
#include "Dispatch.h"

#include "DisplayText.h"
#include "Placement.h"

#include <QMessageBox>

void DispatchEvent(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (const Exception& E) {
        ShowErrorBox(E);
    } catch (...) {
        ShowErrorBox(Exception(""));
    }
}

void ShowErrorBox(const Exception& E)
{
    // The platform's default title: the program sets none of its own.
    OwnedDialog<QMessageBox> box;
    box.setIcon(QMessageBox::Critical);
    box.setText(DisplayText(E.Message));
    box.setStandardButtons(QMessageBox::Ok);
    // Left to guess, Qt would render a message that looks like markup as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
