// The usual keys of a list, and a double-click on an item, run the
// commands of the buttons in the list box: the dialog each opens, the items
// and the selection it leaves, and the focus on the list box.

#include "EditCommandsTest.h"

#include <QKeyEvent>

using namespace edittest;

namespace {

// What the user does to the list view.
using Input = std::function<void(QListView* view)>;

Input keyIn(Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [pressed, modifiers](QListView* view) { QTest::keyClick(view, pressed, modifiers); };
}

// A press of the key as a key held down repeats it.
Input repeatedKey(Qt::Key pressed)
{
    return [pressed](QListView* view) {
        QKeyEvent press(QEvent::KeyPress, pressed, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(view, &press);
    };
}

// A double-click as the window system delivers it: a click, then a press
// that it reports as the double-click, and the release.
void doubleClick(QListView* view, QPoint at)
{
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

Input doubleClickAt(int row)
{
    return [row](QListView* view) { doubleClick(view, view->visualRect(view->model()->index(row, 0)).center()); };
}

Input doubleClickBelowTheItems()
{
    return [](QListView* view) { doubleClick(view, view->viewport()->rect().bottomLeft() + QPoint(20, -5)); };
}

struct KeyCase {
    const char* name;
    Input input;
    int selected;
    const char* dialog; // the input dialog's title, "" for the confirmation, nullptr for none
    Answer answer;
    Items after;
    int selectedAfter;
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

class ListKeysTest : public EditCommandsTest, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ListKeysTest, RunTheCommandOfTheirButton)
{
    const KeyCase& c = GetParam();
    open({"alpha", "beta", "gamma"}, c.selected);
    view()->setFocus(); // as the Tab key brings it

    const SeenDialog seen = act(form_->Window(), [&] { c.input(view()); }, c.answer);

    ASSERT_EQ(seen.count, c.dialog ? 1 : 0);
    if (c.dialog != nullptr) {
        EXPECT_EQ(seen.box, *c.dialog == '\0');
        EXPECT_EQ(seen.input ? seen.title : QString(), QString::fromUtf8(c.dialog));
    }
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    expectCommandAftermath();
}

const Items abc = {"alpha", "beta", "gamma"};

INSTANTIATE_TEST_SUITE_P(
    Keys, ListKeysTest,
    ::testing::Values(
        KeyCase{"delete_asks_and_yes_deletes", keyIn(Qt::Key_Delete), 1, "", enter(), {"alpha", "gamma"}, 1},
        KeyCase{"delete_answered_no_keeps_the_item", keyIn(Qt::Key_Delete), 1, "", clickNo(), abc, 1},
        KeyCase{"delete_with_nothing_selected_asks_nothing", keyIn(Qt::Key_Delete), -1, nullptr, nullptr, abc, -1},
        KeyCase{"f2_edits_the_selected_item", keyIn(Qt::Key_F2), 1, "Edit", typeAndEnter("delta"),
                {"alpha", "delta", "gamma"}, 1},
        KeyCase{"enter_edits_the_selected_item", keyIn(Qt::Key_Return), 2, "Edit", typeAndEnter("delta"),
                {"alpha", "beta", "delta"}, 2},
        KeyCase{"enter_on_the_keypad_edits_the_selected_item", keyIn(Qt::Key_Enter, Qt::KeypadModifier), 0, "Edit",
                typeAndEnter("delta"), {"delta", "beta", "gamma"}, 0},
        KeyCase{"insert_adds_a_new_item", keyIn(Qt::Key_Insert), 1, "New", typeAndEnter("delta"),
                {"alpha", "beta", "gamma", "delta"}, 1},
        KeyCase{"insert_cancelled_adds_nothing", keyIn(Qt::Key_Insert), 1, "New", escape(), abc, 1},
        KeyCase{"a_double_click_on_an_item_edits_it", doubleClickAt(2), 0, "Edit", typeAndEnter("delta"),
                {"alpha", "beta", "delta"}, 2}),
    rowName<KeyCase>);

INSTANTIATE_TEST_SUITE_P(
    Ignored, ListKeysTest,
    ::testing::Values(
        KeyCase{"shift_delete", keyIn(Qt::Key_Delete, Qt::ShiftModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"ctrl_insert", keyIn(Qt::Key_Insert, Qt::ControlModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"alt_return", keyIn(Qt::Key_Return, Qt::AltModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"the_repeats_of_a_held_delete_key", repeatedKey(Qt::Key_Delete), 1, nullptr, nullptr, abc, 1},
        // The click itself clears the selection, as any click there does.
        KeyCase{"a_double_click_below_the_items", doubleClickBelowTheItems(), 1, nullptr, nullptr, abc, -1}),
    rowName<KeyCase>);

} // namespace
