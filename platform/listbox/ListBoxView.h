#pragma once

#include "controls/UniformRowsView.h"

#include <QTimer>

#include <functional>

class QMimeData;

// The list box's view: the rows of UniformRowsView, and what a user does
// to a list besides moving the selection, each handed to the list box as
// a request: a double-click on an item, the list's menu (a right-click,
// which selects the item under the pointer or, below the items, nothing;
// the Menu key; Shift+F10), and an item dragged to another place. Ctrl+C
// copies the selected item's whole text; the key of a command that does
// not apply now does nothing. A drag shows a line where the item would
// land and scrolls the list near its top and bottom edges; it offers the
// item's text to other programs. Of what is dropped from outside the
// list, only text is taken (copied, never moved out of its program): no
// file, link or other data.
class ListBoxView : public UniformRowsView {
public:
    // Makes an empty view inside parent, with rows rowHeight high.
    ListBoxView(QWidget* parent, int rowHeight);

    // A double-click on an item.
    std::function<void()> OnDoubleClick;
    // The menu asked for, to be shown with its corner at the screen point.
    std::function<void(QPoint at)> OnMenu;
    // The item at row dropped into gap: 0 is above the first item, the
    // number of items below the last.
    std::function<void(int row, int gap)> OnDrop;
    // Text from outside the list dropped into gap.
    std::function<void(const QString& text, int gap)> OnTextDrop;

    // What a drag of row carries: the item's whole text, as plain text for
    // any program, and the row for this view alone.
    QMimeData* dragData(int row) const;

    // The gap between two rows that a drop at y of the viewport lands in:
    // the row boundary nearest y.
    int gapAt(int y) const;

    // The gap that the line of a drag over the list shows now; -1 while no
    // drag of this list's item is over it.
    int shownGap() const;

    // The selected row; an invalid index when nothing is selected.
    QModelIndex selectedRow() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // The row that data carries when it is a drag of this view's, and is
    // a row of it still; -1 otherwise.
    int draggedRow(const QMimeData* data) const;
    // What a drop of event's data does: moves a row of this view's, copies
    // text from outside it that comes with no file or link and may be
    // copied, or nothing (IgnoreAction).
    Qt::DropAction dropActionOf(const QDropEvent* event) const;
    // Follows a drag that the view takes over it to y: the line, and the
    // scrolling near the edges; action is what the drop will do.
    void follow(QDropEvent* event, Qt::DropAction action);
    void hideLine();
    // One step of the scrolling while a drag is held near an edge; each
    // step a row longer, up to a page.
    void scrollAtEdge();
    // Where the menu opened from the keyboard stands: below the selected
    // item, scrolled into view, or at the top of the list.
    QPoint keyboardMenuPoint();
    void copySelectedItem() const;
    bool isKeyOfAnAction(const QKeyEvent& event) const;

    int lineY_ = -1; // where the pointer of a drag over the list stands
    QTimer edgeScroll_;
    int edgeStep_ = 0;
};
