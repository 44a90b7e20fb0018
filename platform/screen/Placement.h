#pragma once

#include <QDialog>
#include <QRect>
#include <QShowEvent>

class QWidget;

// Returns outer moved just far enough to lie whole within available; an
// outer larger than available keeps its top-left corner inside it. Its
// size never changes.
QRect KeptWithin(const QRect& outer, const QRect& available);

// Returns outer kept whole within the available area of the screen under
// its top-left corner (the primary screen when no screen is there).
QRect KeptOnScreen(const QRect& outer);

// Returns the window a dialog opened now belongs to: the active window
// (the main window while one of its commands runs), else a shown window
// that is not a dialog, else nullptr.
QWidget* DialogOwner();

// Puts dialog's frame centred over its owner's frame, kept whole on the
// screen; leaves a dialog without an owner where Qt puts it.
void CentreOverOwner(QDialog& dialog);

// A dialog of the kind Dialog that belongs to DialogOwner(): it opens in
// its owner's font, centred over it. It centres itself once it knows its
// size, which a message box works out only as it is shown, and before its
// native window appears.
template <class Dialog>
class OwnedDialog : public Dialog {
public:
    OwnedDialog() : Dialog(DialogOwner())
    {
        if (QWidget* owner = this->parentWidget())
            this->setFont(owner->font());
    }

protected:
    void showEvent(QShowEvent* event) override
    {
        Dialog::showEvent(event);
        CentreOverOwner(*this);
    }
};
