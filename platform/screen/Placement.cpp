#include "screen/Placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QRect KeptWithin(const QRect& outer, const QRect& available)
{
    // The right and bottom edges first, so that a window too large for the
    // area ends up with its title bar, at the top-left, on the screen.
    QRect kept = outer;
    kept.moveLeft(std::min(kept.left(), available.right() + 1 - kept.width()));
    kept.moveTop(std::min(kept.top(), available.bottom() + 1 - kept.height()));
    kept.moveLeft(std::max(kept.left(), available.left()));
    kept.moveTop(std::max(kept.top(), available.top()));
    return kept;
}

QRect KeptOnScreen(const QRect& outer)
{
    QScreen* screen = QGuiApplication::screenAt(outer.topLeft());
    if (screen == nullptr)
        screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return outer;
    return KeptWithin(outer, screen->availableGeometry());
}

QWidget* DialogOwner()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    // With no window manager, or between two focus changes, no window is
    // active: the dialog belongs to the shown main window then.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->windowType() == Qt::Window)
            return window;
    return nullptr;
}

void CentreOverOwner(QDialog& dialog)
{
    const QWidget* owner = dialog.parentWidget();
    if (owner == nullptr)
        return;
    owner = owner->window();
    // The frame's size may not be known before the dialog is first shown:
    // the client area stands in for it then.
    QRect frame = dialog.frameGeometry();
    frame.moveCenter(owner->frameGeometry().center());
    dialog.move(KeptOnScreen(frame).topLeft());
}
