#pragma once

#include <QAccessible>
#include <QListView>

// A list view whose rows are all one height, so that where a row lies is
// plain arithmetic. QListView keeps a position for every row and works all
// of them out again after any change to the list, even to one row's text,
// and before it first shows: on a million items that is more than a frame.
// Here a change costs only the rows on screen. Rows span the view's width,
// one column; the view scrolls by whole rows, as QListView does, the scroll
// bar's value being the top row. A screen reader hears of the current and
// the selected row by its number, and a row too narrow for its item shows
// the whole text as a tooltip.
//
// QListView's uniform item sizes (setUniformItemSizes(true)) are not
// enough: they spare it measuring each row, not keeping and working out a
// position for each one after every change. Measured with the same
// StringsModel and window on the offscreen platform, rows of 1 to 16 bytes,
// each figure the median in ms of a change and the event processing after
// it (a run of 11 changes at 1,000,000 items, 5 at 10,000,000):
//
//   items       view                 first show  one text  move  delete  add at end
//   1,000,000   QListView, uniform       71-78    54-74   55-60   58-59    61-63
//   1,000,000   UniformRowsView          10-14     0.01   1.0-1.9 1.4-2.9  0.6-1.1
//   10,000,000  QListView, uniform        646      532     565     563      361
//   10,000,000  UniformRowsView            8       0.01    0.7     3.0      0.5
//
// (The move, the delete and the add also select and scroll to the row, as
// the commands do.)
class UniformRowsView : public QListView {
public:
    // Makes an empty view inside parent, with rows rowHeight high.
    UniformRowsView(QWidget* parent, int rowHeight);

    QRect visualRect(const QModelIndex& index) const override;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint) override;
    // Nothing to lay out: the scroll range follows from the row count.
    void doItemsLayout() override;

    // Tells a screen reader that row is the current and selected item, as
    // a change of them would: after a move or a delete the row is often the
    // current one already, and then Qt says nothing.
    void announce(int row);

protected:
    bool viewportEvent(QEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void updateGeometries() override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    void scrollContentsBy(int dx, int dy) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags flags) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void paintEvent(QPaintEvent* event) override;
    void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void rowsAboutToBeRemoved(const QModelIndex& parent, int start, int end) override;

    int rowCount() const;
    int rowHeight() const { return rowHeight_; }
    // The row at y of the viewport, which may be past the last row.
    int rowAtY(int y) const;
    // Where row lies in the viewport, above or below it when not shown.
    QRect rowRect(int row) const;

private:
    // The row at the top of the viewport, which the scroll bar's value is.
    int topRow() const;
    int fullRows() const;
    QModelIndex rowIndex(int row) const;
    bool isRow(const QModelIndex& index) const;
    QString shortenedItemTip(const QModelIndex& index) const;
    // Tells a screen reader of event on row, where one listens.
    void tellScreenReader(QAccessible::Event event, int row);

    int rowHeight_;
};
