#pragma once

#include "controls/ItemsControl.h"

#include <QString>

class QComboBox;
class QWidget;

// An editable drop-down combo box: a one-line edit field over a list of
// its own items. What the user types stays in the field; it is never added
// to the items.
class TComboBox : public TItemsControl {
public:
    // Makes a combo box inside parent with no items, the edit field showing
    // text and the list's rows itemHeight high.
    TComboBox(TComponent* owner, QWidget* parent, int itemHeight, const String& text);

    // Returns the index of the selected item, -1 when none is selected.
    int ItemIndex() const;

    // Selects the item at index, which the edit field then shows; -1, or an
    // index outside the list, selects nothing and keeps the field's text.
    void SetItemIndex(int index);

    QComboBox* View() const { return combo_; }

private:
    QComboBox* combo_;
    QString keptText_;
};
