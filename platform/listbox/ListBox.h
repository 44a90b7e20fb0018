#pragma once

#include "controls/ItemsControl.h"
#include "listbox/ListBoxView.h"
#include "listbox/ListHistory.h"
#include "listbox/ListJournal.h"

#include <memory>
#include <span>
#include <string_view>

class QWidget;
class TPopupMenu;

// An unsorted list box that selects one item at a time. Its items are the
// one list behind the view: the screen reads them, it keeps no copy. It
// keeps the undo history of its items, as an edit field keeps its text's:
// every change of Items is a step, whatever makes it. An item dragged to
// another place in the list moves there and is selected.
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

    // Runs on a double-click on an item, through DispatchEvent with the
    // list box as sender.
    TNotifyEvent OnDblClick;

    // Runs when text from another program is dropped on the list, through
    // DispatchEvent with the list box as sender; DroppedText and DropGap
    // then say what and where.
    TNotifyEvent OnTextDrop;

    // The text of the last drop from another program, as UTF-8.
    const String& DroppedText() const { return droppedText_; }
    // Where it was dropped: the gap that the drop line showed, 0 above the
    // first item, Count() below the last.
    int DropGap() const { return dropGap_; }

    // Runs after the items, the selection or the history have changed,
    // through DispatchEvent with the list box as sender: where a window
    // sets which of its commands apply.
    TNotifyEvent OnChange;

    // Makes menu the list box's menu, which a right-click (on an item,
    // which it selects first, or below the items, which selects none), the
    // Menu key or Shift+F10 opens; the keys of the entries it has then work
    // while the list box has the focus. nullptr for none.
    void SetPopupMenu(TPopupMenu* menu);

    // The undo history of the items.
    const ListHistory& History() const { return history_; }

    // Takes the last change of the items back, or does the last change
    // taken back again, and selects the item it changed and shows it
    // (where an item went, the one now in its place); does nothing when
    // there is none. A failure leaves the items and the history as they
    // were.
    void Undo();
    void Redo();

    // Replaces every item by those of items, as one step that Undo takes
    // back, and selects the first.
    void ReplaceItems(const TStrings& items);

    // Puts texts in as items at index (0 to Count()), in order, as one
    // step that Undo takes back and one step of the journal, and selects
    // the last of them and shows it. No texts change nothing. A failure
    // for want of memory leaves the items and the history as they were.
    void InsertItems(int index, std::span<const std::string_view> texts);

    // Keeps a journal of every change of Items on the disk from now on, so
    // that a run that ends without its save loses none (ListJournal): the
    // items were read from the settings file at settingsPath as base.
    void KeepJournal(String settingsPath, SharedText base);

    // The journal of the items, nullptr while none is kept.
    JournalWriter* Journal() { return journal_ ? &journal_->Writer() : nullptr; }

    ListBoxView* View() const { return view_; }

private:
    // Moves the item at row to gap (as ListBoxView::OnDrop gives them).
    void dropItem(int row, int gap);
    void changed();

    // Takes the history's last step back (undo) or does the last one taken
    // back again, as one step of the journal, and selects the item it
    // changed.
    void replay(bool undo);

    ListBoxView* view_;
    String droppedText_;
    int dropGap_ = 0;
    ListHistory history_;
    std::unique_ptr<ListJournal> journal_; // in front of the history
    TPopupMenu* menu_ = nullptr;
};
