// Up, Down and Delete: the items and the selection they leave, the focus,
// and the confirmation that Delete asks for.

#include "EditCommandsTest.h"

using namespace edittest;

namespace {

// One row for a single test body shared by the Up, Down and Delete tables. Indexes count from 0
// and -1 means nothing is selected. The whole list is given before and after, so an item lost,
// doubled or put in the wrong place fails the row, not only a wrong selection.
struct ReorderCase {
    const char* name;
    Command command;
    Items before;
    int selected;
    Answer answer; // Delete's answer; nullptr where no dialog may open
    Items after;
    int selectedAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// row type. Without it a failing row would be printed as raw bytes.
void PrintTo(const ReorderCase& row, std::ostream* out) { *out << row.name; }

class ReorderTest : public EditCommandsTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTest, LeavesTheItemsAndTheSelection)
{
    const ReorderCase& c = GetParam();
    open(c.before, c.selected);

    const SeenDialog seen = run(c.command, c.answer);

    // The row's answer doubles as the expected dialog count: a row with nullptr demands that no
    // dialog opened, any other row exactly one.
    EXPECT_EQ(seen.count, c.answer ? 1 : 0);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    expectCommandAftermath();
}

// A move swaps the item with its neighbour and the selection goes along, 2 to 1 in the first row;
// at index 0 or -1 nothing changes. In the row with equal items, a search by text would find the
// "x" at index 0 and move nothing, so the expected {"x", "x", "y"} shows that the index decides.
INSTANTIATE_TEST_SUITE_P(
    Up, ReorderTest,
    ::testing::Values(
        ReorderCase{"up_moves_the_last_item_and_the_selection_follows", Command::Up, abc, 2, nullptr,
                    {"alpha", "gamma", "beta"}, 1},
        ReorderCase{"up_again_moves_it_to_the_top", Command::Up, {"alpha", "gamma", "beta"}, 1, nullptr,
                    {"gamma", "alpha", "beta"}, 0},
        ReorderCase{"up_on_the_first_item_moves_nothing_and_keeps_it_selected", Command::Up,
                    {"gamma", "alpha", "beta"}, 0, nullptr, {"gamma", "alpha", "beta"}, 0},
        ReorderCase{"up_on_the_only_item_keeps_it_selected", Command::Up, {"alpha"}, 0, nullptr, {"alpha"}, 0},
        ReorderCase{"up_with_nothing_selected_only_focuses", Command::Up, abc, -1, nullptr, abc, -1},
        ReorderCase{"up_on_an_empty_list_only_focuses", Command::Up, {}, -1, nullptr, {}, -1},
        ReorderCase{"up_moves_one_of_two_equal_items_by_its_place", Command::Up, {"x", "y", "x"}, 2, nullptr,
                    {"x", "x", "y"}, 1}),
    rowName<ReorderCase>);

// The mirror of the Up table: the selected index grows by one with the item, and the last index is
// the one that stays put.
INSTANTIATE_TEST_SUITE_P(
    Down, ReorderTest,
    ::testing::Values(
        ReorderCase{"down_moves_the_first_item_and_the_selection_follows", Command::Down, abc, 0, nullptr,
                    {"beta", "alpha", "gamma"}, 1},
        ReorderCase{"down_moves_the_middle_item_to_the_bottom", Command::Down, abc, 1, nullptr,
                    {"alpha", "gamma", "beta"}, 2},
        ReorderCase{"down_on_the_last_item_moves_nothing_and_keeps_it_selected", Command::Down, abc, 2, nullptr,
                    abc, 2},
        ReorderCase{"down_on_the_only_item_keeps_it_selected", Command::Down, {"alpha"}, 0, nullptr, {"alpha"}, 0},
        ReorderCase{"down_with_nothing_selected_only_focuses", Command::Down, abc, -1, nullptr, abc, -1},
        ReorderCase{"down_on_an_empty_list_only_focuses", Command::Down, {}, -1, nullptr, {}, -1}),
    rowName<ReorderCase>);

// After Yes the selection is the smaller of the old index and the new last index. Deleting index 2
// of three items gives min(2, 1) = 1, index 1 gives min(1, 1) = 1, and the only item gives min(0,
// -1) = -1. With {"x", "y", "x"} a deletion by text would leave {"y", "x"} instead of {"x", "y"}.
// Each way of saying No must leave both list and index untouched.
INSTANTIATE_TEST_SUITE_P(
    Delete, ReorderTest,
    ::testing::Values(
        ReorderCase{"yes_on_the_first_item_selects_the_one_that_followed", Command::Delete, abc, 0, enter(),
                    {"beta", "gamma"}, 0},
        ReorderCase{"yes_on_a_middle_item_selects_the_one_that_followed", Command::Delete, abc, 1, enter(),
                    {"alpha", "gamma"}, 1},
        ReorderCase{"yes_on_the_last_item_selects_the_new_last_item", Command::Delete, abc, 2, enter(),
                    {"alpha", "beta"}, 1},
        ReorderCase{"yes_on_the_only_item_leaves_an_empty_list_and_no_selection", Command::Delete, {"alpha"}, 0,
                    enter(), {}, -1},
        ReorderCase{"yes_deletes_the_selected_one_of_equal_items", Command::Delete, {"x", "y", "x"}, 2, enter(),
                    {"x", "y"}, 1},
        ReorderCase{"yes_on_an_empty_item_deletes_it", Command::Delete, {"", "x"}, 0, enter(), {"x"}, 0},
        ReorderCase{"the_y_key_answers_yes", Command::Delete, abc, 1, key(Qt::Key_Y), {"alpha", "gamma"}, 1},
        ReorderCase{"the_yes_button_clicked_answers_yes", Command::Delete, abc, 1, clickYes(),
                    {"alpha", "gamma"}, 1},
        ReorderCase{"no_keeps_the_list_and_the_selection", Command::Delete, abc, 1, clickNo(), abc, 1},
        ReorderCase{"no_on_the_last_item_keeps_it_selected", Command::Delete, abc, 2, clickNo(), abc, 2},
        ReorderCase{"the_n_key_answers_no", Command::Delete, abc, 1, key(Qt::Key_N), abc, 1},
        ReorderCase{"escape_answers_no", Command::Delete, abc, 1, escape(), abc, 1},
        ReorderCase{"closing_the_dialog_answers_no", Command::Delete, abc, 0, closeIt(), abc, 0},
        ReorderCase{"delete_with_nothing_selected_asks_nothing", Command::Delete, abc, -1, nullptr, abc, -1},
        ReorderCase{"delete_on_an_empty_list_asks_nothing", Command::Delete, {}, -1, nullptr, {}, -1}),
    rowName<ReorderCase>);

// ------------------------------------- the selection is brought into view

struct InViewCase {
    const char* name;
    Command command;
    // Has to lie outside the rows visible from scrollTo, or the test stops before it gives the
    // command.
    int selected;
    int scrollTo; // the top row the list is scrolled to before the press
    Answer answer;
    int selectedAfter;
};

void PrintTo(const InViewCase& row, std::ostream* out) { *out << row.name; }

class SelectionInViewTest : public EditCommandsTest, public ::testing::WithParamInterface<InViewCase> {};

// The list is scrolled away from the selected item first, as with the
// wheel; setting the selection brings the item back into view.
TEST_P(SelectionInViewTest, ShowsTheSelectedItem)
{
    const InViewCase& c = GetParam();
    open(longList({}, 200), c.selected);
    // Scrolling comes after the selection is made, since selecting would bring the item back into
    // view and undo it.
    scrollBar()->setValue(c.scrollTo);
    // Guards the test's premise: if the item were still visible, the final check could pass
    // without any scrolling by the command.
    ASSERT_FALSE(rowInView(c.selected));

    // The dialog count is left unchecked here, as the reorder rows cover it.
    run(c.command, c.answer);

    EXPECT_EQ(selection(), c.selectedAfter);
    EXPECT_TRUE(rowInView(c.selectedAfter));
    expectCommandAftermath();
}

// Row 100 is below the view when the top row is 0 and above it when the top row is 150, so
// scrolling is tried in both directions. The rows whose index stays the same matter too: a command
// that returned early because there was nothing to move would leave the item out of sight.
INSTANTIATE_TEST_SUITE_P(
    Commands, SelectionInViewTest,
    ::testing::Values(InViewCase{"up_with_the_item_below_the_view", Command::Up, 100, 0, nullptr, 99},
                      InViewCase{"up_with_the_item_above_the_view", Command::Up, 100, 150, nullptr, 99},
                      InViewCase{"up_on_the_first_item_scrolled_away", Command::Up, 0, 150, nullptr, 0},
                      InViewCase{"down_with_the_item_below_the_view", Command::Down, 100, 0, nullptr, 101},
                      InViewCase{"down_with_the_item_above_the_view", Command::Down, 100, 150, nullptr, 101},
                      InViewCase{"down_on_the_last_item_scrolled_away", Command::Down, 199, 0, nullptr, 199},
                      InViewCase{"delete_yes", Command::Delete, 100, 0, enter(), 100},
                      InViewCase{"delete_yes_on_the_last_item", Command::Delete, 199, 0, enter(), 198},
                      InViewCase{"delete_no", Command::Delete, 100, 150, clickNo(), 100}),
    rowName<InViewCase>);

// --------------------------------------------------- the confirmation

struct ConfirmCase {
    const char* name;
    // Held in the list's own byte encoding, while the expected text is Unicode, so a row also
    // checks the conversion between them.
    String item;
    QString text;
};

void PrintTo(const ConfirmCase& row, std::ostream* out) { *out << row.name; }

class ConfirmationTest : public EditCommandsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmationTest, AsksYesOrNoWithTheItemOnItsSecondLine)
{
    const ConfirmCase& c = GetParam();
    open({"first", c.item}, 1);
    // Escape declines, so the question is examined without changing the list.
    const SeenDialog seen = pressDelete(escape());

