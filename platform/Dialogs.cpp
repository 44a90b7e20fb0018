#include "Dialogs.h"

#include "DisplayText.h"
#include "Placement.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <limits>

bool InputQuery(const String& caption, const String& prompt, String& value)
{
    OwnedDialog<QInputDialog> dialog;
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setWindowTitle(DisplayText(caption));
    dialog.setLabelText(DisplayText(prompt));
    // A line edit cuts its text to 32767 characters unless told otherwise,
    // which would cut a long item short without a word; the program sets
    // no limit of its own. Set before the text, which it would cut.
    if (auto* field = dialog.findChild<QLineEdit*>())
        field->setMaxLength(std::numeric_limits<int>::max());
    const QString shown = DisplayText(value);
    dialog.setTextValue(shown);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // A value shown as Windows-1252 would come back as UTF-8: an untouched
    // field gives back the very bytes it was given.
    if (dialog.textValue() != shown)
        value = StoredText(dialog.textValue());
    return true;
}

int MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int)
{
    OwnedDialog<QMessageBox> box;
    box.setIcon(type == mtConfirmation ? QMessageBox::Question : QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText); // an item's text is never markup
    box.setText(DisplayText(msg));

    struct Choice { TMsgDlgBtn button; QMessageBox::StandardButton standard; int answer; };
    static constexpr Choice choices[] = {
        {mbYes, QMessageBox::Yes, mrYes},
        {mbNo, QMessageBox::No, mrNo},
    };
    for (const Choice& choice : choices)
        if (buttons.Contains(choice.button))
            box.addButton(choice.standard);
    if (buttons.Contains(mbYes))
        box.setDefaultButton(QMessageBox::Yes);
    if (buttons.Contains(mbNo))
        box.setEscapeButton(QMessageBox::No);

    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const Choice& choice : choices)
        if (clicked != nullptr && clicked == box.button(choice.standard))
            return choice.answer;
    return mrNo;
}
