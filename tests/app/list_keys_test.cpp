// The usual keys of a list, and a double-click on an item, run the
// commands of the buttons in the list box, and Alt with the arrows, Home
// and End moves the selected item: the dialog each opens, the items and
// the selection it leaves, and the focus on the list box. A key whose
// command does not apply does nothing. Typing a letter selects the next
// item that starts with it, and Ctrl+C copies the selected item's text.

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

// A press of the key as a key held down repeats it, on the way a key
// takes: first to the keys of the commands, then to the list.
Input repeatedKey(Qt::Key pressed, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [pressed, modifiers](QListView* view) {
        if (qt_sendShortcutOverrideEvent(view, 0, pressed, modifiers, QString(), true))
            return;
        QKeyEvent press(QEvent::KeyPress, pressed, modifiers, QString(), true);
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
    open(abc, c.selected);
    view()->setFocus(); // as the Tab key brings it

    const SeenDialog seen = act(form_->Window(), [&] { c.input(view()); }, c.answer);

    expectDialog(seen, c.dialog);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    expectCommandAftermath();
}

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
                {"alpha", "beta", "delta"}, 2},
        KeyCase{"alt_up_moves_the_item_up", keyIn(Qt::Key_Up, Qt::AltModifier), 2, nullptr, nullptr,
                {"alpha", "gamma", "beta"}, 1},
        KeyCase{"alt_down_moves_the_item_down", keyIn(Qt::Key_Down, Qt::AltModifier), 0, nullptr, nullptr,
                {"beta", "alpha", "gamma"}, 1},
        KeyCase{"alt_home_moves_the_item_to_the_top", keyIn(Qt::Key_Home, Qt::AltModifier), 2, nullptr, nullptr,
                {"gamma", "alpha", "beta"}, 0},
        KeyCase{"alt_end_moves_the_item_to_the_bottom", keyIn(Qt::Key_End, Qt::AltModifier), 0, nullptr, nullptr,
                {"beta", "gamma", "alpha"}, 2},
        KeyCase{"alt_up_on_the_keypad_moves_the_item_up", keyIn(Qt::Key_Up, Qt::AltModifier | Qt::KeypadModifier),
                1, nullptr, nullptr, {"beta", "alpha", "gamma"}, 0}),
    rowName<KeyCase>);

