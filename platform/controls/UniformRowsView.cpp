/*
 * Places, paints, selects and scrolls equal-height rows by arithmetic on the vertical scroll bar's
 * value, which counts rows, not pixels. rowRect turns a row into viewport pixels and rowAtY turns
 * pixels back into a row; painting, selection and hit testing rest on that same mapping. Inserts
 * and removals schedule a delayed layout, which reaches updateGeometries through
 * QAbstractItemView::doItemsLayout and sets the scroll range anew. Overrides that pass a call on
 * mostly name QAbstractItemView, since QListView's versions would bring back its per-item layout.
 */
#include "controls/UniformRowsView.h"

#include "screen/TextFit.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QToolTip>

#include <algorithm>
#include <climits>

// The height is at least 1 because indexAt, rowAtY and fullRows divide by it.
UniformRowsView::UniformRowsView(QWidget* parent, int rowHeight)
    : QListView(parent), rowHeight_(std::max(rowHeight, 1))
{
}

QRect UniformRowsView::visualRect(const QModelIndex& index) const
{
    if (!isRow(index))
        return {};
    return rowRect(index.row());
}

QModelIndex UniformRowsView::indexAt(const QPoint& point) const
{
    // A negative y must be turned away here: division rounds towards zero, so y = -5 with 20-pixel
    // rows would otherwise hit the top row.
    if (point.y() < 0 || point.x() < 0 || point.x() >= viewport()->width())
        return {};
    const qint64 row = topRow() + point.y() / rowHeight_;
    if (row >= rowCount())
        return {};
    return rowIndex(int(row));
}

void UniformRowsView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!isRow(index))
        return;
    // After a reset or an insert the range follows only with the delayed
    // layout; a row beyond the old range is scrolled to within the new.
    if (verticalScrollBar()->maximum() != std::max(0, rowCount() - fullRows()))
        updateGeometries();
    const int row = index.row();
    const int shown = fullRows();
    int top = topRow();
    switch (hint) {
    case EnsureVisible:
        // With 10 full rows shown from row 5, row 30 gives top = 30 - 10 + 1 = 21 and so becomes
        // the last full row; a row already in full view leaves top as it is.
        if (row < top)
            top = row;
        else if (row >= top + shown)
            top = row - shown + 1;
        break;
    case PositionAtTop: top = row; break;
    case PositionAtBottom: top = row - shown + 1; break;
    case PositionAtCenter: top = row - shown / 2; break;
    }
    // The scroll bar bounds the value to its range, so a top below 0, as when centring row 2, or
    // past the last page needs no check here.
    verticalScrollBar()->setValue(top);
}

// Bypasses QListView's layout; the base version calls updateGeometries and repaints the viewport.
void UniformRowsView::doItemsLayout() { QAbstractItemView::doItemsLayout(); }

void UniformRowsView::announce(int row)
{
    if (hasFocus())
        tellScreenReader(QAccessible::Focus, row);
    tellScreenReader(QAccessible::Selection, row);
}

void UniformRowsView::tellScreenReader(QAccessible::Event event, int row)
{
    if (!QAccessible::isActive())
        return;
    QAccessibleEvent told(this, event);
    told.setChild(row);
    QAccessible::updateAccessibility(&told);
}

bool UniformRowsView::viewportEvent(QEvent* event)
{
    if (event->type() != QEvent::ToolTip)
        return QListView::viewportEvent(event);
    const auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = indexAt(help->pos());
    const QString tip = isRow(index) ? shortenedItemTip(index) : QString();
    // Hides the tip of the row the mouse was over before, which would otherwise stay up over a row
    // that needs none.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    // The row's rectangle makes Qt drop the tip once the mouse leaves that row.
    QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
    return true;
}

// A screen reader's child of a list is its row. QListView would name the
// row by its own layout of every item, which this view never makes.
void UniformRowsView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (isRow(current) && hasFocus())
        tellScreenReader(QAccessible::Focus, current.row());
    QAbstractItemView::currentChanged(current, previous);
}

void UniformRowsView::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    if (QAccessible::isActive()) {
        // Only the first index of a change is told; value(0) of an empty list is an invalid index,
        // which isRow rejects.
        const QModelIndex added = selected.indexes().value(0);
        if (isRow(added))
            tellScreenReader(QAccessible::SelectionAdd, added.row());
        const QModelIndex removed = deselected.indexes().value(0);
        if (isRow(removed))
            tellScreenReader(QAccessible::SelectionRemove, removed.row());
    }
    QAbstractItemView::selectionChanged(selected, deselected);
}

// The whole text, fitted to half the screen, as plain text kept to its
// lines; empty when the row shows it all.
QString UniformRowsView::shortenedItemTip(const QModelIndex& index) const
{
    const QString shown = index.data(Qt::DisplayRole).toString();
    // The space that Qt's common style leaves beside an item's text: a metric of 2 gives 2 * (2 +
    // 1) = 6 pixels, so a viewport of 200 has 194 for text.
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    if (fontMetrics().horizontalAdvance(shown) <= viewport()->width() - margins)
        return {};
    const QRect screen = this->screen()->availableGeometry();
    const QString fitted = FitText(index.data(Qt::EditRole).toString(), QToolTip::font(), screen.size() / 2);
    // Escaping keeps markup characters in an item from being read as tags of the rich text around
    // it.
    return QStringLiteral("<p style='white-space:pre'>") + fitted.toHtmlEscaped() + QStringLiteral("</p>");
}

