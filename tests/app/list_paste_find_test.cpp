// Lines from elsewhere as items, the whole list out, and an item found by
// a text it contains: Paste Items (Ctrl+V, Shift+Insert), Copy All Items
// (Ctrl+Shift+C) and Find (Ctrl+F, F3, Shift+F3), run from the keyboard in
// the list, their boxes and dialogs answered through their own widgets.

#include "EditCommandsTest.h"
#include "support/LoweredMaxListItems.h"

#include <QMimeData>

using namespace edittest;

namespace {

class PasteTest : public EditCommandsTest {
protected:
    // Puts text on the clipboard, as another program would, and pastes it
    // into the list with Ctrl+V; a box it opens gets answer.
    SeenDialog paste(const QString& text, const Answer& answer = nullptr)
    {
        QApplication::clipboard()->setText(text);
        return keyInList(Qt::Key_V, Qt::ControlModifier, answer);
    }
};

struct PasteCase {
    const char* name;
    QString clipboard;
    Items after; // the list was abc, beta selected
    int selectedAfter;
    // What the box of refused lines says, in its order; empty: no box.
    std::vector<const char*> box;
};

void PrintTo(const PasteCase& row, std::ostream* out) { *out << row.name; }

class PasteLinesTest : public PasteTest, public ::testing::WithParamInterface<PasteCase> {};

TEST_P(PasteLinesTest, AddsEachLineAsNewWould)
{
    const PasteCase& c = GetParam();
    open(abc, 1);

    const SeenDialog seen = paste(c.clipboard, enter());

    ASSERT_EQ(seen.count, c.box.empty() ? 0 : 1) << seen.text.toStdString();
    // The box wraps its lines where they are long.
    const QString shown = seen.text.simplified();
    qsizetype at = 0;
    for (const char* said : c.box) {
        const qsizetype found = shown.indexOf(QString::fromUtf8(said).simplified(), at);
        EXPECT_GE(found, 0) << "the box lacks \"" << said << "\" in its place: " << shown.toStdString();
        at = std::max(at, found);
    }
    EXPECT_EQ(itemsOf(), c.after);
    EXPECT_EQ(selection(), c.selectedAfter);
    EXPECT_TRUE(rowInView(c.selectedAfter));
    expectCommandAftermath();
}

INSTANTIATE_TEST_SUITE_P(
    Clipboards, PasteLinesTest,
    ::testing::Values(
        PasteCase{"lines_ending_in_lf", "delta\nepsilon\n", {"alpha", "beta", "gamma", "delta", "epsilon"}, 4, {}},
        PasteCase{"lines_ending_in_crlf", "delta\r\nepsilon\r\n", {"alpha", "beta", "gamma", "delta", "epsilon"}, 4,
                  {}},
        PasteCase{"lines_ending_in_cr", "delta\repsilon\r", {"alpha", "beta", "gamma", "delta", "epsilon"}, 4, {}},
        PasteCase{"a_last_line_without_an_ending_counts", "delta\r\nepsilon",
                  {"alpha", "beta", "gamma", "delta", "epsilon"}, 4, {}},
        PasteCase{"one_line_without_an_ending", "delta", {"alpha", "beta", "gamma", "delta"}, 3, {}},
        PasteCase{"blanks_at_the_ends_are_trimmed_inner_ones_stay", "  delta  \n\tepsilon zeta\t",
                  {"alpha", "beta", "gamma", "delta", "epsilon zeta"}, 4, {}},
        // Each line is tested as entered, as New tests a value: " beta"
        // is no item, and stored trimmed it is beta twice.
        PasteCase{"a_line_with_a_blank_before_an_item_is_taken", " beta", {"alpha", "beta", "gamma", "beta"}, 3, {}},
        PasteCase{"a_cr_then_lf_is_one_ending_an_lf_then_cr_two", "delta\n\repsilon",
                  {"alpha", "beta", "gamma", "delta", "epsilon"}, 4,
                  {"2 of 3 lines were added as items. 1 line was not: 1 empty.", "line 2: empty"}},
        PasteCase{"lines_already_in_the_list_are_refused", "beta\ndelta\nalpha",
                  {"alpha", "beta", "gamma", "delta"}, 3,
                  {"1 of 3 lines was added as items.", "2 lines were not: 2 already in the list.", "line 1, \"beta\": already",
                   "line 3, \"alpha\": already"}},
        PasteCase{"a_line_that_an_earlier_line_added_is_refused", "delta\ndelta\n delta ",
                  {"alpha", "beta", "gamma", "delta", "delta"}, 4, {"line 2, \"delta\": already in the list"}},
        PasteCase{"each_refusal_is_counted_by_its_reason", "a;b\n\nbeta\nzeta\n\n;",
                  {"alpha", "beta", "gamma", "zeta"}, 3,
                  {"1 of 6 lines was added as items. 5 lines were not: 1 already in the list, 2 empty, 2 with \";\"",
                   "They are:", "line 1, \"a;b\": holds \";\"", "line 2: empty", "line 3, \"beta\": already",
                   "line 5: empty", "line 6, \";\": holds"}},
        PasteCase{"only_refused_lines_change_nothing", "alpha\n\ngamma", abc, 1,
                  {"0 of 3 lines were added as items. 3 lines were not"}},
        PasteCase{"a_text_of_line_endings_alone_is_empty_lines", "\r\n\n", abc, 1,
                  {"0 of 2 lines were added", "2 empty"}}),
    rowName<PasteCase>);

// More refused lines than the box names: the first five, and the count of
// each reason for all of them.
TEST_F(PasteTest, TheBoxNamesTheFirstFewRefusedLines)
{
    open(longList({}, 20), 0);
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("item %1\n").arg(i);
    text += QStringLiteral("new one");

    const SeenDialog seen = paste(text, clickOk());

    ASSERT_EQ(seen.count, 1);
    EXPECT_EQ(seen.icon, QMessageBox::Information);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok);
    const QString shown = seen.text.simplified();
    EXPECT_TRUE(shown.contains("1 of 13 lines was added as items. 12 lines were not: 12 already in the list."))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("The first of them: line 1, \"item 0\": already in the list")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("line 5, \"item 4\"")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("line 6,")) << shown.toStdString();
    EXPECT_EQ(itemsOf().back(), "new one");
    EXPECT_EQ(selection(), 20);
}

