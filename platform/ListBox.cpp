#include "ListBox.h"

#include "Dispatch.h"
#include "StringsModel.h"
#include "TextFit.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QListView>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace {

// A list view whose rows are all one height, so that where a row lies is
// plain arithmetic. QListView keeps a position for every row and works all
// of them out again after any change to the list, even to one row's text:
// on a million items that is more than a frame per change. Here a change
// costs only the rows on screen. Rows span the view's width, one column; the
// view scrolls by whole rows, as QListView does, the scroll bar's value
// being the top row.
class UniformRowsView : public QListView {
public:
    UniformRowsView(QWidget* parent, int rowHeight, TObject* sender, const TListBox::InputHandlers& handlers)
        : QListView(parent), rowHeight_(std::max(rowHeight, 1)), sender_(sender), handlers_(handlers)
    {
        connect(this, &QAbstractItemView::doubleClicked, this, [this] { runInput(TListInput::DoubleClick); });
    }

    // Tells a screen reader that row is the current and selected item, as
    // a change of them would: after a move or a delete the row is often the
    // current one already, and then Qt says nothing.
    void announce(int row)
    {
        if (!QAccessible::isActive())
            return;
        if (hasFocus()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(row);
            QAccessible::updateAccessibility(&focus);
        }
        QAccessibleEvent selection(this, QAccessible::Selection);
        selection.setChild(row);
        QAccessible::updateAccessibility(&selection);
    }

    QRect visualRect(const QModelIndex& index) const override
    {
        if (!isRow(index))
            return {};
        return rowRect(index.row());
    }

    QModelIndex indexAt(const QPoint& point) const override
    {
        if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
            return {};
        const qint64 row = topRow() + point.y() / rowHeight_;
        if (row >= rowCount())
            return {};
        return rowIndex(int(row));
    }

    void scrollTo(const QModelIndex& index, ScrollHint hint) override
    {
        if (!isRow(index))
            return;
        const int row = index.row();
        const int shown = fullRows();
        int top = topRow();
        switch (hint) {
        case EnsureVisible:
            if (row < top)
                top = row;
            else if (row >= top + shown)
                top = row - shown + 1;
            break;
        case PositionAtTop: top = row; break;
        case PositionAtBottom: top = row - shown + 1; break;
        case PositionAtCenter: top = row - shown / 2; break;
        }
        verticalScrollBar()->setValue(top);
    }

