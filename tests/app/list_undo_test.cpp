// Undo and redo of the list's changes: each command taken back with Ctrl+Z
// and done again with Ctrl+Shift+Z and Ctrl+Y, the item selected and shown
// after each, what the menu's entries say, and what makes no step.

#include "EditCommandsTest.h"

using namespace edittest;

namespace {

using UndoTest = EditCommandsTest;

struct UndoCase {
    const char* name;
    Command command;
    Items before;
    int selected;
    Answer answer;
    Items after;
    const char* step; // what the menu's Undo and Redo name
    int undoneSelects;
    int redoneSelects;
};

void PrintTo(const UndoCase& row, std::ostream* out) { *out << row.name; }

class UndoCommandTest : public UndoTest, public ::testing::WithParamInterface<UndoCase> {};

TEST_P(UndoCommandTest, TakesTheChangeBackAndDoesItAgain)
{
    const UndoCase& c = GetParam();
    open(c.before, c.selected);
    run(c.command, c.answer);
    ASSERT_EQ(itemsOf(), c.after);
    EXPECT_EQ(form_->UndoItem->Caption(), String("Undo ") + c.step);
    EXPECT_TRUE(form_->UndoItem->Enabled());
    EXPECT_FALSE(form_->RedoItem->Enabled());

    undo();
    EXPECT_EQ(itemsOf(), c.before);
    EXPECT_EQ(selection(), c.undoneSelects);
    EXPECT_EQ(form_->UndoItem->Caption(), "Undo");
    EXPECT_FALSE(form_->UndoItem->Enabled());
    EXPECT_EQ(form_->RedoItem->Caption(), String("Redo ") + c.step);
    EXPECT_TRUE(form_->RedoItem->Enabled());

    redo();
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.redoneSelects);
    EXPECT_FALSE(form_->RedoItem->Enabled());

    undo();
    EXPECT_EQ(itemsOf(), c.before);
    keyInList(Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.redoneSelects);
    expectCommandAftermath();
}

INSTANTIATE_TEST_SUITE_P(
    Commands, UndoCommandTest,
    ::testing::Values(
        // The added item goes; the new last item is selected in its stead.
        UndoCase{"new", Command::New, abc, 1, typeAndEnter("delta"), {"alpha", "beta", "gamma", "delta"}, "New", 2, 3},
        UndoCase{"new_on_an_empty_list", Command::New, {}, -1, typeAndEnter("alpha"), {"alpha"}, "New", -1, 0},
        UndoCase{"edit", Command::Edit, abc, 1, typeAndEnter(" delta "), {"alpha", "delta", "gamma"}, "Edit", 1, 1},
        UndoCase{"delete_of_a_middle_item", Command::Delete, abc, 1, enter(), {"alpha", "gamma"}, "Delete", 1, 1},
        UndoCase{"delete_of_the_last_item", Command::Delete, abc, 2, enter(), {"alpha", "beta"}, "Delete", 2, 1},
        UndoCase{"delete_of_the_only_item", Command::Delete, {"alpha"}, 0, enter(), {}, "Delete", 0, -1},
        UndoCase{"delete_of_one_of_equal_items", Command::Delete, {"x", "y", "x"}, 0, enter(), {"y", "x"},
                 "Delete", 0, 0},
        UndoCase{"up", Command::Up, abc, 2, nullptr, {"alpha", "gamma", "beta"}, "Move Up", 2, 1},
        UndoCase{"down", Command::Down, abc, 0, nullptr, {"beta", "alpha", "gamma"}, "Move Down", 0, 1},
        UndoCase{"move_to_top", Command::Top, abc, 2, nullptr, {"gamma", "alpha", "beta"}, "Move to Top", 2, 0},
        UndoCase{"move_to_bottom", Command::Bottom, abc, 0, nullptr, {"beta", "gamma", "alpha"}, "Move to Bottom",
                 0, 2},
        // A step is named by what it did: one place up is a Move Up.
        UndoCase{"move_to_top_by_one_place", Command::Top, abc, 1, nullptr, {"beta", "alpha", "gamma"}, "Move Up",
                 1, 0}),
    rowName<UndoCase>);