// A paste fills a list up to the most items it holds, and the lines that
// come after are refused for it, counted and named as the others; a full
// list takes none. The most is lowered to five items here, as the
// program's own would need 2^31.
TEST_F(PasteTest, LinesPastAFullListAreRefused)
{
    const LoweredMaxListItems most(5);
    open(abc, 1);

    SeenDialog seen = paste("delta\nbeta\n\nepsilon\nzeta\neta", clickOk());

    ASSERT_EQ(seen.count, 1);
    QString shown = seen.text.simplified();
    EXPECT_TRUE(shown.contains("2 of 6 lines were added as items. 4 lines were not: 1 already in the list, 1 empty, "
                               "2 past the most items a list holds."))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("line 5, \"zeta\": the list is full")) << shown.toStdString();
    EXPECT_TRUE(shown.contains("line 6, \"eta\": the list is full")) << shown.toStdString();
    EXPECT_EQ(itemsOf(), (Items{"alpha", "beta", "gamma", "delta", "epsilon"}));

    seen = paste("theta", clickOk());

    ASSERT_EQ(seen.count, 1);
    shown = seen.text.simplified();
    EXPECT_TRUE(shown.contains("0 of 1 line were added as items. 1 line was not: 1 past the most items a list holds."))
        << shown.toStdString();
    EXPECT_EQ(itemsOf(), (Items{"alpha", "beta", "gamma", "delta", "epsilon"}));
    expectCommandAftermath();
}