void UniformRowsView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(fullRows());
    // 100 rows of 20 pixels in a viewport 205 high give 10 full rows and a maximum of 90.
    // Narrowing the range also pulls the value back, so topRow stays within a list that shrank.
    bar->setRange(0, std::max(0, rowCount() - fullRows()));
    horizontalScrollBar()->setRange(0, 0);
    QAbstractItemView::updateGeometries();
}

int UniformRowsView::horizontalOffset() const { return 0; }

int UniformRowsView::verticalOffset() const
{
    // Multiplied in 64 bits: row 200,000,000 at 20 pixels is 4,000,000,000, more than an int
    // holds, and is capped.
    return int(std::min<qint64>(qint64(topRow()) * rowHeight_, INT_MAX));
}

// The distances come from the scroll bar and so count rows; they can't shift the viewport's
// pixels, and it is repainted whole.
void UniformRowsView::scrollContentsBy(int, int) { viewport()->update(); }

QModelIndex UniformRowsView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int count = rowCount();
    if (count == 0)
        return {};
    const QModelIndex current = currentIndex();
    if (!isRow(current))
        return rowIndex(0);
    // A page keeps one row of the old view in sight, 9 of 10 full rows, yet moves by at least one
    // row when only one fits.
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
    // Stops at the ends instead of wrapping: page up from row 5 by 9 gives -4, which becomes row
    // 0.
    return rowIndex(std::clamp(row, 0, count - 1));
}

void UniformRowsView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags)
{
    const QRect area = rect.normalized().intersected(viewport()->rect());
    QItemSelection selection;
    if (!area.isEmpty() && rowCount() > 0) {
        const int first = rowAtY(area.top());
        const int last = rowAtY(area.bottom());
        if (first < rowCount())
            selection.select(rowIndex(first), rowIndex(std::min(last, rowCount() - 1)));
    }
    // An empty selection is passed on too, so that flags which clear still take effect when the
    // rectangle meets no row.
    selectionModel()->select(selection, flags);
}

QRegion UniformRowsView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const QRect shown = viewport()->rect();
    for (const QItemSelectionRange& range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() || range.right() < modelColumn())
            continue;
        const int first = std::max(range.top(), topRow());
        // One row beyond the full ones, for the row cut off by the viewport's lower edge.
        const int last = std::min(range.bottom(), topRow() + fullRows());
        // Uniting the first and last rectangles covers the rows between them, so a long range
        // costs no more than a short one. A range scrolled out of view has first > last and adds
        // nothing.
        if (first <= last)
            region += (rowRect(first) | rowRect(last)).intersected(shown);
    }
    return region;
}

void UniformRowsView::paintEvent(QPaintEvent* event)
{
    const int count = rowCount();
    if (count == 0)
        return;
    QPainter painter(viewport());
    if (!painter.isActive())
        return; // a window that Qt cannot paint into
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QStyle::State state = option.state;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    // Only rows touching the exposed area are painted: with 20-pixel rows and row 100 on top,
    // pixels 40 to 79 need rows 102 and 103.
    const int last = std::min(count - 1, rowAtY(event->rect().bottom()));
    for (int row = rowAtY(std::max(0, event->rect().top())); row <= last; ++row) {
        const QModelIndex index = rowIndex(row);
        option.rect = rowRect(row);
        // Each row starts from the view's own state, or the flags of one row would carry over to
        // the next.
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
void UniformRowsView::dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles)
{
    QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

void UniformRowsView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // Delayed, so that a run of inserts shares one layout; until it runs the scroll range is the
    // old one, which scrollTo allows for.
    scheduleDelayedItemsLayout();
}

void UniformRowsView::rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsAboutToBeRemoved(parent, start, end);
    // The rows are still in the model at this point; the delayed layout counts them once they have
    // gone.
    scheduleDelayedItemsLayout();
}

int UniformRowsView::rowCount() const { return model() != nullptr ? model()->rowCount(rootIndex()) : 0; }
int UniformRowsView::topRow() const { return verticalScrollBar()->value(); }
// A viewport lower than one row still counts as one, which keeps the page step and the scrollTo
// sums from working with 0.
int UniformRowsView::fullRows() const { return std::max(1, viewport()->height() / rowHeight_); }

int UniformRowsView::rowAtY(int y) const
{
    return int(std::min<qint64>(qint64(topRow()) + y / rowHeight_, INT_MAX));
}

// Needs a model; callers first make sure that rowCount() is above 0 or that isRow has accepted an
// index.
QModelIndex UniformRowsView::rowIndex(int row) const { return model()->index(row, modelColumn(), rootIndex()); }

bool UniformRowsView::isRow(const QModelIndex& index) const
{
    return index.isValid() && index.model() == model() && index.parent() == rootIndex() &&
           index.column() == modelColumn();
}

QRect UniformRowsView::rowRect(int row) const
{
    const qint64 top = (qint64(row) - topRow()) * rowHeight_;
    // Bounded to half the int range so that adding the height can't overflow the rectangle's lower
    // edge; rows that far off lie outside the viewport anyway. A row above the top gets a negative
    // y: row 98 under top row 100 lies at -40 with 20-pixel rows.
    return QRect(0, int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)), viewport()->width(), rowHeight_);
}
