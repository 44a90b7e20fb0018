// The list's menu: where a right-click opens it and what it then selects,
// which entries apply there, the key each entry shows, and each entry
// running its command. The buttons stay enabled whatever the menu shows.

#include "EditCommandsTest.h"

using namespace edittest;

namespace {

using Entries = std::vector<String>;

// In menu order, since the tests compare whole vectors. Undo, Redo and Paste Items are absent
// because these tests open a fresh list, with no step to take back and no text on the clipboard.
const Entries allOnAnItem = {"New",         "Edit",      "Delete",    "Copy All Items", "Find",          "Find Next",
                             "Find Previous", "Move Up", "Move Down", "Move to Top",    "Move to Bottom"};

// One right-click: the list and its selected row before it, then the selected row and the enabled
// entries after it. A selected row of -1 means none.
struct OpenCase {
    const char* name;
    Items items;
    int selected;
    int clicked; // the row right-clicked, -1 below the items
    int selectedAfter;
    Entries enabled;
};

// googletest finds this overload by argument type and prints the case's name in a failure, where
// it would otherwise dump the struct's bytes.
void PrintTo(const OpenCase& row, std::ostream* out) { *out << row.name; }

class MenuOpenTest : public EditCommandsTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(MenuOpenTest, SelectsWhatWasClickedAndEnablesWhatApplies)
{
    const OpenCase& c = GetParam();
    open(c.items, c.selected);

    QMenu* menu = rightClick(c.clicked);

    EXPECT_EQ(selection(), c.selectedAfter);
    EXPECT_EQ(enabledEntries(), c.enabled);
    // Checked while the menu is still open, so even the empty list, whose menu enables New alone,
    // must leave these six buttons enabled.
    for (const TButton* button : {form_->UpButton, form_->DownButton, form_->NewButton, form_->EditButton,
                                  form_->DeleteButton, form_->UpdateButton})
        EXPECT_TRUE(button->View()->isEnabled());
    // Escape closes the menu without running an entry, so the items must be as opened, while the
    // selection stays where the right-click put it.
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(itemsOf(), c.items);
    EXPECT_EQ(selection(), c.selectedAfter);
}

// An item at an end loses the two moves towards that end, and an only item loses all four. A click
// below the items clears the selection (1 becomes -1), which drops Edit, Delete and the moves but
// keeps the entries that need no selected item.
INSTANTIATE_TEST_SUITE_P(
    Places, MenuOpenTest,
    ::testing::Values(
        OpenCase{"on_a_middle_item_that_was_not_selected", abc, 0, 1, 1, allOnAnItem},
        OpenCase{"on_the_first_item", abc, -1, 0, 0,
                 {"New", "Edit", "Delete", "Copy All Items", "Find", "Find Next", "Find Previous", "Move Down",
                  "Move to Bottom"}},
        OpenCase{"on_the_last_item", abc, 0, 2, 2,
                 {"New", "Edit", "Delete", "Copy All Items", "Find", "Find Next", "Find Previous", "Move Up",
                  "Move to Top"}},
        OpenCase{"on_the_only_item", {"alpha"}, 0, 0, 0,
                 {"New", "Edit", "Delete", "Copy All Items", "Find", "Find Next", "Find Previous"}},
        OpenCase{"below_the_items_selects_none", abc, 1, -1, -1,
                 {"New", "Copy All Items", "Find", "Find Next", "Find Previous"}},
        OpenCase{"on_an_empty_list", {}, -1, -1, -1, {"New"}}),
    rowName<OpenCase>);

// The Menu key and Shift+F10 open it for the selected item, below it,
// scrolled into view first.
class MenuKeyTest : public EditCommandsTest, public ::testing::WithParamInterface<QKeyCombination> {};

TEST_P(MenuKeyTest, OpensTheMenuForTheSelectedItem)
{
    open(longList({}, 200), 150);
    view()->setFocus();
    // Scrolls row 150 out of view, so that finding it in view later proves that the key scrolled
    // to it.
    scrollBar()->setValue(0);

    QTest::keyClick(view(), GetParam().key(), GetParam().keyboardModifiers());

    QMenu* menu = form_->PopupMenu1->View();
    ASSERT_TRUE(menu->isVisible());
    EXPECT_TRUE(rowInView(150));
    // Measured after the menu has opened, as the scrolling that comes with opening it moves the
    // row.
    const QRect row = view()->visualRect(view()->model()->index(150, 0));
    // A QRect's bottom is its last pixel row, top + height - 1, so the menu starts on the item's
    // lowest line. Only the height is compared, not the horizontal position.
    EXPECT_EQ(menu->pos().y(), view()->viewport()->mapToGlobal(row.bottomLeft()).y());
    EXPECT_EQ(enabledEntries(), allOnAnItem);
    QTest::keyClick(menu, Qt::Key_Escape);
    EXPECT_EQ(selection(), 150);
}

// The names go by position: index 0 is the Menu key, so the order of the values has to match the
// lambda.
INSTANTIATE_TEST_SUITE_P(Keys, MenuKeyTest,
                         ::testing::Values(QKeyCombination(Qt::Key_Menu),
                                           QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)),
                         [](const auto& info) { return info.index == 0 ? "menu" : "shift_f10"; });

