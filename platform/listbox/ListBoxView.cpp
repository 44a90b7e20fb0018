#include "listbox/ListBoxView.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOption>

#include <algorithm>

namespace {

const QString plainText = QStringLiteral("text/plain");

// A drag of one row: its text is asked of the model only when a program
// wants it, so that a drag of a long item copies nothing until it is
// dropped somewhere that takes text.
class RowDragData : public QMimeData {
public:
    RowDragData(const ListBoxView* view, int row) : view_(view), row_(row) {}

    const ListBoxView* view() const { return view_; }
    int row() const { return row_; }

    QStringList formats() const override { return {plainText}; }

protected:
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        if (format != plainText)
            return {};
        return view_->model()->data(view_->model()->index(row_, 0), Qt::EditRole);
    }

private:
    const ListBoxView* view_;
    int row_;
};

} // namespace

ListBoxView::ListBoxView(QWidget* parent, int rowHeight) : UniformRowsView(parent, rowHeight)
{
    setDragEnabled(true);
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // The line is this view's own: Qt's lies in QListView's painting.
    setDropIndicatorShown(false);
    edgeScroll_.setInterval(50);
    connect(&edgeScroll_, &QTimer::timeout, this, [this] { scrollAtEdge(); });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] {
        if (OnDoubleClick)
            OnDoubleClick();
    });
}

QMimeData* ListBoxView::dragData(int row) const
{
    return new RowDragData(this, row);
}

int ListBoxView::gapAt(int y) const
{
    // The row whose top is nearest y begins the gap.
    return std::min(rowAtY(std::max(y, 0) + rowHeight() / 2), rowCount());
}

int ListBoxView::shownGap() const
{
    return lineY_ < 0 ? -1 : gapAt(lineY_);
}

QModelIndex ListBoxView::selectedRow() const
{
    const QModelIndexList selected = selectionModel()->selectedRows();
    return selected.isEmpty() ? QModelIndex() : selected.first();
}

// ------------------------------------------------------------ the keys

void ListBoxView::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if (event->key() == Qt::Key_Menu || (event->key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        event->accept();
        if (OnMenu && !event->isAutoRepeat())
            OnMenu(keyboardMenuPoint());
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        copySelectedItem();
        return;
    }
    // The keys of the menu's commands that apply never come here: they
    // run their command. Those that do not apply now do nothing, rather
    // than move the selection as the key without its modifier would.
    if (isKeyOfAnAction(*event)) {
        event->accept();
        return;
    }
    UniformRowsView::keyPressEvent(event);
}

bool ListBoxView::isKeyOfAnAction(const QKeyEvent& event) const
{
    const QKeySequence pressed(QKeyCombination(event.modifiers() & ~Qt::KeypadModifier, Qt::Key(event.key())));
    for (const QAction* action : actions())
        if (action->shortcuts().contains(pressed))
            return true;
    return false;
}

// Qt's own copy gives the text the row shows, which a long item's row
// cuts short.
void ListBoxView::copySelectedItem() const
{
    const QModelIndex row = selectedRow();
    if (!row.isValid())
        return;
    QApplication::clipboard()->setText(row.data(Qt::EditRole).toString());
}

// ------------------------------------------------------------- the menu

void ListBoxView::contextMenuEvent(QContextMenuEvent* event)
{
    if (!OnMenu) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->reason() != QContextMenuEvent::Mouse) {
        OnMenu(keyboardMenuPoint());
        return;
    }
    // The menu is for the item under the pointer, or for the list alone.
    const QModelIndex row = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (row.isValid())
        selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    else
        selectionModel()->clearSelection();
    OnMenu(event->globalPos());
}

QPoint ListBoxView::keyboardMenuPoint()
{
    const QModelIndex selected = selectedRow();
    if (!selected.isValid())
        return viewport()->mapToGlobal(QPoint(0, 0));
    scrollTo(selected, EnsureVisible);
    const QRect row = visualRect(selected);
    return viewport()->mapToGlobal(QPoint(row.left() + row.height(), row.bottom()));
}

// ----------------------------------------------------------- the drag

