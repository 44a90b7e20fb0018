#pragma once

#include "form/Form.h"
#include "ini/IniFile.h"
#include "core/SharedText.h"
#include "core/Text.h"

class TButton;
class TComboBox;
class TListBox;
class TMenuItem;
class TPopupMenu;

// The main window: the item list in ListBox1, a copy of it in ComboBox1,
// and six buttons; ListBox1's menu runs the buttons' commands on the list,
// moves an item to the top or the bottom, takes the list's changes back
// and does them again, adds the clipboard's lines as items, copies the
// whole list, and finds an item by a text it contains. Its construction
// loads the list from the settings file; its destruction saves it back.
class TForm1 : public TForm {
public:
    TComboBox* ComboBox1;
    TListBox* ListBox1;
    TButton* UpButton;
    TButton* DownButton;
    TButton* NewButton;
    TButton* EditButton;
    TButton* DeleteButton;
    TButton* UpdateButton;
    TPopupMenu* PopupMenu1;
    TMenuItem* UndoItem;
    TMenuItem* RedoItem;
    TMenuItem* NewItem;
    TMenuItem* EditItem;
    TMenuItem* DeleteItem;
    TMenuItem* PasteItemsItem;
    TMenuItem* CopyAllItemsItem;
    TMenuItem* FindItem;
    TMenuItem* FindNextItem;
    TMenuItem* FindPreviousItem;
    TMenuItem* MoveUpItem;
    TMenuItem* MoveDownItem;
    TMenuItem* MoveToTopItem;
    TMenuItem* MoveToBottomItem;
    TIniFile* IniFile = nullptr;
    // The list text as read; the list box's items share its bytes.
    SharedText ListText;

    // Builds the window and loads the stored list into it. A failure passes
    // on, and a window that failed to build is never saved.
    explicit TForm1(TComponent* Owner);

    // Saves the list, changed or not, and tears the window down. A failed
    // save passes on to whoever destroys the window.
    ~TForm1() override;

    void UpButtonClick(TObject* Sender);
    void DownButtonClick(TObject* Sender);
    void EditButtonClick(TObject* Sender);
    void NewButtonClick(TObject* Sender);
    void DeleteButtonClick(TObject* Sender);
    void UpdateButtonClick(TObject* Sender);

    // Move the selected item to the first or the last place, as Up and
    // Down move it by one: the selection follows it.
    void MoveToTopItemClick(TObject* Sender);
    void MoveToBottomItemClick(TObject* Sender);
    // Take the last change of the list back, or do it again (the list
    // box's history), the changed item selected.
    void UndoItemClick(TObject* Sender);
    void RedoItemClick(TObject* Sender);
    // Add the clipboard's text, or text dropped from another program, as
    // items, a line each, at the end of the list or where the drop line
    // showed; each line is taken as New takes a value, and one box tells of
    // the lines refused. One step of the history; the last added item is
    // selected.
    void PasteItemsItemClick(TObject* Sender);
    void ListBox1TextDrop(TObject* Sender);
    // Puts every item on the clipboard as text, a line each.
    void CopyAllItemsItemClick(TObject* Sender);
    // Find asks for a text and selects the first item after the selected
    // one that contains it, letter case aside, going round the list; Find
    // Next and Find Previous look for the same text again, after or before
    // the selected item, and ask for it first when nothing was searched for
    // in this run. Where no item contains it, the selection stays and a box
    // says so.
    void FindItemClick(TObject* Sender);
    void FindNextItemClick(TObject* Sender);
    void FindPreviousItemClick(TObject* Sender);
    // Sets which entries of the list's menu apply, and what Undo and Redo
    // would do; runs whenever the list, its selection or its history
    // changes.
    void ListBox1Change(TObject* Sender);

    // Fills ListBox with the items of the list text Text.
    void TextToList(TListBox* ListBox, SharedText Text);

    // Returns the list text of ListBox's items.
    String ListToText(TListBox* ListBox);

private:
    // The handlers by name, for the layout; called before the window is
    // built, so it only keeps self for later.
    static THandlerTable handlers(TForm1* self);
    void mirrorToComboBox();
    // Offers the changes of each earlier run of this settings file that
    // ended before its save, one box each: Restore makes the list the one
    // that run last showed, as one step of the history.
    void offerEndedRuns();
    // Writes the list text of ListBox1's items into the settings file,
    // which is located afresh, without making the text in memory; touches
    // no widget.
    void saveList();
    // Moves the selected item to the place that place gives for its index
    // and the number of items, where the list has that place, and selects
    // it there.
    void moveSelectedItem(int (*place)(int selected, int count));
    // How many more items the list can take.
    std::size_t roomLeft() const;
    // Adds the lines of text as items from place on, as a paste does, as
    // many as the list has room for.
    void addLines(const String& text, int place);
    // F3 and Shift+F3: the dialog where nothing was searched yet.
    void findFrom(TObject* Sender, bool backward);
    // Selects the next item that holds the last text searched for, after
    // the selected one or before it.
    void findAgain(bool backward);

    // The text last searched for in this run; empty before the first.
    String findText_;
};

extern TForm1* Form1;