INSTANTIATE_TEST_SUITE_P(
    Ignored, ListKeysTest,
    ::testing::Values(
        KeyCase{"shift_delete", keyIn(Qt::Key_Delete, Qt::ShiftModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"ctrl_insert", keyIn(Qt::Key_Insert, Qt::ControlModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"alt_return", keyIn(Qt::Key_Return, Qt::AltModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"the_repeats_of_a_held_delete_key", repeatedKey(Qt::Key_Delete), 1, nullptr, nullptr, abc, 1},
        KeyCase{"the_repeats_of_a_held_alt_down", repeatedKey(Qt::Key_Down, Qt::AltModifier), 1, nullptr, nullptr,
                abc, 1},
        // A command that does not apply: its key does not move the
        // selection either, as the key without Alt would.
        KeyCase{"alt_down_with_nothing_selected", keyIn(Qt::Key_Down, Qt::AltModifier), -1, nullptr, nullptr, abc,
                -1},
        KeyCase{"alt_end_with_nothing_selected", keyIn(Qt::Key_End, Qt::AltModifier), -1, nullptr, nullptr, abc,
                -1},
        KeyCase{"alt_end_on_the_last_item", keyIn(Qt::Key_End, Qt::AltModifier), 2, nullptr, nullptr, abc, 2},
        KeyCase{"alt_home_on_the_first_item", keyIn(Qt::Key_Home, Qt::AltModifier), 0, nullptr, nullptr, abc, 0},
        KeyCase{"ctrl_z_with_nothing_to_undo", keyIn(Qt::Key_Z, Qt::ControlModifier), 1, nullptr, nullptr, abc, 1},
        KeyCase{"enter_with_nothing_selected", keyIn(Qt::Key_Return), -1, nullptr, nullptr, abc, -1},
        // The click itself clears the selection, as any click there does.
        KeyCase{"a_double_click_below_the_items", doubleClickBelowTheItems(), 1, nullptr, nullptr, abc, -1}),
    rowName<KeyCase>);

// ------------------------------------------------------ what Qt's list does

struct SearchCase {
    const char* name;
    int selected;
    QStringList typed; // searches, each typed quickly, with a pause between
    int selectedAfter;
};

void PrintTo(const SearchCase& row, std::ostream* out) { *out << row.name; }

class LetterSearchTest : public EditCommandsTest, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(LetterSearchTest, SelectsTheNextItemThatStartsWithIt)
{
    const SearchCase& c = GetParam();
    // Past Baker: an item in UTF-8 and one in Windows-1252 whose first
    // character lies past ASCII, and one that a sign typed folds to.
    const Items items = {"alpha", "beta", "gamma", "bravo", "Baker", "\xc3\xa9lan", "\xc9" "cole", "kilo"};
    open(items, c.selected);
    view()->setFocus();

    for (const QString& search : c.typed) {
        if (&search != &c.typed.front())
            QTest::qWait(QApplication::keyboardInputInterval() + 50);
        // A key for each character, with its text: keyClicks knows the
        // keys of ASCII only.
        for (const QChar typed : search)
            QTest::sendKeyEvent(QTest::Click, view(), Qt::Key_unknown, QString(typed), Qt::NoModifier);
    }

    EXPECT_EQ(selection(), c.selectedAfter);
    EXPECT_EQ(itemsOf(), items);
}

INSTANTIATE_TEST_SUITE_P(
    Letters, LetterSearchTest,
    ::testing::Values(SearchCase{"a_letter_selects_the_next_item_with_it", 0, {"g"}, 2},
                      SearchCase{"the_letter_again_goes_on_to_the_next_one", 0, {"b", "b"}, 3},
                      SearchCase{"letter_case_does_not_count", 3, {"b"}, 4},
                      SearchCase{"past_the_last_it_starts_again_at_the_top", 4, {"a"}, 0},
                      SearchCase{"letters_typed_quickly_are_one_search", 0, {"br"}, 3},
                      SearchCase{"a_letter_no_item_starts_with_keeps_the_selection", 1, {"z"}, 1},
                      SearchCase{"a_letter_past_ascii_finds_its_item", 0, {QStringLiteral("\u00e9")}, 5},
                      SearchCase{"its_capital_finds_an_item_in_windows_1252", 5, {QStringLiteral("\u00c9")}, 6},
                      SearchCase{"a_sign_that_folds_to_a_letter_finds_it", 0, {QStringLiteral("\u212a")}, 7},
                      SearchCase{"a_longer_search_goes_past_a_first_letter_match", 1, {"ba"}, 4}),
    rowName<SearchCase>);

struct CopyCase {
    const char* name;
    String item;
    QString copied;
};

void PrintTo(const CopyCase& row, std::ostream* out) { *out << row.name; }

class CopyTest : public EditCommandsTest, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(CopyTest, CtrlCCopiesTheSelectedItemsWholeText)
{
    const CopyCase& c = GetParam();
    open({"first", c.item, "last"}, 1);
    view()->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("before"));

    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);

    EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    EXPECT_EQ(selection(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Items, CopyTest,
    ::testing::Values(CopyCase{"a_plain_item", "beta", "beta"},
                      CopyCase{"a_windows_1252_item", "caf\xE9", QString::fromUtf8("caf\xC3\xA9")},
                      // Longer than a row shows of it.
                      CopyCase{"an_item_of_5000_characters", String(4999, 'x') + "y", QString(4999, 'x') + "y"}),
    rowName<CopyCase>);

TEST_F(EditCommandsTest, CtrlCWithNothingSelectedCopiesNothing)
{
    open({"alpha", "beta"}, -1);
    view()->setFocus();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(view(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
}

} // namespace
