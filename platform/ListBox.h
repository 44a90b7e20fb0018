#pragma once

#include "ItemsControl.h"

class QListView;
class QWidget;

// An unsorted list box that selects one item at a time. Its items are the
// one list behind the view: the screen reads them, it keeps no copy.
class TListBox : public TItemsControl {
public:
    // Makes an empty list box inside parent, with rows itemHeight high.
    TListBox(TComponent* owner, QWidget* parent, int itemHeight);

    // Removes every item; afterwards no item is selected.
    void Clear();

    // Returns the number of items.
    int Count() const { return Items->Count(); }

    // Returns the index of the selected item, -1 when none is selected.
    int ItemIndex() const;

    // Selects the item at index and scrolls it into view; -1, or an index
    // outside the list, leaves no item selected and the view where it is.
    void SetItemIndex(int index);

    QListView* View() const { return view_; }

private:
    QListView* view_;
};
