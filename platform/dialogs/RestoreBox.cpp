/*
 * Builds a message box whose buttons depend on canRestore, runs it, and turns the clicked button
 * into the answer, with Keep for everything but a click on Restore or Discard.
 */
#include "dialogs/RestoreBox.h"

#include "screen/DisplayText.h"
#include "screen/Placement.h"

#include <QMessageBox>
#include <QPushButton>

TRestoreAnswer AskToRestore(const String& text, const String& hint, bool canRestore)
{
    OwnedDialog<QMessageBox> box;
    box.setIcon(canRestore ? QMessageBox::Question : QMessageBox::Warning);
    // Otherwise Qt would guess the format, and text that looks like markup would lose its tags.
    box.setTextFormat(Qt::PlainText);
    box.setText(DisplayText(text));
    box.setInformativeText(DisplayText(hint));
    QPushButton* restore = canRestore ? box.addButton(QStringLiteral("Restore"), QMessageBox::AcceptRole) : nullptr;
    QPushButton* keep = canRestore ? nullptr : box.addButton(QStringLiteral("Keep"), QMessageBox::RejectRole);
    QPushButton* discard = box.addButton(QStringLiteral("Discard"), QMessageBox::DestructiveRole);
    box.setDefaultButton(canRestore ? restore : keep);
    // Escape answers Keep: with no escape button a box with Restore and
    // Discard would take Escape for neither, or for Discard.
    QPushButton* later = keep;
    if (later == nullptr) {
        later = box.addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
        later->hide();
    }
    box.setEscapeButton(later);
    box.exec();
    // Without canRestore, restore is null, and so is clickedButton() when the box ends without a
    // click: the null test keeps that pair from matching as Restore.
    if (box.clickedButton() == restore && restore != nullptr)
        return TRestoreAnswer::Restore;
    if (box.clickedButton() == discard)
        return TRestoreAnswer::Discard;
    return TRestoreAnswer::Keep;
}
