// New and Edit: what they store, what they refuse without a word, and where
// they leave the selection, the focus and the scroll position.

#include "EditCommandsTest.h"
#include "support/LoweredMaxListItems.h"

using namespace edittest;

namespace {

// Presses New and Edit in the real window, answers the dialog with scripted input and compares the
// list afterwards. A test opens the window with given items and a selection, then hands an Answer
// to pressNew or pressEdit, which gives back a SeenDialog telling what the dialog showed. Answers
// are built from small steps joined with then, so a table row can describe a whole exchange. The
// tables cover accepted, cancelled, unchanged and refused values, and the scroll position serves
// as a second sign of whether a value was taken.
QString utf8(const char* text) { return QString::fromUtf8(text); }

// A text of the given number of characters, far past a line edit's default
// limit of 32767, with a letter beyond ASCII in every hundred, as UTF-8.
String longText(int characters)
{
    String text;
    // Character i is the letter number i % 26, except at 99, 199 and so on, where an accented
    // letter of two bytes stands. A text of 40,000 characters is therefore 40,400 bytes long, and
    // a cut by bytes and a cut by characters would both show.
    for (int i = 0; i < characters; ++i)
        text += i % 100 == 99 ? String("\xC3\xA9") : String(1, static_cast<char>('a' + i % 26));
    return text;
}

// Gives the text as it is pasted into the field, while the String itself serves as the bytes
// expected in the list.
QString shown(const String& text) { return QString::fromStdString(text); }

// --------------------------------------------------------- the dialogs

struct DialogCase {
    const char* name;
    bool edit; // Edit's dialog, else New's
    Items items;
    // The row selected before the button is pressed, -1 for none.
    int selected;
    QString title;
    QString prompt;
    // Text as the user sees it, so for a Windows-1252 item it is the decoded form and not the
    // stored bytes.
    QString startText;
};

void PrintTo(const DialogCase& row, std::ostream* out) { *out << row.name; }

class InputDialogTest : public EditCommandsTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(InputDialogTest, AsksWithItsTitlePromptAndStartingTextInAFocusedField)
{
    const DialogCase& c = GetParam();
    open(c.items, c.selected);
    // Escape closes the dialog without a value, so the test looks at the dialog alone and nothing
    // is stored.
    const SeenDialog seen = c.edit ? pressEdit(escape()) : pressNew(escape());

    EXPECT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.input);
    EXPECT_EQ(seen.title, c.title);
    EXPECT_EQ(seen.prompt, c.prompt);
    EXPECT_EQ(seen.startText, c.startText);
    EXPECT_TRUE(seen.fieldHasFocus);
    expectOwnedByWindow(seen);
    expectCommandAftermath();
}

// New is asked with "beta" selected, so its empty field shows that the selected item isn't offered
// as a start. The byte E9 must appear in Edit's field as the accented letter it stands for in
// Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Dialogs, InputDialogTest,
    ::testing::Values(
        DialogCase{"new_asks_in_an_empty_field", false, {"alpha", "beta"}, 1, "New", "Enter new value", ""},
        DialogCase{"edit_starts_with_the_selected_item", true, {"alpha", "beta"}, 1, "Edit", "Change the value",
                   "beta"},
        DialogCase{"edit_shows_windows_1252_bytes_decoded", true, {"caf\xE9"}, 0, "Edit", "Change the value",
                   utf8("caf\xC3\xA9")}),
    rowName<DialogCase>);

// ------------------------------------------------------ New, accepted

struct NewCase {
    const char* name;
    Items before;
    int selected;
    Answer answer;
    // Compared byte for byte with the list, so accented letters are written here as UTF-8.
    Items after;
    // Differs from the selection before only where nothing was selected: New then ends with row 0
    // selected.
    int selectedAfter;
};

void PrintTo(const NewCase& row, std::ostream* out) { *out << row.name; }

class NewAcceptedTest : public EditCommandsTest, public ::testing::WithParamInterface<NewCase> {};

// A single dialog must have been seen, so a message box or a second question after the value would
// fail the test.
TEST_P(NewAcceptedTest, AppendsTheTrimmedValue)
{
    const NewCase& c = GetParam();
    open(c.before, c.selected);
    const SeenDialog seen = pressNew(c.answer);

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    expectCommandAftermath();
}

