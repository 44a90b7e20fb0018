#include "dialogs/RetryBox.h"

#include "screen/Dispatch.h"
#include "screen/DisplayText.h"
#include "screen/Placement.h"
#include "ini/SaveNotDurable.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

// Asks whether to try again after failure; true for Retry.
bool askRetry(const Exception& failure, const String& what)
{
    // The platform's default title, as the error box has.
    OwnedDialog<QMessageBox> box;
    box.setIcon(QMessageBox::Critical);
    box.setText(DisplayText(failure.Message));
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Discard);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(DisplayText("Retry saves " + what + " again; Discard ends without saving it."));
    // Enter tries again, so a key pressed by habit never drops the save;
    // the desktop's own word for Discard may name another action.
    box.setDefaultButton(QMessageBox::Retry);
    box.setEscapeButton(QMessageBox::Discard);
    box.button(QMessageBox::Discard)->setText(QStringLiteral("Discard"));
    box.exec();
    return box.clickedButton() == box.button(QMessageBox::Retry);
}

} // namespace

bool RunWithRetry(const String& what, const std::function<void()>& save)
{
    for (;;) {
        try {
            save();
            return true;
        } catch (const ESaveNotDurable& E) {
            ReportFailure(E);
            return true;
        } catch (const Exception& E) {
            WriteToStderr(E);
            if (ReportingToStderrOnly() || !askRetry(E, what))
                return false;
        }
    }
}