    // Nothing to lay out: the scroll range follows from the row count.
    void doItemsLayout() override { QAbstractItemView::doItemsLayout(); }

protected:
    // A row too narrow for its item shows the whole text as a tooltip, as
    // much of it as fits half the screen.
    bool viewportEvent(QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip)
            return QListView::viewportEvent(event);
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const QString tip = isRow(index) ? shortenedItemTip(index) : QString();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
        return true;
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const std::optional<TListInput> input = commandKey(*event);
        if (!input || !handlers_[std::size_t(*input)]) {
            QListView::keyPressEvent(event);
            return;
        }
        event->accept();
        // A key held down runs its command once: the repeats would answer
        // the dialog it opens, or open it again and again.
        if (!event->isAutoRepeat())
            runInput(*input);
    }

    // A screen reader's child of a list is its row. QListView would name
    // the row by its own layout of every item, which this view never makes.
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override
    {
        if (QAccessible::isActive() && isRow(current) && hasFocus()) {
            QAccessibleEvent focus(this, QAccessible::Focus);
            focus.setChild(current.row());
            QAccessible::updateAccessibility(&focus);
        }
        QAbstractItemView::currentChanged(current, previous);
    }

    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override
    {
        if (QAccessible::isActive()) {
            const QModelIndex added = selected.indexes().value(0);
            if (isRow(added)) {
                QAccessibleEvent event(this, QAccessible::SelectionAdd);
                event.setChild(added.row());
                QAccessible::updateAccessibility(&event);
            }
            const QModelIndex removed = deselected.indexes().value(0);
            if (isRow(removed)) {
                QAccessibleEvent event(this, QAccessible::SelectionRemove);
                event.setChild(removed.row());
                QAccessible::updateAccessibility(&event);
            }
        }
        QAbstractItemView::selectionChanged(selected, deselected);
    }

    void updateGeometries() override
    {
        QScrollBar* bar = verticalScrollBar();
        bar->setSingleStep(1);
        bar->setPageStep(fullRows());
        bar->setRange(0, std::max(0, rowCount() - fullRows()));
        horizontalScrollBar()->setRange(0, 0);
        QAbstractItemView::updateGeometries();
    }

    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return int(std::min<qint64>(qint64(topRow()) * rowHeight_, INT_MAX)); }

    void scrollContentsBy(int, int) override { viewport()->update(); }

    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers) override
    {
        const int count = rowCount();
        if (count == 0)
            return {};
        const QModelIndex current = currentIndex();
        if (!isRow(current))
            return rowIndex(0);
        const int page = std::max(1, fullRows() - 1);
        int row = current.row();
        switch (action) {
        case MoveUp: case MovePrevious: row -= 1; break;
        case MoveDown: case MoveNext: row += 1; break;
        case MovePageUp: row -= page; break;
        case MovePageDown: row += page; break;
        case MoveHome: row = 0; break;
        case MoveEnd: row = count - 1; break;
        case MoveLeft: case MoveRight: break;
        }
        return rowIndex(std::clamp(row, 0, count - 1));
    }

    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override
    {
        const QRect area = rect.normalized().intersected(viewport()->rect());
        QItemSelection selection;
        if (!area.isEmpty() && rowCount() > 0) {
            const int first = rowAtY(area.top());
            const int last = rowAtY(area.bottom());
            if (first < rowCount())
                selection.select(rowIndex(first), rowIndex(std::min(last, rowCount() - 1)));
        }
        selectionModel()->select(selection, flags);
    }

    QRegion visualRegionForSelection(const QItemSelection& selection) const override
    {
        QRegion region;
        const QRect shown = viewport()->rect();
        for (const QItemSelectionRange& range : selection) {
            if (range.parent() != rootIndex() || range.left() > modelColumn() || range.right() < modelColumn())
                continue;
            const int first = std::max(range.top(), topRow());
            const int last = std::min(range.bottom(), topRow() + fullRows());
            if (first <= last)
                region += (rowRect(first) | rowRect(last)).intersected(shown);
        }
        return region;
    }

    void paintEvent(QPaintEvent* event) override
    {
        const int count = rowCount();
        if (count == 0)
            return;
        QPainter painter(viewport());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        const QStyle::State state = option.state;
        const QModelIndex current = currentIndex();
        const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
        const int last = std::min(count - 1, rowAtY(event->rect().bottom()));
        for (int row = rowAtY(std::max(0, event->rect().top())); row <= last; ++row) {
            const QModelIndex index = rowIndex(row);
            option.rect = rowRect(row);
            option.state = state;
            if (selectionModel()->isSelected(index))
                option.state |= QStyle::State_Selected;
            if ((model()->flags(index) & Qt::ItemIsEnabled) == 0)
                option.state &= ~QStyle::State_Enabled;
            option.palette.setCurrentColorGroup(option.state & QStyle::State_Enabled ? QPalette::Normal
                                                                                     : QPalette::Disabled);
            if (focus && index == current)
                option.state |= QStyle::State_HasFocus;
            itemDelegateForIndex(index)->paint(&painter, option, index);
        }
    }

    // The rows keep their height whatever their text: a change of text is a
    // repaint of the rows on screen, not a new layout.
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override
    {
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
    }

    void rowsInserted(const QModelIndex& parent, int start, int end) override
    {
        QAbstractItemView::rowsInserted(parent, start, end);
        scheduleDelayedItemsLayout();
    }

    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override
    {
        QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
        scheduleDelayedItemsLayout();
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

    // The tooltip of the row at index: its whole text, fitted to half the
    // screen, as plain text kept to its lines; empty when the row shows it
    // all.
    QString shortenedItemTip(const QModelIndex& index) const
    {
        const QString shown = index.data(Qt::DisplayRole).toString();
        const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
        if (fontMetrics().horizontalAdvance(shown) <= viewport()->width() - margins)
            return {};
        const QRect screen = this->screen()->availableGeometry();
        const QString fitted =
            FitText(index.data(Qt::EditRole).toString(), QToolTip::font(), screen.size() / 2);
        return QStringLiteral("<p style='white-space:pre'>") + fitted.toHtmlEscaped() + QStringLiteral("</p>");
    }

    void runInput(TListInput input)
    {
        const TNotifyEvent& handler = handlers_[std::size_t(input)];
        if (handler)
            DispatchEvent([&] { handler(sender_); });
    }

    int rowCount() const { return model() != nullptr ? model()->rowCount(rootIndex()) : 0; }
    int topRow() const { return verticalScrollBar()->value(); }
    int fullRows() const { return std::max(1, viewport()->height() / rowHeight_); }
    int rowAtY(int y) const { return int(std::min<qint64>(qint64(topRow()) + y / rowHeight_, INT_MAX)); }
    QModelIndex rowIndex(int row) const { return model()->index(row, modelColumn(), rootIndex()); }

    bool isRow(const QModelIndex& index) const
    {
        return index.isValid() && index.model() == model() && index.parent() == rootIndex() &&
               index.column() == modelColumn();
    }

    QRect rowRect(int row) const
    {
        const qint64 top = (qint64(row) - topRow()) * rowHeight_;
        return QRect(0, int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)), viewport()->width(), rowHeight_);
    }

    int rowHeight_;
    TObject* sender_;
    const TListBox::InputHandlers& handlers_;
};

} // namespace

TListBox::TListBox(TComponent* owner, QWidget* parent, int itemHeight)
    : TItemsControl(owner, new UniformRowsView(parent, itemHeight, this, onInput_), itemHeight),
      view_(static_cast<QListView*>(Widget()))
{
    view_->setUniformItemSizes(true);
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
        static_cast<UniformRowsView*>(view_)->announce(index);
}

void TListBox::SetOnInput(TListInput input, TNotifyEvent handler)
{
    onInput_[std::size_t(input)] = std::move(handler);
}