// The checks look at the text as typed and the trimming comes after them. " alpha" is not equal to
// "alpha", so it passes as new and is then stored as a second "alpha"; three blanks are not an
// empty text, so they pass and are stored as an empty item. "ALPHA" passes since the comparison
// minds letter case.
INSTANTIATE_TEST_SUITE_P(
    Values, NewAcceptedTest,
    ::testing::Values(
        NewCase{"gamma_is_appended_and_beta_stays_selected", {"alpha", "beta"}, 1, typeAndEnter("gamma"),
                {"alpha", "beta", "gamma"}, 1},
        NewCase{"gamma_is_appended_and_then_alpha_is_selected_when_nothing_was", {"alpha", "beta"}, -1,
                typeAndEnter("gamma"), {"alpha", "beta", "gamma"}, 0},
        NewCase{"the_first_value_of_an_empty_list_is_its_only_item_and_selected", {}, -1, typeAndEnter("alpha"),
                {"alpha"}, 0},
        NewCase{"the_ok_button_accepts_like_enter", {"alpha"}, 0, then(typeOver("beta"), clickOk()),
                {"alpha", "beta"}, 0},
        NewCase{"blanks_around_the_value_are_trimmed_away", {"alpha"}, 0, typeAndEnter("  gamma "),
                {"alpha", "gamma"}, 0},
        NewCase{"pasted_tabs_around_the_value_are_trimmed_away", {"alpha"}, 0, pasteAndEnter("\tgamma\t"),
                {"alpha", "gamma"}, 0},
        NewCase{"blanks_inside_the_value_are_kept", {"alpha"}, 0, typeAndEnter(" new  value "),
                {"alpha", "new  value"}, 0},
        NewCase{"blanks_alone_are_stored_as_an_empty_item", {"alpha"}, 0, typeAndEnter("   "), {"alpha", ""}, 0},
        NewCase{"blanks_alone_are_accepted_again_beside_an_empty_item", {"", "x"}, 1, typeAndEnter(" "),
                {"", "x", ""}, 1},
        NewCase{"an_item_with_a_leading_blank_is_stored_trimmed_a_second_time", {"alpha", "beta"}, 0,
                typeAndEnter(" alpha"), {"alpha", "beta", "alpha"}, 0},
        NewCase{"an_item_with_a_trailing_blank_is_stored_trimmed_a_second_time", {"alpha", "beta"}, 0,
                typeAndEnter("beta "), {"alpha", "beta", "beta"}, 0},
        NewCase{"an_item_in_other_letter_case_is_a_new_value", {"alpha", "beta"}, 0, typeAndEnter("ALPHA"),
                {"alpha", "beta", "ALPHA"}, 0},
        NewCase{"typed_accented_letters_are_stored_as_utf8", {"alpha"}, 0, typeAndEnter(utf8("caf\xC3\xA9")),
                {"alpha", "caf\xC3\xA9"}, 0},
        NewCase{"a_pasted_value_of_100000_characters_is_kept_whole", {"alpha"}, 0,
                pasteAndEnter(shown(longText(100000))), {"alpha", longText(100000)}, 0}),
    rowName<NewCase>);

// ------------------------------------------------------- New, cancelled

struct NewCancelCase {
    const char* name;
    Items before;
    int selected;
    Answer answer;
    // Cancelling is not without effect on the selection: with items present and none selected, the
    // first one is selected afterwards.
    int selectedAfter;
};

void PrintTo(const NewCancelCase& row, std::ostream* out) { *out << row.name; }

class NewCancelledTest : public EditCommandsTest, public ::testing::WithParamInterface<NewCancelCase> {};

TEST_P(NewCancelledTest, AddsNothingAndSelectsTheFirstItemWhenNoneIs)
{
    const NewCancelCase& c = GetParam();
    open(c.before, c.selected);
    const SeenDialog seen = pressNew(c.answer);

    EXPECT_EQ(seen.count, 1);
    // The list must equal the one it was opened with, including its order, so text typed before
    // the cancel has left no trace.
    EXPECT_EQ(itemsOf(), c.before);
    EXPECT_EQ(selection(), c.selectedAfter);
    expectCommandAftermath();
}