void ListBoxView::startDrag(Qt::DropActions)
{
    const QModelIndex index = selectedRow();
    if (!index.isValid())
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(dragData(index.row()));
    const QRect row = visualRect(index);
    drag->setPixmap(viewport()->grab(row));
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - row.topLeft());
    // Another program may copy the text, or take it as a move, which
    // leaves the item here all the same: only a drop on this list moves it.
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    hideLine();
}

int ListBoxView::draggedRow(const QMimeData* data) const
{
    const auto* ours = dynamic_cast<const RowDragData*>(data);
    if (ours == nullptr || ours->view() != this || ours->row() >= rowCount())
        return -1;
    return ours->row();
}

void ListBoxView::dragEnterEvent(QDragEnterEvent* event)
{
    dragMoveEvent(event);
}

Qt::DropAction ListBoxView::dropActionOf(const QDropEvent* event) const
{
    const QMimeData* data = event->mimeData();
    if (draggedRow(data) >= 0)
        return Qt::MoveAction;
    // A file manager offers a dropped file's path as text too.
    if (data != nullptr && dynamic_cast<const RowDragData*>(data) == nullptr && data->hasText() && !data->hasUrls() &&
        (event->possibleActions() & Qt::CopyAction))
        return Qt::CopyAction;
    return Qt::IgnoreAction;
}

void ListBoxView::dragMoveEvent(QDragMoveEvent* event)
{
    const Qt::DropAction action = dropActionOf(event);
    if (action == Qt::IgnoreAction) {
        event->ignore();
        return;
    }
    follow(event, action);
}

void ListBoxView::follow(QDropEvent* event, Qt::DropAction action)
{
    event->setDropAction(action);
    event->accept();
    lineY_ = std::max(0, int(event->position().y()));
    // Near an edge the list scrolls on its own under the pointer, which
    // then stands over other rows: the line is worked out from where the
    // pointer stands each time it is painted. (Qt's own scrolling of a
    // drag follows the positions that its own handling of the drag keeps.)
    if (!edgeScroll_.isActive()) {
        edgeStep_ = 0;
        edgeScroll_.start();
    }
    viewport()->update();
}

void ListBoxView::scrollAtEdge()
{
    const int margin = autoScrollMargin();
    const int direction = lineY_ < 0 ? 0 : lineY_ < margin ? -1 : lineY_ >= viewport()->height() - margin ? 1 : 0;
    if (direction == 0) {
        edgeScroll_.stop();
        return;
    }
    edgeStep_ = std::min(edgeStep_ + 1, std::max(1, verticalScrollBar()->pageStep()));
    verticalScrollBar()->setValue(verticalScrollBar()->value() + direction * edgeStep_);
    viewport()->update();
}

void ListBoxView::dragLeaveEvent(QDragLeaveEvent* event)
{
    hideLine();
    event->accept();
}

void ListBoxView::dropEvent(QDropEvent* event)
{
    const Qt::DropAction action = dropActionOf(event);
    if (action == Qt::IgnoreAction) {
        hideLine();
        event->ignore();
        return;
    }
    const int gap = gapAt(int(event->position().y()));
    hideLine();
    event->setDropAction(action);
    event->accept();
    if (action == Qt::CopyAction) {
        if (OnTextDrop)
            OnTextDrop(event->mimeData()->text(), gap);
    } else if (OnDrop) {
        OnDrop(draggedRow(event->mimeData()), gap);
    }
}

void ListBoxView::hideLine()
{
    edgeScroll_.stop();
    if (lineY_ < 0)
        return;
    lineY_ = -1;
    viewport()->update();
}

void ListBoxView::paintEvent(QPaintEvent* event)
{
    UniformRowsView::paintEvent(event);
    if (lineY_ < 0)
        return;
    const int y = std::clamp(rowRect(shownGap()).top(), 0, viewport()->height() - 1);
    QPainter painter(viewport());
    if (!painter.isActive())
        return; // a window that Qt cannot paint into
    painter.setPen(QPen(palette().color(QPalette::Text), 2));
    QStyleOption option;
    option.initFrom(this);
    option.rect = QRect(0, y, viewport()->width(), 0);
    style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemDrop, &option, &painter, this);
}
