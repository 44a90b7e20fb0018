// The undo history of a list, recorded from the list's own reports: each
// change taken back and done again, the index each gives to select, what a
// step holds, and the observer behind the history hearing every change.

#include "listbox/ListHistory.h"
#include "core/Strings.h"
#include "support/CountingObserver.h"
#include "support/ItemsOf.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <utility>
#include <vector>

namespace {

using Items = std::vector<String>;
using Kind = ListHistory::Kind;

struct StepCase {
    const char* name;
    Items before;
    std::function<void(TStrings&)> change;
    Items after;
    Kind kind;
    int index, to;      // the step as the history reports it
    int undoneSelects;  // what Undo returns
    int redoneSelects;  // what Redo returns
};

void PrintTo(const StepCase& row, std::ostream* out) { *out << row.name; }

class ListHistoryStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(ListHistoryStepTest, UndoPutsTheListBackAndRedoDoesTheChangeAgain)
{
    const StepCase& c = GetParam();
    TStrings items;
    AddItems(items, c.before);
    ListHistory history(items);
    EXPECT_FALSE(history.CanUndo());

    c.change(items);
    ASSERT_EQ(ItemsOf(items), c.after);
    ASSERT_TRUE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());
    const ListHistory::Step step = history.NextUndo();
    EXPECT_EQ(step.kind, c.kind);
    EXPECT_EQ(step.Index, c.index);
    EXPECT_EQ(step.To, c.to);

    EXPECT_EQ(history.Undo(), c.undoneSelects);
    EXPECT_EQ(ItemsOf(items), c.before);
    EXPECT_FALSE(history.CanUndo());
    ASSERT_TRUE(history.CanRedo());
    EXPECT_EQ(history.NextRedo().kind, c.kind);

    EXPECT_EQ(history.Redo(), c.redoneSelects);
    EXPECT_EQ(ItemsOf(items), c.after);
    EXPECT_TRUE(history.CanUndo());
    EXPECT_FALSE(history.CanRedo());

    // Taking it back and doing it again are no steps of their own.
    EXPECT_EQ(history.Undo(), c.undoneSelects);
    EXPECT_EQ(ItemsOf(items), c.before);
    EXPECT_FALSE(history.CanUndo());
}

const Items abcd = {"a", "b", "c", "d"};

INSTANTIATE_TEST_SUITE_P(
    Changes, ListHistoryStepTest,
    testing::Values(
        StepCase{"an_added_item_goes_out_and_the_new_last_is_selected", abcd, [](TStrings& s) { s.Add("e"); },
                 {"a", "b", "c", "d", "e"}, Kind::Insert, 4, 4, 3, 4},
        StepCase{"the_only_item_added_leaves_nothing_to_select", {}, [](TStrings& s) { s.Add("a"); }, {"a"},
                 Kind::Insert, 0, 0, -1, 0},
        StepCase{"a_deleted_first_item_comes_back_first", abcd, [](TStrings& s) { s.Delete(0); },
                 {"b", "c", "d"}, Kind::Remove, 0, 0, 0, 0},
        StepCase{"a_deleted_middle_item_comes_back_in_its_place", abcd, [](TStrings& s) { s.Delete(2); },
                 {"a", "b", "d"}, Kind::Remove, 2, 2, 2, 2},
        StepCase{"a_deleted_last_item_comes_back_last", abcd, [](TStrings& s) { s.Delete(3); }, {"a", "b", "c"},
                 Kind::Remove, 3, 3, 3, 2},
        StepCase{"a_deleted_empty_item_comes_back_empty", {"a", "", "c"}, [](TStrings& s) { s.Delete(1); },
                 {"a", "c"}, Kind::Remove, 1, 1, 1, 1},
        StepCase{"an_edited_item_gets_its_text_back", abcd, [](TStrings& s) { s.SetStrings(1, "B"); },
                 {"a", "B", "c", "d"}, Kind::Change, 1, 1, 1, 1},
        StepCase{"an_item_moved_up_goes_back_down", abcd, [](TStrings& s) { s.Move(2, 1); },
                 {"a", "c", "b", "d"}, Kind::Move, 2, 1, 2, 1},
        StepCase{"an_item_moved_to_the_top_goes_back", abcd, [](TStrings& s) { s.Move(3, 0); },
                 {"d", "a", "b", "c"}, Kind::Move, 3, 0, 3, 0},
        StepCase{"an_item_moved_to_the_bottom_goes_back", abcd, [](TStrings& s) { s.Move(0, 3); },
                 {"b", "c", "d", "a"}, Kind::Move, 0, 3, 0, 3},
        StepCase{"one_of_equal_items_goes_back_by_its_place", {"x", "y", "x"}, [](TStrings& s) { s.Delete(2); },
                 {"x", "y"}, Kind::Remove, 2, 2, 2, 1}),
    [](const auto& info) { return String(info.param.name); });

