#pragma once

#include "controls/Form.h"
#include "ini/IniFile.h"
#include "core/SharedText.h"
#include "core/Text.h"

class TButton;
class TComboBox;
class TListBox;

// The main window: the item list in ListBox1, a copy of it in ComboBox1,
// and six buttons. Its construction loads the list from the settings file;
// its destruction saves it back.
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

    // Fills ListBox with the items of the list text Text.
    void TextToList(TListBox* ListBox, SharedText Text);

    // Returns the list text of ListBox's items.
    String ListToText(TListBox* ListBox);

private:
    // The handlers by name, for the layout; called before the window is
    // built, so it only keeps self for later.
    static THandlerTable handlers(TForm1* self);
    void mirrorToComboBox();
    // Writes the list text of ListBox1's items into the settings file,
    // which is located afresh, without making the text in memory; touches
    // no widget.
    void saveList();
    // Moves the selected item step places (-1 up, +1 down) where the list
    // allows, and selects it at its new place.
    void moveSelectedItem(int step);
};

extern TForm1* Form1;
