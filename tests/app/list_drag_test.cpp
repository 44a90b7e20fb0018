// Drag and drop inside the list, as the list's view takes a drag's events:
// where the dragged item lands and what is selected, the line that shows
// where it would land, the scrolling near the edges, what other programs
// are offered, and nothing taken from outside the list. The drag itself,
// with the mouse, Escape and a release outside, is the end-to-end tests'.

#include "EditCommandsTest.h"

#include "listbox/ListBoxView.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

#include <memory>

using namespace edittest;

namespace {

class DragTest : public EditCommandsTest {
protected:

    // A point of the viewport whose nearest row boundary is gap's: just
    // below the top of the row at gap, or below the last row.
    QPoint gapPoint(int gap) const
    {
        const int count = view()->model()->rowCount();
        const QRect row = view()->visualRect(view()->model()->index(std::min(gap, count - 1), 0));
        return gap < count ? row.topLeft() + QPoint(20, 2) : row.bottomLeft() + QPoint(20, 3);
    }

    // The events of a drag over the list as the pointer enters it at at;
    // returns whether the list takes the drag.
    bool enter(const QMimeData& data, QPoint at)
    {
        QDragEnterEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &event);
        return event.isAccepted();
    }

    bool moveTo(const QMimeData& data, QPoint at)
    {
        QDragMoveEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &event);
        return event.isAccepted();
    }

    bool drop(const QMimeData& data, QPoint at)
    {
        QDropEvent event(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &event);
        return event.isAccepted() && event.dropAction() == Qt::MoveAction;
    }

    void leave()
    {
        QDragLeaveEvent event;
        QApplication::sendEvent(view()->viewport(), &event);
    }

    // A drag of row, as the list starts one.
    std::unique_ptr<QMimeData> dragOf(int row) const { return std::unique_ptr<QMimeData>(view()->dragData(row)); }

    // Whether the drop line is painted at the viewport's y.
    bool lineAt(int y) const
    {
        const QImage shown = view()->viewport()->grab().toImage();
        return shown.pixelColor(shown.width() / 2, y) == view()->palette().color(QPalette::Text);
    }
};

struct DropCase {
    const char* name;
    int row;
    int gap;
    Items after;
    int selectedAfter;
    const char* step; // what Undo names, nullptr where nothing moved
};

void PrintTo(const DropCase& row, std::ostream* out) { *out << row.name; }

class DropTest : public DragTest, public ::testing::WithParamInterface<DropCase> {};

const Items abcde = {"a", "b", "c", "d", "e"};

TEST_P(DropTest, MovesTheItemWhereItIsDroppedAndSelectsIt)
{
    const DropCase& c = GetParam();
    open(abcde, c.row);
    view()->setFocus();
    const auto data = dragOf(c.row);

    ASSERT_TRUE(enter(*data, gapPoint(c.row)));
    ASSERT_TRUE(moveTo(*data, gapPoint(c.gap)));
    EXPECT_EQ(view()->shownGap(), c.gap);
    EXPECT_TRUE(drop(*data, gapPoint(c.gap)));

    EXPECT_EQ(view()->shownGap(), -1);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    EXPECT_EQ(form_->UndoItem->Enabled(), c.step != nullptr);
    if (c.step == nullptr)
        return;
    EXPECT_EQ(form_->UndoItem->Caption(), String("Undo ") + c.step);
    undo();
    EXPECT_EQ(itemsOf(), abcde);
    EXPECT_EQ(selection(), c.row);
    expectCommandAftermath();
}

INSTANTIATE_TEST_SUITE_P(
    Drops, DropTest,
    ::testing::Values(DropCase{"two_places_down", 0, 3, {"b", "c", "a", "d", "e"}, 2, "Move"},
                      DropCase{"one_place_down", 1, 3, {"a", "c", "b", "d", "e"}, 2, "Move Down"},
                      DropCase{"above_the_first_item", 3, 0, {"d", "a", "b", "c", "e"}, 0, "Move to Top"},
                      DropCase{"below_the_last_item", 1, 5, {"a", "c", "d", "e", "b"}, 4, "Move to Bottom"},
                      DropCase{"back_above_itself", 2, 2, abcde, 2, nullptr},
                      DropCase{"back_below_itself", 2, 3, abcde, 2, nullptr}),
    rowName<DropCase>);

// A line between two rows shows where the item would land, and goes when
// the drag leaves the list.
TEST_F(DragTest, ShowsWhereTheItemWouldLand)
{
    open(abcde, 0);
    const auto data = dragOf(0);
    const int boundary = view()->visualRect(view()->model()->index(2, 0)).top();
    ASSERT_FALSE(lineAt(boundary));

    ASSERT_TRUE(enter(*data, gapPoint(2)));
    EXPECT_EQ(view()->shownGap(), 2);
    EXPECT_TRUE(lineAt(boundary));
    moveTo(*data, gapPoint(4));
    EXPECT_EQ(view()->shownGap(), 4);
    EXPECT_FALSE(lineAt(boundary));

    leave();
    EXPECT_EQ(view()->shownGap(), -1);
    EXPECT_FALSE(lineAt(view()->visualRect(view()->model()->index(4, 0)).top()));
    EXPECT_EQ(itemsOf(), abcde);
}

