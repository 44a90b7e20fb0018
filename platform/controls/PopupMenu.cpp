#include "controls/PopupMenu.h"

#include "controls/MenuItem.h"

#include <QMenu>
#include <QWidget>

TPopupMenu::TPopupMenu(TComponent* owner, QWidget* window) : TComponent(owner), menu_(new QMenu(window))
{
    // A popup is a window of its own, which the window's font does not
    // reach by itself.
    menu_->setFont(window->font());
}

TMenuItem* TPopupMenu::Add(const String& caption, const QList<QKeySequence>& keys)
{
    auto* item = new TMenuItem(this, menu_, caption, keys);
    menu_->addAction(item->Action());
    items_.push_back(item);
    return item;
}

void TPopupMenu::AddSeparator()
{
    menu_->addSeparator();
}

void TPopupMenu::Popup(QPoint at)
{
    if (menu_->isVisible())
        return;
    menu_->popup(at);
}