// Each entry shows the key that runs it in the list; the separators set
// the history's entries and the moves apart.
TEST_F(EditCommandsTest, EachEntryShowsItsKey)
{
    open(abc, 1);
    QStringList shown;
    // Walks every action, enabled or not. PortableText spells the keys the same on every platform
    // and in every language, which keeps the expected strings fixed.
    for (const QAction* action : form_->PopupMenu1->View()->actions())
        shown << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + " " + action->shortcut().toString(QKeySequence::PortableText));
    EXPECT_EQ(shown, (QStringList{"Undo Ctrl+Z", "Redo Ctrl+Shift+Z", "-", "New Ins", "Edit F2", "Delete Del", "-",
                                  "Paste Items Ctrl+V", "Copy All Items Ctrl+Shift+C", "-", "Find Ctrl+F",
                                  "Find Next F3", "Find Previous Shift+F3", "-", "Move Up Alt+Up", "Move Down Alt+Down", "Move to Top Alt+Home",
                                  "Move to Bottom Alt+End"}));
}

// ------------------------------------------------ an entry runs its command

struct EntryCase {
    const char* name;
    // A pointer to member, because the cases are built before any test has a form; the test
    // applies it to its own form_.
    TMenuItem* TForm1::*entry;
    Items before;
    int clicked;
    const char* dialog; // the input dialog's title, "" for the confirmation, nullptr for none
    Answer answer;
    Items after;
    int selectedAfter;
};

void PrintTo(const EntryCase& row, std::ostream* out) { *out << row.name; }

class MenuEntryTest : public EditCommandsTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(MenuEntryTest, RunsItsCommand)
{
    const EntryCase& c = GetParam();
    // Opens with nothing selected, so the row the entry works on can come only from the
    // right-click.
    open(c.before, -1);
    rightClick(c.clicked);

    const SeenDialog seen = choose(form_->*c.entry, c.answer);

    expectDialog(seen, c.dialog);
    EXPECT_FALSE(form_->PopupMenu1->View()->isVisible());
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    EXPECT_TRUE(rowInView(c.selectedAfter));
    expectCommandAftermath();
}

const Items many = longList({"first"}, 40);

// Takes the list by value, so the caller's stays as it was. The index to counts in the finished
// list, as the item is erased before it is inserted: with 40 items, moving 3 to 39 leaves 39 and
// inserts at their end. Both indexes must be below the size.
Items movedTo(Items items, int from, int to)
{
    const String item = items[static_cast<std::size_t>(from)];
    items.erase(items.begin() + from);
    items.insert(items.begin() + to, item);
    return items;
}

// New appends but leaves the clicked row selected, or selects row 0 if none was. Delete keeps the
// row number: deleting row 0 of abc leaves row 0 selected, now "beta". After a move the selection
// follows the item, so "gamma" moved up from row 2 is selected at row 1.
INSTANTIATE_TEST_SUITE_P(
    Entries, MenuEntryTest,
    ::testing::Values(
        EntryCase{"new_asks_and_appends", &TForm1::NewItem, abc, 1, "New", typeAndEnter("delta"),
                  {"alpha", "beta", "gamma", "delta"}, 1},
        EntryCase{"new_below_the_items_appends_and_selects_the_first", &TForm1::NewItem, abc, -1, "New",
                  typeAndEnter("delta"), {"alpha", "beta", "gamma", "delta"}, 0},
        EntryCase{"edit_asks_with_the_clicked_item", &TForm1::EditItem, abc, 2, "Edit", typeAndEnter("delta"),
                  {"alpha", "beta", "delta"}, 2},
        EntryCase{"delete_asks_and_yes_deletes", &TForm1::DeleteItem, abc, 0, "", enter(), {"beta", "gamma"}, 0},
        EntryCase{"delete_answered_no_keeps_the_item", &TForm1::DeleteItem, abc, 0, "", clickNo(), abc, 0},
        EntryCase{"move_up", &TForm1::MoveUpItem, abc, 2, nullptr, nullptr, {"alpha", "gamma", "beta"}, 1},
        EntryCase{"move_down", &TForm1::MoveDownItem, abc, 0, nullptr, nullptr, {"beta", "alpha", "gamma"}, 1},
        EntryCase{"move_to_top", &TForm1::MoveToTopItem, many, 8, nullptr, nullptr, movedTo(many, 8, 0), 0},
        EntryCase{"move_to_bottom", &TForm1::MoveToBottomItem, many, 3, nullptr, nullptr, movedTo(many, 3, 39),
                  39}),
    rowName<EntryCase>);

} // namespace