// The cancel button, Escape and closing the dialog must all end alike. The empty list stays at -1,
// as it has no first item to select.
INSTANTIATE_TEST_SUITE_P(
    Answers, NewCancelledTest,
    ::testing::Values(
        NewCancelCase{"cancel_selects_the_first_item_when_none_is_selected", {"alpha", "beta"}, -1, clickCancel(),
                      0},
        NewCancelCase{"escape_selects_the_first_item_when_none_is_selected", {"alpha", "beta"}, -1, escape(), 0},
        NewCancelCase{"closing_the_dialog_selects_the_first_item_when_none_is_selected", {"alpha", "beta"}, -1,
                      closeIt(), 0},
        NewCancelCase{"cancel_after_typing_drops_the_text", {"alpha", "beta"}, -1,
                      then(typeOver("gamma"), clickCancel()), 0},
        NewCancelCase{"cancel_keeps_the_selected_item", {"alpha", "beta"}, 1, clickCancel(), 1},
        NewCancelCase{"cancel_on_an_empty_list_changes_nothing", {}, -1, clickCancel(), -1}),
    rowName<NewCancelCase>);

// ------------------------------------------------------ Edit, accepted

struct EditCase {
    const char* name;
    Items before;
    // Must be a real row, since Edit opens no dialog without one. The test expects the same row to
    // be selected afterwards.
    int selected;
    Answer answer;
    // The list after the edit, of the same length as before, because an Edit replaces an item and
    // neither adds nor removes one.
    Items after;
};

void PrintTo(const EditCase& row, std::ostream* out) { *out << row.name; }

class EditAcceptedTest : public EditCommandsTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(EditAcceptedTest, ReplacesTheSelectedItemInItsPlaceAndKeepsItSelected)
{
    const EditCase& c = GetParam();
    open(c.before, c.selected);
    const SeenDialog seen = pressEdit(c.answer);

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selected);
    expectCommandAftermath();
}

// "beta" with a blank typed behind it is a changed text, so it is accepted, trimmed and stored as
// "beta" again. Any change to a Windows-1252 item turns the whole item into UTF-8: E9 followed by
// a typed "s" becomes C3 A9 and "s". Another item's text with a blank before it gets past the
// duplicate check, as with New.
INSTANTIATE_TEST_SUITE_P(
    Values, EditAcceptedTest,
    ::testing::Values(
        EditCase{"the_middle_item_is_replaced", {"alpha", "beta", "gamma"}, 1, typeAndEnter("delta"),
                 {"alpha", "delta", "gamma"}},
        EditCase{"the_first_item_is_replaced", {"alpha", "beta", "gamma"}, 0, typeAndEnter("delta"),
                 {"delta", "beta", "gamma"}},
        EditCase{"the_last_item_is_replaced", {"alpha", "beta", "gamma"}, 2, typeAndEnter("delta"),
                 {"alpha", "beta", "delta"}},
        EditCase{"the_ok_button_accepts_like_enter", {"alpha", "beta"}, 1, then(typeOver("delta"), clickOk()),
                 {"alpha", "delta"}},
        EditCase{"text_typed_behind_the_item_is_kept", {"alpha", "beta"}, 1, then(typeAtEnd("2"), enter()),
                 {"alpha", "beta2"}},
        EditCase{"blanks_around_the_new_text_are_trimmed_away", {"alpha", "beta"}, 1, typeAndEnter("  delta "),
                 {"alpha", "delta"}},
        EditCase{"blanks_inside_the_new_text_are_kept", {"alpha", "beta"}, 1, typeAndEnter("del  ta"),
                 {"alpha", "del  ta"}},
        EditCase{"a_trailing_blank_alone_rewrites_the_same_text", {"alpha", "beta"}, 1,
                 then(typeAtEnd(" "), enter()), {"alpha", "beta"}},
        EditCase{"a_change_of_letter_case_alone_is_stored", {"alpha", "beta"}, 1, typeAndEnter("Beta"),
                 {"alpha", "Beta"}},
        EditCase{"blanks_alone_make_the_item_empty", {"alpha", "beta"}, 1, typeAndEnter("  "), {"alpha", ""}},
        EditCase{"another_item_with_a_leading_blank_is_stored_trimmed_twice", {"alpha", "beta", "gamma"}, 1,
                 typeAndEnter(" gamma"), {"alpha", "gamma", "gamma"}},
        EditCase{"an_empty_item_gets_a_text", {"", "x"}, 0, typeAndEnter("y"), {"y", "x"}},
        EditCase{"a_retyped_windows_1252_item_is_stored_as_utf8", {"caf\xE9"}, 0, then(typeAtEnd("s"), enter()),
                 {"caf\xC3\xA9s"}},
        EditCase{"a_pasted_text_of_40000_characters_replaces_the_item_whole", {"alpha", "beta"}, 1,
                 pasteAndEnter(shown(longText(40000))), {"alpha", longText(40000)}}),
    rowName<EditCase>);