// Held near the bottom edge, the drag scrolls the list on, and the drop
// lands among the rows then shown; near the top edge it scrolls back.
TEST_F(DragTest, ScrollsTheListNearItsEdges)
{
    open(longList({}, 200), 0);
    const auto data = dragOf(0);
    QWidget* viewport = view()->viewport();
    const QPoint nearBottom(20, viewport->height() - 3);
    ASSERT_TRUE(enter(*data, nearBottom));
    moveTo(*data, nearBottom);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollBar()->value() >= 20; }, 5000));

    const int gap = view()->gapAt(nearBottom.y());
    ASSERT_TRUE(drop(*data, nearBottom));
    EXPECT_EQ(form_->ListBox1->Items->Strings(gap - 1), "item 0");
    EXPECT_EQ(selection(), gap - 1);
    EXPECT_TRUE(rowInView(gap - 1));

    const int top = scrollBar()->value();
    const auto again = dragOf(gap - 1);
    const QPoint nearTop(20, 3);
    enter(*again, nearTop);
    moveTo(*again, nearTop);
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrollBar()->value() < top; }, 5000));
    leave();
}

// Nothing but text dragged from outside the list changes it: not a file,
// whose path comes as text too, nor an item of another list.
TEST_F(DragTest, TakesNoFileNorAnotherListsItem)
{
    open(abcde, 1);
    auto otherWindow = std::make_unique<QWidget>();
    TListBox other(nullptr, otherWindow.get(), 13);
    other.Items->Add("zeta");
    QMimeData file;
    file.setUrls({QUrl::fromLocalFile(QStringLiteral("/home/user/zeta.txt"))});
    file.setText(QStringLiteral("/home/user/zeta.txt"));
    const std::unique_ptr<QMimeData> otherItem(other.View()->dragData(0));

    for (const QMimeData* data : {&file, otherItem.get()}) {
        EXPECT_FALSE(enter(*data, gapPoint(2)));
        EXPECT_FALSE(moveTo(*data, gapPoint(2)));
        EXPECT_EQ(view()->shownGap(), -1);
        EXPECT_FALSE(drop(*data, gapPoint(2)));
    }
    EXPECT_EQ(itemsOf(), abcde);
    EXPECT_EQ(selection(), 1);
    EXPECT_FALSE(form_->UndoItem->Enabled());
    otherWindow.reset(); // the widgets go with their window, the control after
}

// Text dropped from another program is copied in as items, a line each,
// where the line showed, as a paste adds them: one step, the last added
// selected, and one box for the lines refused.
struct TextDropCase {
    const char* name;
    QString text;
    int gap;
    Items after;
    int selectedAfter;
    bool box;
};

void PrintTo(const TextDropCase& row, std::ostream* out) { *out << row.name; }

class TextDropTest : public DragTest, public ::testing::WithParamInterface<TextDropCase> {};

TEST_P(TextDropTest, AddsItsLinesWhereTheLineShowed)
{
    const TextDropCase& c = GetParam();
    open(abcde, 0);
    QMimeData text;
    text.setText(c.text);
    ASSERT_TRUE(enter(text, gapPoint(c.gap)));
    EXPECT_EQ(view()->shownGap(), c.gap);

    bool copied = false;
    const SeenDialog seen = act(
        form_->Window(),
        [&] {
            QDropEvent event(gapPoint(c.gap), Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(view()->viewport(), &event);
            copied = event.isAccepted() && event.dropAction() == Qt::CopyAction;
        },
        edittest::enter());

    EXPECT_TRUE(copied) << "the drop must copy, never move the text out of its program";
    EXPECT_EQ(seen.count, c.box ? 1 : 0);
    EXPECT_EQ(view()->shownGap(), -1);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    if (c.after == abcde)
        return;
    EXPECT_EQ(form_->UndoItem->Caption(), "Undo Paste");
    form_->ListBox1->Undo();
    EXPECT_EQ(itemsOf(), abcde);
    form_->ListBox1->Redo();
    EXPECT_EQ(itemsOf(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Drops, TextDropTest,
    ::testing::Values(
        TextDropCase{"two_lines_between_two_items", "zeta\neta", 2, {"a", "b", "zeta", "eta", "c", "d", "e"}, 3,
                     false},
        TextDropCase{"above_the_first_item", "zeta", 0, {"zeta", "a", "b", "c", "d", "e"}, 0, false},
        TextDropCase{"below_the_last_item", "zeta\r\n", 5, {"a", "b", "c", "d", "e", "zeta"}, 5, false},
        TextDropCase{"an_item_already_in_the_list_is_refused", "c\nzeta", 1, {"a", "zeta", "b", "c", "d", "e"}, 1,
                     true},
        TextDropCase{"only_refused_lines_change_nothing", "c\n\nd", 1, abcde, 0, true}),
    rowName<TextDropCase>);

// A drag offers other programs the item's whole text, as the screen shows
// it: more than its row shows of a long item.
TEST_F(DragTest, OffersTheItemsWholeTextToOtherPrograms)
{
    const String longItem = String(4999, 'x') + "y";
    open({"alpha", "caf\xE9", longItem}, 0);
    const std::vector<QString> texts = {"alpha", QString::fromUtf8("caf\xC3\xA9"), QString::fromStdString(longItem)};
    for (int row = 0; row < 3; ++row) {
        const auto data = dragOf(row);
        EXPECT_TRUE(data->hasText());
        EXPECT_EQ(data->text(), texts[static_cast<std::size_t>(row)]);
    }
}

} // namespace
