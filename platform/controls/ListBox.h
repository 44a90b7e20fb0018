#pragma once

#include "controls/ItemsControl.h"
#include "controls/UniformRowsView.h"

#include <array>

class QWidget;

// What a user does to a list box besides selecting: the keys of a list's
// commands, and a double-click on an item.
enum class TListInput { DeleteKey, F2Key, EnterKey, InsertKey, DoubleClick };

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

    // Runs handler, through DispatchEvent with the list box as sender, when
    // the user gives input: a key pressed without Shift, Ctrl or Alt (Enter
    // on the keypad too; a key held down runs it once), or a double-click
    // on an item. An input with no handler keeps its ordinary meaning.
    void SetOnInput(TListInput input, TNotifyEvent handler);

    QListView* View() const { return view_; }

    // The handlers of the inputs, by TListInput.
    using InputHandlers = std::array<TNotifyEvent, 5>;

private:
    UniformRowsView* view_;
    InputHandlers onInput_;
};
