#include "dialogs/Dialogs.h"

#include "screen/DisplayText.h"
#include "dialogs/LineField.h"
#include "screen/Placement.h"
#include "screen/TextFit.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Room for a message box's text on the screen the box opens on. Qt's box
// grows to half the screen's width (500 pixels at most) before it wraps a
// text itself, and never shrinks below its content: what is left of that
// for the text beside the icon, and the screen's height less the box's
// title bar, margins and buttons.
QSize messageRoom(const QMessageBox& box)
{
    const QScreen* screen = box.screen();
    if (screen == nullptr)
        return {400, 400};
    const QRect available = screen->availableGeometry();
    const int icon = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    const int width = std::min(available.width() / 2, 500) - icon - 64;
    const int height = available.height() - 200;
    return {std::max(width, 100), std::max(height, 60)};
}

} // namespace

bool InputQuery(const String& caption, const String& prompt, String& value)
{
    const QString shown = DisplayText(value);
    QString typed;
    {
        // The dialog's field is ours, not a QLineEdit, which lays its whole
        // text out again on every key and every blink of the caret: a long
        // value would cost it seconds a key (LineField.h). It has no limit of
        // length either, where a line edit cuts at 32767 characters.
        OwnedDialog<QDialog> dialog;
        dialog.setWindowTitle(DisplayText(caption));
        auto* label = new QLabel(DisplayText(prompt), &dialog);
        auto* field = new LineField(&dialog);
        label->setBuddy(field);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        auto* layout = new QVBoxLayout(&dialog);
        layout->setSizeConstraint(QLayout::SetMinAndMaxSize);
        layout->addWidget(label);
        layout->addWidget(field);
        layout->addWidget(buttons);
        // It opens as an input dialog does: the whole text selected, the
        // cursor at its end.
        field->setText(shown);
        field->selectAll();
        field->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return false;
        typed = field->text();
    } // the dialog goes first, and with it its field's copy of a changed text
    // A value shown as Windows-1252 would come back as UTF-8: an untouched
    // field gives back the very bytes it was given.
    if (typed != shown)
        value = StoredText(typed);
    return true;
}

int MessageDlg(const String& msg, TMsgDlgType type, TMsgDlgButtons buttons, int)
{
    OwnedDialog<QMessageBox> box;
    box.setIcon(type == mtConfirmation ? QMessageBox::Question
                : type == mtInformation  ? QMessageBox::Information
                                         : QMessageBox::NoIcon);
    box.setTextFormat(Qt::PlainText); // an item's text is never markup
    // A long text is wrapped and, beyond what the screen holds, shortened in
    // its middle: the box fits the screen, and it opens at once, where Qt
    // would lay a million characters out again and again.
    const QLabel* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    box.setText(FitText(DisplayText(msg), label != nullptr ? label->font() : box.font(), messageRoom(box)));

    struct Choice { TMsgDlgBtn button; QMessageBox::StandardButton standard; int answer; };
    static constexpr Choice choices[] = {
        {mbYes, QMessageBox::Yes, mrYes},
        {mbNo, QMessageBox::No, mrNo},
        {mbOK, QMessageBox::Ok, mrOk},
    };
    for (const Choice& choice : choices)
        if (buttons.Contains(choice.button))
            box.addButton(choice.standard);
    if (buttons.Contains(mbYes))
        box.setDefaultButton(QMessageBox::Yes);
    else if (buttons.Contains(mbOK))
        box.setDefaultButton(QMessageBox::Ok);
    if (buttons.Contains(mbNo))
        box.setEscapeButton(QMessageBox::No);
    else if (buttons.Contains(mbOK))
        box.setEscapeButton(QMessageBox::Ok);

    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    for (const Choice& choice : choices)
        if (clicked != nullptr && clicked == box.button(choice.standard))
            return choice.answer;
    return buttons.Contains(mbNo) || !buttons.Contains(mbOK) ? mrNo : mrOk;
}