// A run of changes taken back one by one in the opposite order, then done
// again in their own.
TEST(ListHistoryTest, StepsAreTakenBackLastFirstAndDoneAgainInOrder)
{
    TStrings items;
    AddItems(items, {"a", "b", "c"});
    ListHistory history(items);
    std::vector<Items> states = {ItemsOf(items)};
    const std::vector<std::function<void()>> changes = {
        [&] { items.Add("d"); },          [&] { items.Move(3, 0); }, [&] { items.SetStrings(2, "B"); },
        [&] { items.Delete(1); },         [&] { items.Move(0, 2); }, [&] { items.SetStrings(0, ""); },
    };
    for (const auto& change : changes) {
        change();
        states.push_back(ItemsOf(items));
    }
    for (std::size_t i = states.size() - 1; i > 0; --i) {
        history.Undo();
        EXPECT_EQ(ItemsOf(items), states[i - 1]) << "after undoing change " << i;
    }
    EXPECT_FALSE(history.CanUndo());
    EXPECT_EQ(history.Undo(), -1);
    for (std::size_t i = 1; i < states.size(); ++i) {
        history.Redo();
        EXPECT_EQ(ItemsOf(items), states[i]) << "after redoing change " << i;
    }
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.Redo(), -1);
}

TEST(ListHistoryTest, AChangeAfterAnUndoDropsWhatRedoWouldDo)
{
    TStrings items;
    AddItems(items, {"a", "b"});
    ListHistory history(items);
    items.Delete(0);
    history.Undo();
    ASSERT_TRUE(history.CanRedo());

    items.Add("c");
    EXPECT_FALSE(history.CanRedo());
    history.Undo();
    EXPECT_EQ(ItemsOf(items), (Items{"a", "b"}));
    EXPECT_FALSE(history.CanUndo());
}

TEST(ListHistoryTest, AResetEmptiesTheHistory)
{
    const std::vector<std::function<void(TStrings&)>> resets = {
        [](TStrings& s) { s.Clear(); },
        [](TStrings& s) {
            TStrings other;
            other.Add("x");
            s.Assign(other);
        },
        [](TStrings& s) {
            const TStringsUpdate batch(s);
            s.Add("y");
        },
    };
    for (std::size_t i = 0; i < resets.size(); ++i) {
        TStrings items;
        AddItems(items, {"a", "b"});
        ListHistory history(items);
        items.Delete(0);
        history.Undo();
        items.Move(0, 1);
        resets[i](items);
        EXPECT_FALSE(history.CanUndo()) << "reset " << i;
        EXPECT_FALSE(history.CanRedo()) << "reset " << i;
        EXPECT_EQ(history.HeldBytes(), 0u) << "reset " << i;
    }
}