// --------------------------------------------- Edit that changes nothing

struct EditUnchangedCase {
    const char* name;
    // Stands at row 1, between "alpha" and "gamma", and is the item Edit opens on.
    String selectedItem;
    Answer answer;
};

void PrintTo(const EditUnchangedCase& row, std::ostream* out) { *out << row.name; }

class EditUnchangedTest : public EditCommandsTest, public ::testing::WithParamInterface<EditUnchangedCase> {};

TEST_P(EditUnchangedTest, LeavesItemsSelectionAndScrollPositionAsTheyWere)
{
    const EditUnchangedCase& c = GetParam();
    const Items items = longList({"alpha", c.selectedItem, "gamma"}, 200);
    open(items, 1);
    // The position is kept because an accepted Edit scrolls to the end, even one that stores the
    // same text. An unmoved scroll bar thus shows that the Edit stopped before storing, which
    // equal items alone could not.
    const int scrolled = scrollToMiddle();

    const SeenDialog seen = pressEdit(c.answer);

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(itemsOf(), items);
    EXPECT_EQ(selection(), 1);
    EXPECT_EQ(scrollBar()->value(), scrolled);
    expectCommandAftermath();
}

// What counts is the text at the end, not whether keys were pressed: "x" typed and erased, or
// "beta" typed over "beta", is no change. The untouched Windows-1252 item must keep its byte E9,
// where storing the shown text would have made it C3 A9.
INSTANTIATE_TEST_SUITE_P(
    Answers, EditUnchangedTest,
    ::testing::Values(
        EditUnchangedCase{"enter_on_the_untouched_text", "beta", enter()},
        EditUnchangedCase{"ok_clicked_on_the_untouched_text", "beta", clickOk()},
        EditUnchangedCase{"text_typed_and_erased_again", "beta",
                          then(typeAtEnd("x"), then(key(Qt::Key_Backspace), enter()))},
        EditUnchangedCase{"the_same_text_typed_over_it", "beta", typeAndEnter("beta")},
        EditUnchangedCase{"enter_on_an_untouched_empty_item", "", enter()},
        EditUnchangedCase{"enter_on_an_untouched_windows_1252_item_keeps_its_bytes", "caf\xE9", enter()},
        EditUnchangedCase{"enter_on_an_untouched_item_of_40000_characters", longText(40000), enter()},
        EditUnchangedCase{"cancel_after_typing", "beta", then(typeOver("delta"), clickCancel())},
        EditUnchangedCase{"escape_after_typing", "beta", then(typeOver("delta"), escape())},
        EditUnchangedCase{"the_dialog_closed_after_typing", "beta", then(typeOver("delta"), closeIt())}),
    rowName<EditUnchangedCase>);

TEST_F(EditCommandsTest, EditWithNothingSelectedOnlyFocusesTheList)
{
    // An empty list and a list without a selection have to behave alike.
    for (const Items& items : {Items{}, Items{"alpha", "beta"}}) {
        SCOPED_TRACE(items.size());
        open(items, -1);
        // No answer is given because no dialog may appear, which the count of 0 confirms.
        const SeenDialog seen = pressEdit(nullptr);

        EXPECT_EQ(seen.count, 0);
        EXPECT_EQ(itemsOf(), items);
        EXPECT_EQ(selection(), -1);
        expectCommandAftermath();
        // The window is destroyed so that the next round opens a fresh one, and the pointer is
        // cleared so that nothing deletes it again.
        delete form_;
        form_ = nullptr;
    }
}

// --------------------------------------------------- refused, New and Edit

// Each value would be stored but for the rule that refuses it.
struct RefusedCase {
    const char* name;
    Answer answer;
    // Checked against the dialog's last text, so a line break or NUL that the field had dropped or
    // replaced would fail here and not pass for a refusal of the intended value.
    QString field; // what the field held when OK was pressed
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

// The NUL is put in as a QChar of its own and counts as one of the text's six characters. A
// conversion from a C string would end at it and leave just "del".
const QString withNul = QStringLiteral("del") + QChar(0) + QStringLiteral("ta");

class RefusedValueTest : public EditCommandsTest, public ::testing::WithParamInterface<RefusedCase> {
protected:
    // Two refused values depend on this list: "gamma" is its item at row 2 and "item 199" its last
    // one at row 199, so the search for duplicates must reach the end.
    const Items items = longList({"alpha", "beta", "gamma"}, 200);
};

TEST_P(RefusedValueTest, NewDropsItWithoutSelectingOrScrolling)
{
    // Opened without a selection on purpose: a cancelled New would select the first row here, so
    // the -1 below tells a refusal from a cancel.
    open(items, -1);
    const int scrolled = scrollToMiddle();

    const SeenDialog seen = pressNew(GetParam().answer);

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.endText, GetParam().field);
    EXPECT_EQ(itemsOf(), items);
    EXPECT_EQ(selection(), -1) << "a refusal skips the first-item selection";
    // An accepted New scrolls to the end, so the unmoved bar shows that the value was dropped
    // before that.
    EXPECT_EQ(scrollBar()->value(), scrolled);
    expectCommandAftermath();
}

