#include "app/Unit1.h"

#include "app/PastedLines.h"
#include "controls/Clipboard.h"
#include "controls/ComboBox.h"
#include "dialogs/Dialogs.h"
#include "listbox/ItemSearch.h"
#include "listbox/ListBox.h"
#include "controls/MenuItem.h"
#include "controls/PopupMenu.h"
#include "storage/ListTextCodec.h"
#include "controls/Messages.h"
#include "dialogs/RestoreBox.h"
#include "dialogs/RetryBox.h"
#include "journal/EndedJournal.h"
#include "storage/Settings.h"
#include "core/SysUtils.h"

#include <ctime>

TForm1* Form1 = nullptr;

namespace {

// The refusal rules of New and Edit. A value is refused, and dropped
// without a message, when it is empty; when it holds ";", which separates
// the items of the stored list text; when it holds a CR, LF or NUL, which
// would end the settings file's one line and cut the list short at the next
// start; or when the list already holds it. The value is tested as the user
// entered it, before it is trimmed for storing, so a value that differs
// from an item only by blanks at its ends passes. A paste takes each line
// by the same rules (PastedLines).
bool refusedValue(const TStrings& items, const String& value)
{
    if (value.empty())
        return true;
    if (value.find_first_of(RefusedCharacters) != String::npos)
        return true;
    return items.IndexOf(value) != -1;
}

// Selects the first item of listBox when it holds any and none is
// selected; otherwise leaves the selection alone.
void selectFirstItemIfNone(TListBox* listBox)
{
    if (listBox->Count() > 0 && listBox->ItemIndex() == -1)
        listBox->SetItemIndex(0);
}

// What a step of the list's history did, in the words of the command that
// makes such a step: a move by its distance and its end.
String stepName(const ListHistory::Step& step, int count)
{
    switch (step.kind) {
    case ListHistory::Kind::Insert: return "New";
    case ListHistory::Kind::Remove: return "Delete";
    case ListHistory::Kind::Change: return "Edit";
    case ListHistory::Kind::Replace: return "Restore";
    case ListHistory::Kind::InsertMany: return "Paste";
    case ListHistory::Kind::Move: break;
    }
    if (step.To == step.Index - 1)
        return "Move Up";
    if (step.To == step.Index + 1)
        return "Move Down";
    if (step.To == 0)
        return "Move to Top";
    if (step.To == count - 1)
        return "Move to Bottom";
    return "Move";
}

// The window as it is designed, at 96 pixels per inch; controls in tab
// order, the two lists named for a screen reader. The list box has a menu
// with the commands on the list and their keys, which work in the list:
// an entry for a button's command runs that button's handler, and a
// double-click on an item edits it.
const TFormLayout Form1Layout = {
    "Form1", 303, 304, 527, 241, 11,
    {
        {TControlKind::ComboBox, "ComboBox1", 24, 24, 145, 21, "ComboBox1", 13, nullptr, "Copy of the items"},
        {TControlKind::ListBox, "ListBox1", 224, 24, 201, 153, "", 13, nullptr, "Items"},
        {TControlKind::Button, "UpButton", 432, 24, 75, 25, "Up", 0, "UpButtonClick", nullptr},
        {TControlKind::Button, "DownButton", 432, 56, 75, 25, "Down", 0, "DownButtonClick", nullptr},
        {TControlKind::Button, "NewButton", 432, 88, 75, 25, "New", 0, "NewButtonClick", nullptr},
        {TControlKind::Button, "EditButton", 432, 120, 75, 25, "Edit", 0, "EditButtonClick", nullptr},
        {TControlKind::Button, "DeleteButton", 432, 152, 75, 25, "Delete", 0, "DeleteButtonClick", nullptr},
        {TControlKind::Button, "UpdateButton", 56, 72, 75, 25, "Update", 0, "UpdateButtonClick", nullptr},
    },
    {
        {"ListBox1", TListBoxEvent::OnDblClick, "EditButtonClick"},
        {"ListBox1", TListBoxEvent::OnChange, "ListBox1Change"},
        {"ListBox1", TListBoxEvent::OnTextDrop, "ListBox1TextDrop"},
    },
    {
        {"PopupMenu1", "ListBox1", {
            {"UndoItem", "Undo", "Ctrl+Z", "UndoItemClick"},
            {"RedoItem", "Redo", "Ctrl+Shift+Z; Ctrl+Y", "RedoItemClick"},
            {nullptr, nullptr, nullptr, nullptr},
            {"NewItem", "New", "Ins", "NewButtonClick"},
            {"EditItem", "Edit", "F2; Return; Enter", "EditButtonClick"},
            {"DeleteItem", "Delete", "Del", "DeleteButtonClick"},
            {nullptr, nullptr, nullptr, nullptr},
            {"PasteItemsItem", "Paste Items", "Ctrl+V; Shift+Ins", "PasteItemsItemClick"},
            {"CopyAllItemsItem", "Copy All Items", "Ctrl+Shift+C", "CopyAllItemsItemClick"},
            {nullptr, nullptr, nullptr, nullptr},
            {"FindItem", "Find", "Ctrl+F", "FindItemClick"},
            {"FindNextItem", "Find Next", "F3", "FindNextItemClick"},
            {"FindPreviousItem", "Find Previous", "Shift+F3", "FindPreviousItemClick"},
            {nullptr, nullptr, nullptr, nullptr},
            {"MoveUpItem", "Move Up", "Alt+Up", "UpButtonClick"},
            {"MoveDownItem", "Move Down", "Alt+Down", "DownButtonClick"},
            {"MoveToTopItem", "Move to Top", "Alt+Home", "MoveToTopItemClick"},
            {"MoveToBottomItem", "Move to Bottom", "Alt+End", "MoveToBottomItemClick"},
        }},
    },
};

// Deletes the settings-file object at the end of the step that made it,
// also when the step fails, so that a failed read or save leaks nothing.
class IniFileRelease {
public:
    explicit IniFileRelease(TIniFile*& iniFile) : iniFile_(iniFile) {}
    ~IniFileRelease()
    {
        delete iniFile_;
        iniFile_ = nullptr;
    }
    IniFileRelease(const IniFileRelease&) = delete;
    IniFileRelease& operator=(const IniFileRelease&) = delete;

private:
    TIniFile*& iniFile_;
};

bool sameItems(const TStrings& a, const TStrings& b)
{
    if (a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (a.Strings(i) != b.Strings(i))
            return false;
    return true;
}

// What the offer of an ended run's journal says of it: how many changes,
// and when the last was made, in the local time.
String journalSummary(const EndedJournal& journal)
{
    const std::time_t last = static_cast<std::time_t>(journal.LastChangeMs() / 1000);
    char when[64] = "";
    std::strftime(when, sizeof when, "%H:%M on %d %B %Y", std::localtime(&last));
    const int n = journal.Changes();
    return std::to_string(n) + (n == 1 ? " change" : " changes") + ", the last made at " + when;
}

} // namespace

TForm1::TForm1(TComponent* Owner)
    : TForm(Owner, Form1Layout, handlers(this)),
      ComboBox1(FindComponent<TComboBox>("ComboBox1")),
      ListBox1(FindComponent<TListBox>("ListBox1")),
      UpButton(FindComponent<TButton>("UpButton")),
      DownButton(FindComponent<TButton>("DownButton")),
      NewButton(FindComponent<TButton>("NewButton")),
      EditButton(FindComponent<TButton>("EditButton")),
      DeleteButton(FindComponent<TButton>("DeleteButton")),
      UpdateButton(FindComponent<TButton>("UpdateButton")),
      PopupMenu1(FindComponent<TPopupMenu>("PopupMenu1")),
      UndoItem(FindComponent<TMenuItem>("UndoItem")),
      RedoItem(FindComponent<TMenuItem>("RedoItem")),
      NewItem(FindComponent<TMenuItem>("NewItem")),
      EditItem(FindComponent<TMenuItem>("EditItem")),
      DeleteItem(FindComponent<TMenuItem>("DeleteItem")),
      PasteItemsItem(FindComponent<TMenuItem>("PasteItemsItem")),
      CopyAllItemsItem(FindComponent<TMenuItem>("CopyAllItemsItem")),
      FindItem(FindComponent<TMenuItem>("FindItem")),
      FindNextItem(FindComponent<TMenuItem>("FindNextItem")),
      FindPreviousItem(FindComponent<TMenuItem>("FindPreviousItem")),
      MoveUpItem(FindComponent<TMenuItem>("MoveUpItem")),
      MoveDownItem(FindComponent<TMenuItem>("MoveDownItem")),
      MoveToTopItem(FindComponent<TMenuItem>("MoveToTopItem")),
      MoveToBottomItem(FindComponent<TMenuItem>("MoveToBottomItem"))
{
    ListText = "";
    const String settingsPath = storage::SettingsPath();
    IniFile = new TIniFile(settingsPath);
    const IniFileRelease release(IniFile);
    IniFile->RecoverInPlaceSave();
    ListText = IniFile->ReadString(storage::SettingsSection, storage::SettingsKey, "");
    TextToList(ListBox1, ListText);
    mirrorToComboBox();
    // Every change from here on is kept on the disk as it is made, so that
    // a run that ends without its save (killed, a power cut) loses none;
    // what an earlier run left so is offered once the window shows, before
    // the list can be edited.
    ListBox1->KeepJournal(settingsPath, ListText);
    OnShown = [this] { offerEndedRuns(); };
    // Paste Items applies while the clipboard holds text, whoever put it
    // there.
    Clipboard()->OnChange = [this](TObject*) { ListBox1Change(ListBox1); };
    ListBox1Change(ListBox1);
    // The steps of the window's destruction: at the end of the run the
    // platform runs them just before it destroys the window, and at logout
    // and when the display has gone while the window still lives. A failed
    // save offers Retry, which works the path out and writes afresh: the
    // user may have freed space or fixed a permission since.
    SavedWhat = "the list";
    // The journal goes once the list is safe on the disk, or once the user
    // has chosen to drop it; any other end keeps it for the next start.
    OnSaveState = [this] {
        const TSaveEnd end = RunWithRetry(SavedWhat, [this] { saveList(); });
        if (end == TSaveEnd::Saved || end == TSaveEnd::Discarded)
            ListBox1->Journal()->Remove();
    };
}

// The window's save ran before, as its OnSaveState, when the application
// destroyed its windows (TApplication::DestroyForms).
TForm1::~TForm1()
{
    Clipboard()->OnChange = nullptr;
    ListText = SharedText();
}

void TForm1::saveList()
{
    IniFile = new TIniFile(storage::SettingsPath());
    const IniFileRelease release(IniFile);
    // The list text goes to the file from the items where they lie, piece
    // by piece: a long list is never held twice, and the save needs no
    // memory that the list does not already hold.
    IniFile->WriteString(storage::SettingsSection, storage::SettingsKey, storage::ListTextSource(*ListBox1->Items));
}

void TForm1::offerEndedRuns()
{
    for (EndedJournal& ended : EndedJournal::Find(storage::SettingsPath())) {
        TStrings restored;
        String why;
        const bool certain = ended.Rebuild(ListText, storage::TextToList, restored, why);
        // A run killed after its save was on the disk, before its journal
        // went, left nothing that the list does not hold.
        if (certain && sameItems(restored, *ListBox1->Items)) {
            ended.Discard();
            continue;
        }
        const String summary = journalSummary(ended);
        const String text = certain
            ? "An earlier run ended before it could save the list. Its " + summary + ", are kept."
            : "An earlier run ended before it could save the list. Its " + summary + ", are kept in \""
                + ended.Path() + "\", but they cannot be restored with certainty: " + why + ".";
        const String hint = certain
            ? "Restore puts them back as one step, which Undo takes back; Discard drops them; closing this box "
              "keeps them for a later start."
            : "Keep leaves them where they are for a later start; Discard drops them.";
        switch (AskToRestore(text, hint, certain)) {
        case TRestoreAnswer::Restore:
            ListBox1->ReplaceItems(restored);
            // Its journal goes once this run's own holds the list.
            ListBox1->Journal()->RemoveOnceDurable(ended.Name(), ended.TakeLock());
            break;
        case TRestoreAnswer::Discard:
            ended.Discard();
            break;
        case TRestoreAnswer::Keep:
            break;
        }
    }
}

THandlerTable TForm1::handlers(TForm1* self)
{
    return {
        {"UpButtonClick", [self](TObject* Sender) { self->UpButtonClick(Sender); }},
        {"DownButtonClick", [self](TObject* Sender) { self->DownButtonClick(Sender); }},
        {"EditButtonClick", [self](TObject* Sender) { self->EditButtonClick(Sender); }},
        {"NewButtonClick", [self](TObject* Sender) { self->NewButtonClick(Sender); }},
        {"DeleteButtonClick", [self](TObject* Sender) { self->DeleteButtonClick(Sender); }},
        {"UpdateButtonClick", [self](TObject* Sender) { self->UpdateButtonClick(Sender); }},
        {"MoveToTopItemClick", [self](TObject* Sender) { self->MoveToTopItemClick(Sender); }},
        {"MoveToBottomItemClick", [self](TObject* Sender) { self->MoveToBottomItemClick(Sender); }},
        {"UndoItemClick", [self](TObject* Sender) { self->UndoItemClick(Sender); }},
        {"RedoItemClick", [self](TObject* Sender) { self->RedoItemClick(Sender); }},
        {"ListBox1Change", [self](TObject* Sender) { self->ListBox1Change(Sender); }},
        {"ListBox1TextDrop", [self](TObject* Sender) { self->ListBox1TextDrop(Sender); }},
        {"PasteItemsItemClick", [self](TObject* Sender) { self->PasteItemsItemClick(Sender); }},
        {"CopyAllItemsItemClick", [self](TObject* Sender) { self->CopyAllItemsItemClick(Sender); }},
        {"FindItemClick", [self](TObject* Sender) { self->FindItemClick(Sender); }},
        {"FindNextItemClick", [self](TObject* Sender) { self->FindNextItemClick(Sender); }},
        {"FindPreviousItemClick", [self](TObject* Sender) { self->FindPreviousItemClick(Sender); }},
    };
}

void TForm1::mirrorToComboBox()
{
    ComboBox1->Items->Assign(*ListBox1->Items);
    if (ComboBox1->Items->Count() > 0)
        ComboBox1->SetItemIndex(0);
}

void TForm1::UpdateButtonClick(TObject*)
{
    mirrorToComboBox();
}

void TForm1::TextToList(TListBox* ListBox, SharedText Text)
{
    storage::TextToList(*ListBox->Items, std::move(Text));
    selectFirstItemIfNone(ListBox);
}

String TForm1::ListToText(TListBox* ListBox)
{
    return storage::ListToText(*ListBox->Items);
}

void TForm1::UpButtonClick(TObject*)
{
    moveSelectedItem([](int selected, int) { return selected - 1; });
}

void TForm1::DownButtonClick(TObject*)
{
    moveSelectedItem([](int selected, int) { return selected + 1; });
}

void TForm1::MoveToTopItemClick(TObject*)
{
    moveSelectedItem([](int, int) { return 0; });
}

void TForm1::MoveToBottomItemClick(TObject*)
{
    moveSelectedItem([](int, int count) { return count - 1; });
}

void TForm1::moveSelectedItem(int (*place)(int selected, int count))
{
    ListBox1->SetFocus();
    const int selected = ListBox1->ItemIndex();
    if (selected == -1)
        return;
    int remembered = selected;
    const int target = place(selected, ListBox1->Items->Count());
    // At the top for Up and Move to Top, at the bottom for Down and Move
    // to Bottom, nothing moves, and the same item is selected again below.
    if (target >= 0 && target < ListBox1->Items->Count()) {
        ListBox1->Items->Move(selected, target);
        remembered = target;
    }
    ListBox1->Repaint();
    ListBox1->SetFocus();
    ListBox1->SetItemIndex(remembered);
}

void TForm1::EditButtonClick(TObject*)
{
    ListBox1->SetFocus();
    const int selected = ListBox1->ItemIndex();
    if (selected == -1)
        return;
    const String previous(ListBox1->Items->Strings(selected));
    String value = previous;
    if (!InputQuery("Edit", "Change the value", value))
        return;
    // OK on the untouched text changes nothing, and does not scroll.
    if (value == previous)
        return;
    if (refusedValue(*ListBox1->Items, value))
        return;
    ListBox1->Items->SetStrings(selected, Trim(value));
    SendMessage(ListBox1->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
}

void TForm1::NewButtonClick(TObject*)
{
    ListBox1->SetFocus();
    String value;
    // Cancel still selects the first item where none is, as an append
    // does; a refused value changes nothing, the selection included.
    if (!InputQuery("New", "Enter new value", value)) {
        selectFirstItemIfNone(ListBox1);
        return;
    }
    // A full list's value is refused as any other, before the search.
    if (roomLeft() == 0)
        return;
    if (refusedValue(*ListBox1->Items, value))
        return;
    ListBox1->Items->Add(Trim(value));
    SendMessage(ListBox1->Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    selectFirstItemIfNone(ListBox1);
}

void TForm1::DeleteButtonClick(TObject*)
{
    ListBox1->SetFocus();
    const int selected = ListBox1->ItemIndex();
    if (selected == -1)
        return;
    int remembered = selected;
    const int answer = MessageDlg("Delete\n" + String(ListBox1->Items->Strings(selected)) + " ?",
                                  mtConfirmation, {mbYes, mbNo}, 0);
    if (answer == mrYes)
        ListBox1->Items->Delete(selected);
    ListBox1->Repaint();
    ListBox1->SetFocus();
    if (ListBox1->Items->Count() - 1 < remembered)
        remembered = remembered - 1;
    ListBox1->SetItemIndex(remembered);
}

void TForm1::UndoItemClick(TObject*)
{
    ListBox1->SetFocus();
    ListBox1->Undo();
}

void TForm1::RedoItemClick(TObject*)
{
    ListBox1->SetFocus();
    ListBox1->Redo();
}

void TForm1::PasteItemsItemClick(TObject*)
{
    ListBox1->SetFocus();
    if (!Clipboard()->HasText())
        return;
    addLines(Clipboard()->AsText(), ListBox1->Count());
}

void TForm1::ListBox1TextDrop(TObject*)
{
    ListBox1->SetFocus();
    addLines(ListBox1->DroppedText(), ListBox1->DropGap());
}

std::size_t TForm1::roomLeft() const
{
    // A list as long as a list can be takes no more, as its count would
    // wrap round.
    const auto count = static_cast<std::size_t>(ListBox1->Items->Count());
    return count >= storage::MaxListItems() ? 0 : storage::MaxListItems() - count;
}

void TForm1::addLines(const String& text, int place)
{
    const PastedLines lines(*ListBox1->Items, text, roomLeft());
    ListBox1->InsertItems(place, lines.Added());
    // One box for all the refused lines, after the list has them: a
    // question for each line would be a box for each of a million.
    const String report = lines.Report();
    if (!report.empty())
        MessageDlg(report, mtInformation, {mbOK}, 0);
}

void TForm1::CopyAllItemsItemClick(TObject*)
{
    ListBox1->SetFocus();
    if (ListBox1->Count() == 0)
        return;
    Clipboard()->SetItems(*ListBox1->Items);
}

void TForm1::FindItemClick(TObject*)
{
    ListBox1->SetFocus();
    String text = findText_;
    // The empty text is in every item: nothing to look for.
    if (!InputQuery("Find", "Find the item that contains", text) || text.empty())
        return;
    findText_ = text;
    findAgain(false);
}

void TForm1::FindNextItemClick(TObject* Sender)
{
    findFrom(Sender, false);
}

void TForm1::FindPreviousItemClick(TObject* Sender)
{
    findFrom(Sender, true);
}

void TForm1::findFrom(TObject* Sender, bool backward)
{
    if (findText_.empty()) {
        FindItemClick(Sender);
        return;
    }
    ListBox1->SetFocus();
    findAgain(backward);
}

void TForm1::findAgain(bool backward)
{
    const int found = ItemSearch(findText_).Next(*ListBox1->Items, ListBox1->ItemIndex(), backward);
    if (found == -1) {
        MessageDlg("No item contains \"" + findText_ + "\".", mtInformation, {mbOK}, 0);
        return;
    }
    ListBox1->SetItemIndex(found);
}

// An entry that would do nothing is disabled, and so is its key; the
// buttons stay enabled whatever is selected.
void TForm1::ListBox1Change(TObject*)
{
    const int selected = ListBox1->ItemIndex();
    const int count = ListBox1->Count();
    const bool up = selected > 0;
    const bool down = selected != -1 && selected < count - 1;
    EditItem->SetEnabled(selected != -1);
    DeleteItem->SetEnabled(selected != -1);
    MoveUpItem->SetEnabled(up);
    MoveToTopItem->SetEnabled(up);
    MoveDownItem->SetEnabled(down);
    MoveToBottomItem->SetEnabled(down);
    PasteItemsItem->SetEnabled(Clipboard()->HasText());
    CopyAllItemsItem->SetEnabled(count > 0);
    FindItem->SetEnabled(count > 0);
    FindNextItem->SetEnabled(count > 0);
    FindPreviousItem->SetEnabled(count > 0);
    const ListHistory& history = ListBox1->History();
    const bool undo = history.CanUndo();
    const bool redo = history.CanRedo();
    UndoItem->SetEnabled(undo);
    UndoItem->SetCaption(undo ? "Undo " + stepName(history.NextUndo(), count) : "Undo");
    RedoItem->SetEnabled(redo);
    RedoItem->SetCaption(redo ? "Redo " + stepName(history.NextRedo(), count) : "Redo");
}
