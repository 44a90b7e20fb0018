// Up, Down and Delete: the items and the selection they leave, the focus,
// and the confirmation that Delete asks for.

#include "EditCommandsTest.h"

using namespace edittest;

namespace {

enum class Command { Up, Down, Delete };

struct ReorderCase {
    const char* name;
    Command command;
    Items before;
    int selected;
    Answer answer; // Delete's answer; nullptr where no dialog may open
    Items after;
    int selectedAfter;
};

void PrintTo(const ReorderCase& row, std::ostream* out) { *out << row.name; }

class ReorderTest : public EditCommandsTest, public ::testing::WithParamInterface<ReorderCase> {};

TEST_P(ReorderTest, LeavesTheItemsAndTheSelection)
{
    const ReorderCase& c = GetParam();
    open(c.before, c.selected);

    SeenDialog seen;
    switch (c.command) {
    case Command::Up: seen = pressUp(); break;
    case Command::Down: seen = pressDown(); break;
    case Command::Delete: seen = pressDelete(c.answer); break;
    }

    EXPECT_EQ(seen.count, c.answer ? 1 : 0);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    expectCommandAftermath();
}

const Items abc = {"alpha", "beta", "gamma"};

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

// --------------------------------------------------- the confirmation

struct ConfirmCase {
    const char* name;
    String item;
    QString text;
};

void PrintTo(const ConfirmCase& row, std::ostream* out) { *out << row.name; }

class ConfirmationTest : public EditCommandsTest, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(ConfirmationTest, AsksYesOrNoWithTheItemOnItsSecondLine)
{
    const ConfirmCase& c = GetParam();
    open({"first", c.item}, 1);
    const SeenDialog seen = pressDelete(escape());

    ASSERT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.box);
    EXPECT_EQ(seen.text, c.text);
    EXPECT_EQ(seen.icon, QMessageBox::Question);
    EXPECT_EQ(seen.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(seen.buttonCount, 2);
    EXPECT_EQ(seen.defaultButton, QMessageBox::Yes);
    // The item's text is shown as it is, never read as markup.
    EXPECT_EQ(seen.labelFormat, Qt::PlainText);
    EXPECT_EQ(seen.labelText, c.text);
    expectOwnedByWindow(seen);
    expectCommandAftermath();
}

INSTANTIATE_TEST_SUITE_P(
    Shown, ConfirmationTest,
    ::testing::Values(ConfirmCase{"a_plain_item", "alpha", "Delete\nalpha ?"},
                      ConfirmCase{"an_empty_item", "", "Delete\n ?"},
                      ConfirmCase{"an_item_that_looks_like_markup", "<b>x</b>", "Delete\n<b>x</b> ?"},
                      ConfirmCase{"an_item_with_an_ampersand", "R&D", "Delete\nR&D ?"},
                      ConfirmCase{"a_windows_1252_item", "caf\xE9", QString::fromUtf8("Delete\ncaf\xC3\xA9 ?")}),
    rowName<ConfirmCase>);

} // namespace