TEST_P(RefusedValueTest, EditDropsItWithoutScrolling)
{
    // Row 1 is "beta", so that "gamma" and "item 199" belong to other items. The edited item's own
    // text would count as no change and not as a duplicate.
    open(items, 1);
    const int scrolled = scrollToMiddle();

    const SeenDialog seen = pressEdit(GetParam().answer);

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(seen.endText, GetParam().field);
    EXPECT_EQ(itemsOf(), items);
    EXPECT_EQ(selection(), 1);
    EXPECT_EQ(scrollBar()->value(), scrolled);
    expectCommandAftermath();
}

// A separator is refused wherever it stands, even between blanks, and whether Enter or the OK
// button confirms it. A line feed at the very end is refused too and not trimmed away like the
// tabs around "gamma" in the accepted values.
INSTANTIATE_TEST_SUITE_P(
    Values, RefusedValueTest,
    ::testing::Values(
        RefusedCase{"an_empty_value", typeAndEnter(""), ""},
        RefusedCase{"a_lone_separator", typeAndEnter(";"), ";"},
        RefusedCase{"a_separator_first", typeAndEnter(";delta"), ";delta"},
        RefusedCase{"a_separator_last", typeAndEnter("delta;"), "delta;"},
        RefusedCase{"a_separator_inside", typeAndEnter("del;ta"), "del;ta"},
        RefusedCase{"a_separator_between_blanks", typeAndEnter(" ; "), " ; "},
        RefusedCase{"a_separator_confirmed_with_the_ok_button", then(typeOver("del;ta"), clickOk()), "del;ta"},
        RefusedCase{"another_item_of_the_list_exactly", typeAndEnter("gamma"), "gamma"},
        RefusedCase{"the_last_item_of_the_list_exactly", typeAndEnter("item 199"), "item 199"},
        RefusedCase{"a_pasted_line_feed", pasteAndEnter("del\nta"), "del\nta"},
        RefusedCase{"a_pasted_carriage_return_and_line_feed", pasteAndEnter("del\r\nta"), "del\r\nta"},
        RefusedCase{"a_pasted_carriage_return", pasteAndEnter("del\rta"), "del\rta"},
        RefusedCase{"a_pasted_line_feed_at_the_end", pasteAndEnter("delta\n"), "delta\n"},
        RefusedCase{"a_pasted_nul_character", pasteAndEnter(withNul), withNul}),
    rowName<RefusedCase>);

// A list as long as a list can be takes no New: the value is refused as
// any other, and a list one item shorter takes it. The most is lowered to
// three items here, as the program's own would need 2^31.
TEST_F(EditCommandsTest, NewOnAListAtTheMostItHoldsIsRefused)
{
    // The limit is held by a named object, which lives to the end of the test; an unnamed
    // temporary would be gone before the first press.
    const LoweredMaxListItems most(3);
    open(abc, -1);

    const SeenDialog seen = pressNew(typeAndEnter("delta"));

    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(itemsOf(), abc);
    EXPECT_EQ(selection(), -1) << "a refusal skips the first-item selection";
    expectCommandAftermath();

    // Brings the list from three items to two, one below the limit, so the same value that was
    // just refused must now be taken as the third.
    form_->ListBox1->Items->Delete(2);
    pressNew(typeAndEnter("delta"));
    EXPECT_EQ(itemsOf(), (Items{"alpha", "beta", "delta"}));
}

// ------------------------------------------- accepted: the list scrolls

struct ScrollCase {
    const char* name;
    bool edit;
    int selected;
    Answer answer;
    // Makes on the test's own copy of the items the change the command should make in the list,
    // and the two are then compared.
    std::function<void(Items&)> change;
};

void PrintTo(const ScrollCase& row, std::ostream* out) { *out << row.name; }

class AcceptedScrollTest : public EditCommandsTest, public ::testing::WithParamInterface<ScrollCase> {};