// The whole paste is one step: Undo takes all its lines back, Redo puts
// them in again, and the menu names it.
TEST_F(PasteTest, IsOneStepOfTheHistory)
{
    open(abc, 0);
    paste("delta\nepsilon\nzeta");
    ASSERT_EQ(itemsOf().size(), 6u);
    EXPECT_EQ(form_->UndoItem->Caption(), "Undo Paste");

    undo();
    EXPECT_EQ(itemsOf(), abc);
    EXPECT_EQ(form_->RedoItem->Caption(), "Redo Paste");
    redo();
    EXPECT_EQ(itemsOf(), (Items{"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}));
    EXPECT_EQ(selection(), 5);
    undo();
    EXPECT_EQ(itemsOf(), abc);
    EXPECT_FALSE(form_->UndoItem->Enabled());
}

// Shift+Insert pastes as Ctrl+V does; with no text on the clipboard the
// entry does not apply and its keys do nothing.
TEST_F(PasteTest, ShiftInsertPastesAndAnEmptyClipboardChangesNothing)
{
    open(abc, 1);
    EXPECT_FALSE(form_->PasteItemsItem->Enabled());
    EXPECT_EQ(keyInList(Qt::Key_V, Qt::ControlModifier).count, 0);
    EXPECT_EQ(keyInList(Qt::Key_Insert, Qt::ShiftModifier).count, 0);
    EXPECT_EQ(itemsOf(), abc);
    EXPECT_EQ(selection(), 1);
    EXPECT_FALSE(form_->UndoItem->Enabled());

    auto* image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("\x89PNG", 4));
    QApplication::clipboard()->setMimeData(image);
    EXPECT_FALSE(form_->PasteItemsItem->Enabled());

    QApplication::clipboard()->setText(QStringLiteral("delta"));
    EXPECT_TRUE(form_->PasteItemsItem->Enabled());
    keyInList(Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(itemsOf(), (Items{"alpha", "beta", "gamma", "delta"}));
    EXPECT_EQ(selection(), 3);
}

// A long paste into a long list keeps the list's own items and order, in
// one step that the journal holds, the refusals among them.
TEST_F(PasteTest, ManyLinesIntoAManyItemsList)
{
    open(longList({}, 5000), 0);
    QString text;
    for (int i = 4000; i < 9000; ++i)
        text += QStringLiteral("item %1\r\n").arg(i);
    const SeenDialog seen = paste(text, enter());
    ASSERT_EQ(seen.count, 1);
    EXPECT_TRUE(seen.text.simplified().contains(
        "4000 of 5000 lines were added as items. 1000 lines were not: 1000 already in the list."))
        << seen.text.toStdString();
    EXPECT_EQ(itemsOf(), longList({}, 9000));
    EXPECT_EQ(selection(), 8999);
    EXPECT_TRUE(rowInView(8999));
}

// ------------------------------------------------------------- Copy All

struct CopyAllCase {
    const char* name;
    Items items;
    QString copied;
};

void PrintTo(const CopyAllCase& row, std::ostream* out) { *out << row.name; }

class CopyAllTest : public EditCommandsTest, public ::testing::WithParamInterface<CopyAllCase> {};

TEST_P(CopyAllTest, PutsEveryItemOnTheClipboardALineEach)
{
    const CopyAllCase& c = GetParam();
    open(c.items, 0);
    QApplication::clipboard()->setText(QStringLiteral("before"));

    keyInList(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);

    EXPECT_EQ(QApplication::clipboard()->text(), c.copied);
    EXPECT_EQ(itemsOf(), c.items);
    EXPECT_EQ(selection(), 0);
    // Pasted back, every line is an item already.
    EXPECT_TRUE(form_->PasteItemsItem->Enabled());
}

INSTANTIATE_TEST_SUITE_P(
    Lists, CopyAllTest,
    ::testing::Values(CopyAllCase{"lf_between_and_none_after_the_last", abc, "alpha\nbeta\ngamma"},
                      CopyAllCase{"one_item", {"alpha"}, "alpha"},
                      CopyAllCase{"an_empty_item_is_an_empty_line", {"alpha", "", "gamma"}, "alpha\n\ngamma"},
                      // A Windows-1252 item among UTF-8 ones: each as shown.
                      CopyAllCase{"items_that_are_not_utf8_as_they_are_shown", {"caf\xE9", "na\xC3\xAFve", "\x80uro"},
                                  QString::fromUtf8("caf\xC3\xA9\nna\xC3\xAFve\n\xE2\x82\xAC" "uro")},
                      CopyAllCase{"a_long_item_whole", {String(4999, 'x') + "y", "z"}, QString(4999, 'x') + "y\nz"}),
    rowName<CopyAllCase>);

// Ctrl+C still copies the selected item alone; an empty list has nothing
// to copy, and Copy All Items does not apply.
TEST_F(EditCommandsTest, CopyAllLeavesCtrlCToTheSelectedItem)
{
    open(abc, 2);
    keyInList(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "gamma");

    open({}, -1);
    QApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_FALSE(form_->CopyAllItemsItem->Enabled());
    keyInList(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "before");
}

// ------------------------------------------------------------------ Find

// A key in the list, and the text typed into the Find dialog where it
// opens one (nullptr: it must not).
struct FindStep {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    const char* typed;
    int selectedAfter;
    bool nothingFound = false;
};

struct FindCase {
    const char* name;
    Items items;
    int selected;
    std::vector<FindStep> steps;
};

void PrintTo(const FindCase& row, std::ostream* out) { *out << row.name; }

class FindTest : public EditCommandsTest, public ::testing::WithParamInterface<FindCase> {};

TEST_P(FindTest, SelectsTheNextItemThatContainsTheText)
{
    const FindCase& c = GetParam();
    open(c.items, c.selected);
    int step = 0;
    for (const FindStep& s : c.steps) {
        SCOPED_TRACE("step " + std::to_string(++step));
        const SeenDialog seen = keyInList(s.key, s.modifiers, [&s](QDialog& dialog) {
            if (qobject_cast<QMessageBox*>(&dialog) != nullptr)
                clickDialogButton(dialog, QDialogButtonBox::Ok);
            else
                typeAndEnter(QString::fromUtf8(s.typed))(dialog);
        });
        EXPECT_EQ(seen.count, (s.typed != nullptr ? 1 : 0) + (s.nothingFound ? 1 : 0));
        if (s.nothingFound) {
            EXPECT_TRUE(seen.text.startsWith("No item contains")) << seen.text.toStdString();
        }
        EXPECT_EQ(selection(), s.selectedAfter);
        EXPECT_TRUE(rowInView(s.selectedAfter));
    }
    expectCommandAftermath();
}

const Items fruit = {"Apple", "banana", "cherry", "PINEAPPLE", "grape", "apricot"};
const Items far = longList({"needle"}, 300);

INSTANTIATE_TEST_SUITE_P(
    Searches, FindTest,
    ::testing::Values(
        FindCase{"enter_selects_the_first_after_the_selected_one", fruit, 0,
                 {{Qt::Key_F, Qt::ControlModifier, "apple", 3}}},
        FindCase{"letter_case_aside_anywhere_in_the_item", fruit, 3,
                 {{Qt::Key_F, Qt::ControlModifier, "APP", 0}}},
        FindCase{"with_nothing_selected_from_the_first_item", fruit, -1,
                 {{Qt::Key_F, Qt::ControlModifier, "an", 1}}},
        FindCase{"f3_goes_on_and_round_the_end", fruit, 0,
                 {{Qt::Key_F, Qt::ControlModifier, "ap", 3},
                  {Qt::Key_F3, Qt::NoModifier, nullptr, 4},
                  {Qt::Key_F3, Qt::NoModifier, nullptr, 5},
                  {Qt::Key_F3, Qt::NoModifier, nullptr, 0}}},
        FindCase{"shift_f3_goes_back_and_round_the_start", fruit, 3,
                 {{Qt::Key_F, Qt::ControlModifier, "ap", 4},
                  {Qt::Key_F3, Qt::ShiftModifier, nullptr, 3},
                  {Qt::Key_F3, Qt::ShiftModifier, nullptr, 0},
                  {Qt::Key_F3, Qt::ShiftModifier, nullptr, 5}}},
        FindCase{"the_only_match_is_found_again_from_itself", fruit, 2,
                 {{Qt::Key_F, Qt::ControlModifier, "cher", 2}, {Qt::Key_F3, Qt::NoModifier, nullptr, 2}}},
        FindCase{"nothing_found_keeps_the_selection_and_says_so", fruit, 2,
                 {{Qt::Key_F, Qt::ControlModifier, "kiwi", 2, true}, {Qt::Key_F3, Qt::NoModifier, nullptr, 2, true}}},
        FindCase{"f3_with_nothing_searched_yet_asks_first", fruit, 0,
                 {{Qt::Key_F3, Qt::NoModifier, "rap", 4}, {Qt::Key_F3, Qt::ShiftModifier, nullptr, 4}}},
        FindCase{"as_the_items_are_shown_utf8_and_windows_1252",
                 {"plain", "CAF\xC3\x89", "caf\xE9 au lait", "\x80uro"}, 0,
                 {{Qt::Key_F, Qt::ControlModifier, "caf\xC3\xA9", 1},
                  {Qt::Key_F3, Qt::NoModifier, nullptr, 2},
                  {Qt::Key_F3, Qt::NoModifier, nullptr, 1},
                  {Qt::Key_F, Qt::ControlModifier, "\xE2\x82\xAC", 3}}},
        FindCase{"round_a_long_list_into_view", far, 150,
                 {{Qt::Key_F, Qt::ControlModifier, "needle", 0}, {Qt::Key_F3, Qt::ShiftModifier, nullptr, 0}}}),
    rowName<FindCase>);

// The dialog is New's, titled Find, and starts with the last text searched
// for in this run.
TEST_F(EditCommandsTest, FindAsksWithTheLastTextSearchedFor)
{
    open(abc, 0);
    SeenDialog seen = keyInList(Qt::Key_F, Qt::ControlModifier, typeAndEnter("amm"));
    ASSERT_TRUE(seen.input);
    EXPECT_EQ(seen.title, "Find");
    EXPECT_EQ(seen.startText, "");
    expectOwnedByWindow(seen);
    EXPECT_EQ(selection(), 2);

    seen = keyInList(Qt::Key_F, Qt::ControlModifier, escape());
    EXPECT_EQ(seen.startText, "amm");
    EXPECT_EQ(selection(), 2);
    EXPECT_FALSE(form_->UndoItem->Enabled());
}

} // namespace