// The item that an undo or a redo changes is selected and scrolled into
// view, wherever the list was scrolled to meanwhile.
TEST_F(UndoTest, TheChangedItemIsSelectedAndShown)
{
    open(longList({}, 200), 150);
    pressDelete(enter());
    scrollBar()->setValue(0);
    undo();
    EXPECT_EQ(selection(), 150);
    EXPECT_TRUE(rowInView(150));
    EXPECT_EQ(form_->ListBox1->Items->Strings(150), "item 150");

    scrollBar()->setValue(0);
    redo();
    EXPECT_EQ(selection(), 150);
    EXPECT_TRUE(rowInView(150));
    EXPECT_EQ(form_->ListBox1->Items->Strings(150), "item 151");
}

// Steps are taken back from the last, then done again in their order.
TEST_F(UndoTest, StepsGoBackOneByOneAndForwardAgain)
{
    open(abc, 0);
    run(Command::Down, nullptr);
    run(Command::Edit, typeAndEnter("delta"));
    run(Command::New, typeAndEnter("omega"));
    run(Command::Delete, enter());
    const Items last = itemsOf();
    const std::vector<Items> back = {{"beta", "delta", "gamma", "omega"}, {"beta", "delta", "gamma"},
                                     {"beta", "alpha", "gamma"}, abc};
    for (const Items& expected : back) {
        undo();
        EXPECT_EQ(itemsOf(), expected);
    }
    EXPECT_FALSE(form_->UndoItem->Enabled());
    for (int i = 0; i < 4; ++i)
        redo();
    EXPECT_EQ(itemsOf(), last);
}

TEST_F(UndoTest, TheMenusUndoAndRedoNameTheStepAndRunIt)
{
    open(abc, 1);
    pressDelete(enter());
    rightClick(0);
    ASSERT_EQ(enabledEntries().front(), "Undo Delete");
    choose(form_->UndoItem, nullptr);
    EXPECT_EQ(itemsOf(), abc);
    EXPECT_EQ(selection(), 1);

    rightClick(-1);
    EXPECT_EQ(enabledEntries(),
              (std::vector<String>{"Redo Delete", "New", "Copy All Items", "Find", "Find Next", "Find Previous"}));
    choose(form_->RedoItem, nullptr);
    EXPECT_EQ(itemsOf(), (Items{"alpha", "gamma"}));
    EXPECT_EQ(selection(), 1);
    expectCommandAftermath();
}

// What changes nothing in the list makes no step: a refused or cancelled
// value, No, a move at the end of the list, and Update, which copies the
// list into the combo box; an undo leaves the combo box's copy alone.
TEST_F(UndoTest, WhatChangesNothingInTheListIsNoStep)
{
    open(abc, 0);
    pressNew(typeAndEnter("beta"));
    pressNew(escape());
    pressEdit(enter());
    pressEdit(typeAndEnter("a;b"));
    pressDelete(clickNo());
    pressUp();
    press(form_->UpdateButton->View(), nullptr);
    EXPECT_FALSE(form_->UndoItem->Enabled());
    EXPECT_EQ(itemsOf(), abc);

    pressDelete(enter());
    press(form_->UpdateButton->View(), nullptr);
    const QStringList copied = comboItems();
    EXPECT_EQ(copied, (QStringList{"beta", "gamma"}));
    undo();
    EXPECT_EQ(itemsOf(), abc);
    EXPECT_EQ(comboItems(), copied);
    EXPECT_FALSE(form_->UndoItem->Enabled());
}

// What is saved at the end is the list as the last undo or redo left it.
TEST_F(UndoTest, TheListAsUndoLeftItIsSaved)
{
    open(abc, 0);
    run(Command::Bottom, nullptr);
    pressDelete(enter());
    undo();
    destroyAsTheRunEnds();
    EXPECT_EQ(testfiles::SettingsFile::Read(), testfiles::SettingsFile::Text("beta;gamma;alpha"));
}

} // namespace