TEST_P(AcceptedScrollTest, BringsTheLastItemIntoView)
{
    const ScrollCase& c = GetParam();
    Items items = longList({"alpha", "beta", "gamma"}, 200);
    open(items, c.selected);
    scrollBar()->setValue(0);
    // The last row must be out of view at first, or seeing it at the end would prove no scrolling.
    ASSERT_FALSE(rowInView(199));

    const SeenDialog seen = c.edit ? pressEdit(c.answer) : pressNew(c.answer);

    c.change(items);
    EXPECT_EQ(seen.count, 1);
    EXPECT_EQ(itemsOf(), items);
    EXPECT_EQ(selection(), c.selected);
    EXPECT_EQ(scrollBar()->value(), scrollBar()->maximum());
    // The last row is counted anew, since New has added one: it is then row 200, and after an Edit
    // still row 199.
    EXPECT_TRUE(rowInView(form_->ListBox1->Count() - 1));
    expectCommandAftermath();
}

// In the last case the list doesn't change at all, hence the empty function: "gamma " differs from
// "gamma", is accepted and trimmed back to the same text, and the list scrolls all the same.
INSTANTIATE_TEST_SUITE_P(
    Commands, AcceptedScrollTest,
    ::testing::Values(
        ScrollCase{"new_appends_below_the_view", false, 1, typeAndEnter("delta"),
                   [](Items& items) { items.push_back("delta"); }},
        ScrollCase{"edit_near_the_top_scrolls_the_edited_item_away", true, 1, typeAndEnter("delta"),
                   [](Items& items) { items[1] = "delta"; }},
        ScrollCase{"edit_adding_only_a_trailing_blank_still_scrolls", true, 2, then(typeAtEnd(" "), enter()),
                   [](Items&) {}}),
    rowName<ScrollCase>);

// New with nothing selected scrolls to the bottom, then selects the first
// item, which setting the selection brings into view: the view ends at the
// top, with the first item selected.
TEST_F(EditCommandsTest, NewWithNothingSelectedEndsShowingTheFirstItem)
{
    open(longList({"alpha"}, 200), -1);
    // Starts from the middle, so that row 0 in view at the end is the work of New and not the
    // place where the view already was.
    scrollToMiddle();

    pressNew(typeAndEnter("delta"));

    EXPECT_EQ(form_->ListBox1->Count(), 201);
    EXPECT_EQ(selection(), 0);
    EXPECT_TRUE(rowInView(0));
    expectCommandAftermath();
}

// The items of a list read from the file are found as duplicates after an
// Edit has changed a neighbour of theirs, in the first piece of 4,096
// items of the list's index and past it: the Edit stores that piece
// anew, with the loaded items' entries in it as they were.
TEST_F(EditCommandsTest, LoadedItemsStayDuplicatesAfterAnEditBesideThem)
{
    const Items loaded = longList({}, 6000);
    // Row 10 lies in the first piece, rows 0 to 4,095, and row 5,000 in the second, so both the
    // first piece and a later one are stored anew once.
    for (const int edited : {10, 5000}) {
        SCOPED_TRACE(edited);
        // The neighbour just behind the edited row, 11 or 5,001, which lies in the same piece as
        // the edited row.
        const String other = loaded[static_cast<std::size_t>(edited + 1)];
        open(loaded, edited);
        pressEdit(typeAndEnter("changed"));
        Items expected = loaded;
        expected[static_cast<std::size_t>(edited)] = "changed";
        // Stops here if the Edit itself went wrong, because the two duplicate checks below compare
        // with this list.
        ASSERT_EQ(itemsOf(), expected);

        // The neighbour came from the file and was never typed, so New can refuse its text only if
        // its index entry survived the Edit.
        const SeenDialog added = pressNew(typeAndEnter(QString::fromStdString(other)));
        EXPECT_EQ(added.count, 1);
        EXPECT_EQ(itemsOf(), expected) << "New added a duplicate of " << other;

        // Selects the edited row again, so that Edit opens on "changed" whatever the refused New
        // has left selected. Typing the neighbour's text over it must then be refused as well.
        form_->ListBox1->SetItemIndex(edited);
        const SeenDialog changed = pressEdit(typeAndEnter(QString::fromStdString(other)));
        EXPECT_EQ(changed.count, 1);
        EXPECT_EQ(itemsOf(), expected) << "Edit made a duplicate of " << other;
        delete form_;
        form_ = nullptr;
    }
}

} // namespace
