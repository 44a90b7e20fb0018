#pragma once

#include "controls/Component.h"
#include "core/Text.h"

#include <QKeySequence>
#include <QList>
#include <QPoint>

#include <vector>

class QMenu;
class QWidget;
class TMenuItem;

// A menu that pops up over a control, its entries in order and in groups
// set apart by separators. It owns its entries.
class TPopupMenu : public TComponent {
public:
    // Makes an empty menu that belongs to window and shows in its font.
    TPopupMenu(TComponent* owner, QWidget* window);

    // Appends an entry with caption and keys (see TMenuItem) and returns it.
    TMenuItem* Add(const String& caption, const QList<QKeySequence>& keys);

    // Appends a line between the entries before and after it.
    void AddSeparator();

    // Returns the entries in order.
    const std::vector<TMenuItem*>& Items() const { return items_; }

    // Shows the menu with its top-left corner at the screen point at, or
    // as near as the screen allows, and returns at once; nothing when it
    // is showing already.
    void Popup(QPoint at);

    QMenu* View() const { return menu_; }

private:
    QMenu* menu_;
    std::vector<TMenuItem*> items_;
};
