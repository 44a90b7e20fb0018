#include "listbox/ListBox.h"

#include "controls/MenuItem.h"
#include "controls/PopupMenu.h"
#include "controls/StringsModel.h"
#include "core/Exception.h"
#include "screen/Dispatch.h"
#include "screen/DisplayText.h"

TListBox::TListBox(TComponent* owner, QWidget* parent, int itemHeight)
    : TItemsControl(owner, new ListBoxView(parent, itemHeight), itemHeight),
      view_(static_cast<ListBoxView*>(TControl::Handle())), history_(*Items)
{
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setModel(Model());
    view_->OnDoubleClick = [this] {
        if (OnDblClick)
            DispatchEvent([this] { OnDblClick(this); });
    };
    view_->OnMenu = [this](QPoint at) {
        if (menu_ != nullptr)
            menu_->Popup(at);
    };
    view_->OnDrop = [this](int row, int gap) { dropItem(row, gap); };
    view_->OnTextDrop = [this](const QString& text, int gap) {
        if (!OnTextDrop)
            return;
        DispatchEvent([&] {
            droppedText_ = StoredText(text);
            dropGap_ = gap;
            OnTextDrop(this);
        });
        String().swap(droppedText_);
    };
    // The history hears of a change before the model does, so that a
    // window that looks at it then finds it up to date; Undo and Redo,
    // whose step moves only after the change, tell the window again.
    const auto tell = [this] { changed(); };
    QObject::connect(Model(), &QAbstractItemModel::rowsInserted, view_, tell);
    QObject::connect(Model(), &QAbstractItemModel::rowsRemoved, view_, tell);
    QObject::connect(Model(), &QAbstractItemModel::rowsMoved, view_, tell);
    QObject::connect(Model(), &QAbstractItemModel::dataChanged, view_, tell);
    QObject::connect(Model(), &QAbstractItemModel::modelReset, view_, tell);
    QObject::connect(view_->selectionModel(), &QItemSelectionModel::selectionChanged, view_, tell);
}

void TListBox::Clear()
{
    Items->Clear();
}

int TListBox::ItemIndex() const
{
    return view_->selectedRow().row(); // -1 for the invalid index of no selection
}

void TListBox::SetItemIndex(int index)
{
    QItemSelectionModel* selection = view_->selectionModel();
    if (index < 0 || index >= Count()) {
        selection->clearSelection();
        return;
    }
    const QModelIndex row = Model()->index(index);
    // Qt tells a screen reader of a new current or selected row only.
    const bool unchanged = selection->currentIndex() == row && selection->isSelected(row);
    selection->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    // Qt scrolls only when the current row changes; after a move or a
    // delete the selected row is often the current one already. Setting
    // the selection shows the item, whichever it was.
    view_->scrollTo(row, QAbstractItemView::EnsureVisible);
    if (unchanged)
        view_->announce(index);
}

void TListBox::SetPopupMenu(TPopupMenu* menu)
{
    if (menu_ != nullptr)
        for (const TMenuItem* item : menu_->Items())
            view_->removeAction(item->Action());
    menu_ = menu;
    if (menu_ != nullptr)
        for (const TMenuItem* item : menu_->Items())
            view_->addAction(item->Action());
}

namespace {

// Makes the changes of one step of the history one step of the journal,
// where there is a journal.
class JournalStep {
public:
    explicit JournalStep(ListJournal* journal) : journal_(journal)
    {
        if (journal_ != nullptr)
            journal_->BeginStep();
    }
    ~JournalStep()
    {
        if (journal_ != nullptr)
            journal_->EndStep();
    }
    JournalStep(const JournalStep&) = delete;
    JournalStep& operator=(const JournalStep&) = delete;

private:
    ListJournal* journal_;
};

} // namespace

void TListBox::Undo()
{
    replay(true);
}

void TListBox::Redo()
{
    replay(false);
}

void TListBox::replay(bool undo)
{
    if (undo ? !history_.CanUndo() : !history_.CanRedo())
        return;
    int changedItem = -1;
    {
        const JournalStep step(journal_.get());
        // A batch that the journal would otherwise take as a new list.
        const ListHistory::Step next = undo ? history_.NextUndo() : history_.NextRedo();
        if (journal_ != nullptr && next.kind == ListHistory::Kind::InsertMany) {
            if (undo)
                journal_->ExpectRemoveMany(next.Index, next.To);
            else
                journal_->ExpectInsertMany(next.Index);
        }
        changedItem = undo ? history_.Undo() : history_.Redo();
    }
    SetItemIndex(changedItem);
    changed();
}

void TListBox::ReplaceItems(const TStrings& items)
{
    history_.ExpectReplace();
    Items->Assign(items);
    SetItemIndex(0);
    changed();
}

void TListBox::InsertItems(int index, std::span<const std::string_view> texts)
{
    if (texts.empty())
        return;
    // Out of the list, before either expects a change that never comes.
    if (index < 0 || index > Count())
        throw Exception("List index out of bounds (" + std::to_string(index) + ")");
    {
        const JournalStep step(journal_.get());
        history_.ExpectInsertMany(index);
        if (journal_ != nullptr)
            journal_->ExpectInsertMany(index);
        Items->InsertStrings(index, texts);
    }
    SetItemIndex(index + static_cast<int>(texts.size()) - 1);
    changed();
}

void TListBox::KeepJournal(String settingsPath, SharedText base)
{
    journal_.reset();
    journal_ = std::make_unique<ListJournal>(*Items, std::move(settingsPath), std::move(base));
}

void TListBox::dropItem(int row, int gap)
{
    DispatchEvent([&] {
        const int to = gap > row ? gap - 1 : gap;
        Items->Move(row, to);
        SetItemIndex(to);
    });
}

void TListBox::changed()
{
    if (OnChange)
        DispatchEvent([this] { OnChange(this); });
}