// A step holds the one text that is out of the list, never the list: on a
// list of many items, a move holds no text, a delete the deleted item's
// bytes, an edit the other text, an added item its text once undone.
TEST(ListHistoryTest, AStepHoldsOnlyTheTextItGivesBack)
{
    TStrings items;
    for (int i = 0; i < 100'000; ++i)
        items.Add("item " + std::to_string(i));
    ListHistory history(items);

    items.Move(0, 99'999);
    EXPECT_EQ(history.HeldBytes(), 0u);
    items.Delete(500);
    EXPECT_EQ(history.NextUndo().Bytes, String("item 501").size());
    EXPECT_EQ(history.HeldBytes(), String("item 501").size());
    items.SetStrings(0, String(1000, 'x'));
    EXPECT_EQ(history.HeldBytes(), String("item 501").size() + String("item 1").size());
    history.Undo(); // the edit: the step now holds the text taken out
    EXPECT_EQ(history.HeldBytes(), String("item 501").size() + 1000);
    history.Undo(); // the delete: the item is the list's again
    EXPECT_EQ(history.HeldBytes(), 1000u);

    items.Add(String(300, 'y'));
    EXPECT_EQ(history.HeldBytes(), 0u) << "the change dropped the redo steps";
    history.Undo();
    EXPECT_EQ(history.HeldBytes(), 300u);
}

// The history stands in front of the list's observer: that observer hears
// every change, those of Undo and Redo too, and has the list to itself
// again once the history goes.
TEST(ListHistoryTest, TheObserverBehindHearsEveryChange)
{
    TStrings items;
    CountingObserver view;
    items.SetObserver(&view);
    AddItems(items, {"a", "b", "c"});
    {
        ListHistory history(items);
        EXPECT_NE(items.Observer(), &view);
        view = CountingObserver();
        items.Delete(0);
        EXPECT_EQ(view.others, 1);
        history.Undo(); // put back at the end, then moved to its place
        EXPECT_EQ(view.others, 3);
        history.Redo();
        EXPECT_EQ(view.others, 4);
        items.Clear();
        EXPECT_EQ(view.resets, 1);
        EXPECT_EQ(view.openResets, 0);
    }
    EXPECT_EQ(items.Observer(), &view);
}

// An edit that fails once the list has announced it (memory running out
// as the item is replaced) leaves no step: a step that then waits to be
// done again is done as it was, and the history is whole afterwards.
TEST(ListHistoryTest, AnEditThatFailsLeavesNoStep)
{
    // Stands behind the history and fails the next change it hears of,
    // at the place where the list would run out of memory.
    struct FailingObserver : CountingObserver {
        bool failNextChange = false;
        void BeforeChange(int) override
        {
            if (std::exchange(failNextChange, false))
                throw std::bad_alloc();
        }
    };
    const std::vector<std::pair<const char*, std::function<void(TStrings&)>>> toRedo = {
        {"an edit", [](TStrings& s) { s.SetStrings(0, "b"); }},
        {"a delete", [](TStrings& s) { s.Delete(0); }},
    };
    for (const auto& [name, change] : toRedo) {
        TStrings items;
        AddItems(items, {"a", "z"});
        FailingObserver behind;
        items.SetObserver(&behind);
        ListHistory history(items);
        change(items);
        const Items changed = ItemsOf(items);
        history.Undo();

        behind.failNextChange = true;
        EXPECT_THROW(items.SetStrings(1, "failed"), std::bad_alloc) << name;
        EXPECT_EQ(ItemsOf(items), (Items{"a", "z"})) << name;

        ASSERT_TRUE(history.CanRedo()) << name;
        history.Redo();
        EXPECT_EQ(ItemsOf(items), changed) << name;
        EXPECT_FALSE(history.CanRedo()) << name;
        history.Undo();
        EXPECT_EQ(ItemsOf(items), (Items{"a", "z"})) << name;
        EXPECT_FALSE(history.CanUndo()) << name;
    }
}

// Whoever takes the list's observer over (a view that goes first) takes
// the history off the list: it records nothing more, and its end leaves
// the list's observer alone.
TEST(ListHistoryTest, AnObserverSetAfterwardsSilencesTheHistory)
{
    TStrings items;
    AddItems(items, {"a", "b"});
    CountingObserver other;
    {
        ListHistory history(items);
        items.SetObserver(&other);
        items.Delete(0);
        EXPECT_FALSE(history.CanUndo());
    }
    EXPECT_EQ(items.Observer(), &other);
}

} // namespace