    // Stops here if no dialog came, because the details below would then describe nothing.
    ASSERT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.box);
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    // Counted apart from the standard set, so that an extra button outside that set would be
    // noticed.
    EXPECT_EQ(seen.buttonCount, 2);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Yes);
    // The item's text is shown as it is, never read as markup.
    EXPECT_EQ(seen.labelFormat, Qt::PlainText);
    EXPECT_EQ(seen.labelText, c.text);
    expectOwnedByWindow(seen);
    expectCommandAftermath();
}

// An empty item still leaves the space and question mark on the second line. In Windows-1252 the
// byte E9 is é, which is C3 A9 in UTF-8; taken as UTF-8, that lone byte would be invalid.
INSTANTIATE_TEST_SUITE_P(
    Shown, ConfirmationTest,
    ::testing::Values(ConfirmCase{"a_plain_item", "alpha", "Delete\nalpha ?"},
                      ConfirmCase{"an_empty_item", "", "Delete\n ?"},
                      ConfirmCase{"an_item_that_looks_like_markup", "<b>x</b>", "Delete\n<b>x</b> ?"},
                      ConfirmCase{"an_item_with_an_ampersand", "R&D", "Delete\nR&D ?"},
                      ConfirmCase{"a_windows_1252_item", "caf\xE9", QString::fromUtf8("Delete\ncaf\xC3\xA9 ?")}),
    rowName<ConfirmCase>);

