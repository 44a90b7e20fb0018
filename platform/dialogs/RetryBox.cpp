#include "dialogs/RetryBox.h"

#include "screen/Dispatch.h"
#include "screen/DisplayText.h"
#include "screen/Placement.h"
#include "ini/SaveNotDurable.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

enum class Answer { Retry, Discard, None };

// Asks whether to try again after failure; None where the box was ended
// without an answer (a stop signal ends every loop, a modal box's too).
Answer askRetry(const Exception& failure, const String& what)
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
    if (box.clickedButton() == box.button(QMessageBox::Retry))
        return Answer::Retry;
    return box.clickedButton() == box.button(QMessageBox::Discard) ? Answer::Discard : Answer::None;
}

} // namespace

TSaveEnd RunWithRetry(const String& what, const std::function<void()>& save)
{
    for (;;) {
        try {
            save();
            return TSaveEnd::Saved;
        } catch (const ESaveNotDurable& E) {
            ReportFailure(E);
            return TSaveEnd::NotDurable;
        } catch (const Exception& E) {
            WriteToStderr(E);
            if (ReportingToStderrOnly())
                return TSaveEnd::Failed;
            switch (askRetry(E, what)) {
            case Answer::Retry: break;
            case Answer::Discard: return TSaveEnd::Discarded;
            case Answer::None: return TSaveEnd::Failed;
            }
        }
    }
}
