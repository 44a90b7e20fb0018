#include "controls/ListBox.h"

#include "screen/Dispatch.h"
#include "controls/StringsModel.h"
#include "controls/UniformRowsView.h"

#include <QKeyEvent>
#include <QListView>

#include <optional>
#include <utility>

namespace {

// The list box's view: the rows of UniformRowsView, and the keys of a
// list's commands and a double-click on an item run the handlers bound to
// them.
class ListBoxView : public UniformRowsView {
public:
    ListBoxView(QWidget* parent, int rowHeight, TObject* sender, const TListBox::InputHandlers& handlers)
        : UniformRowsView(parent, rowHeight), sender_(sender), handlers_(handlers)
    {
        connect(this, &QAbstractItemView::doubleClicked, this, [this] { runInput(TListInput::DoubleClick); });
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        const std::optional<TListInput> input = commandKey(*event);
        if (!input || !handlers_[std::size_t(*input)]) {
            UniformRowsView::keyPressEvent(event);
            return;
        }
        event->accept();
        // A key held down runs its command once: the repeats would answer
        // the dialog it opens, or open it again and again.
        if (!event->isAutoRepeat())
            runInput(*input);
    }

private:
    static std::optional<TListInput> commandKey(const QKeyEvent& event)
    {
        if ((event.modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return std::nullopt;
        switch (event.key()) {
        case Qt::Key_Delete: return TListInput::DeleteKey;
        case Qt::Key_F2: return TListInput::F2Key;
        case Qt::Key_Return:
        case Qt::Key_Enter: return TListInput::EnterKey;
        case Qt::Key_Insert: return TListInput::InsertKey;
        default: return std::nullopt;
        }
    }

    void runInput(TListInput input)
    {
        const TNotifyEvent& handler = handlers_[std::size_t(input)];
        if (handler)
            DispatchEvent([&] { handler(sender_); });
    }

    TObject* sender_;
    const TListBox::InputHandlers& handlers_;
};

} // namespace

TListBox::TListBox(TComponent* owner, QWidget* parent, int itemHeight)
    : TItemsControl(owner, new ListBoxView(parent, itemHeight, this, onInput_), itemHeight),
      view_(static_cast<UniformRowsView*>(TControl::Handle()))
{
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setModel(Model());
}

void TListBox::Clear()
{
    Items->Clear();
}

int TListBox::ItemIndex() const
{
    const QModelIndexList selected = view_->selectionModel()->selectedRows();
    return selected.isEmpty() ? -1 : selected.first().row();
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

void TListBox::SetOnInput(TListInput input, TNotifyEvent handler)
{
    onInput_[std::size_t(input)] = std::move(handler);
}