// ------------------------------------------- the confirmation of a long item

struct LongItemCase {
    const char* name;
    String item;
    // Whether "…" must appear; false demands that the whole item fits by wrapping alone.
    bool shortened;
};

void PrintTo(const LongItemCase& row, std::ostream* out) { *out << row.name; }

class LongItemConfirmationTest : public EditCommandsTest, public ::testing::WithParamInterface<LongItemCase> {};

// The question and its answers stay; the item's text wraps within the box,
// which fits the screen, and what the screen cannot hold of it gives way to
// "…" in its middle. Yes still deletes the item.
TEST_P(LongItemConfirmationTest, FitsTheScreen)
{
    const LongItemCase& c = GetParam();
    open({"first", c.item}, 1);
    const SeenDialog seen = pressDelete(enter());

    ASSERT_EQ(seen.count, 1);
    // The lines the text wraps into aside.
    const QString unwrapped = QString(seen.text).remove(QLatin1Char('\n'));
    EXPECT_TRUE(seen.text.startsWith(QStringLiteral("Delete\n")));
    // With line breaks removed, the item follows "Delete" directly. Spaces are kept, so a wrap
    // that replaced a space by a break within these 20 characters would fail.
    EXPECT_TRUE(unwrapped.startsWith(QStringLiteral("Delete") + QString::fromStdString(c.item.substr(0, 20))));
    EXPECT_TRUE(unwrapped.endsWith(QString::fromStdString(c.item.substr(c.item.size() - 20)) + " ?"));
    EXPECT_EQ(seen.text.contains(QStringLiteral("\u2026")), c.shortened);
    // Bounds the text handed to the box; the million-character item passes only if it is really
    // cut.
    EXPECT_LT(seen.text.size(), 20000);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(seen.available.contains(seen.frame)) << "the box does not fit the screen";
    // The full item is gone although the question may have shown only part of it.
    EXPECT_EQ(itemsOf(), Items{"first"});
    expectCommandAftermath();
}

// Repeats the piece past the wanted length, then cuts to exactly that length with a distinct tail,
// so that the end of the text can be told from its middle. For 1000000 and "abc" the loop stops at
// 1000002 characters, 999997 are kept and "END" completes the million. The length must be at least
// 3 and the piece not empty, or the subtraction wraps round or the loop never ends.
String longItem(std::size_t length, const char* piece)
{
    String item;
    while (item.size() < length)
        item += piece;
    return item.substr(0, length - 3) + "END";
}

// The single word has no spaces, so it can wrap only inside the word.
INSTANTIATE_TEST_SUITE_P(
    Items, LongItemConfirmationTest,
    ::testing::Values(LongItemCase{"five_thousand_characters_of_one_word", longItem(5000, "x"), true},
                      LongItemCase{"five_hundred_characters_of_words", longItem(500, "word "), false},
                      LongItemCase{"a_million_characters", longItem(1000000, "abc"), true}),
    rowName<LongItemCase>);

} // namespace
