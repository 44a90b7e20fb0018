// The text of a one-line field without its widget: what undo and redo take
// back and give again, that a long text is shared and not copied, and that
// the steps of the cursor found in a stretch of the text are those of the
// whole text.

#include "dialogs/LineEditing.h"
#include "support/MarkedText.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

namespace {

using Kind = LineEditing::Kind;

void type(LineEditing& e, const QString& typed)
{
    for (const QChar c : typed)
        e.replace(e.selectionStart(), e.selectionEnd(), QString(c), Kind::Typing);
}

void backspace(LineEditing& e) { e.replace(e.previousCodePoint(e.cursor()), e.cursor(), {}, Kind::DeletingBackward); }
void del(LineEditing& e) { e.replace(e.cursor(), e.nextCharacter(e.cursor()), {}, Kind::DeletingForward); }

struct UndoCase {
    const char* name;
    QString start; // the text, with the cursor at its end
    std::function<void(LineEditing&)> edits;
    QString edited;            // marked, after the edits
    QString undone;            // marked, after one undo
    std::vector<QString> more; // marked, after each further undo
};

void PrintTo(const UndoCase& row, std::ostream* out) { *out << row.name; }

class LineEditingUndoTest : public testing::TestWithParam<UndoCase> {};

// Each undo takes one step back, to the start's text at the last; one more
// changes nothing, and redoing them all gives the edited text again.
TEST_P(LineEditingUndoTest, TakesBackOneStepAtATimeAndRedoGivesItAgain)
{
    const UndoCase& c = GetParam();
    LineEditing e;
    e.setText(c.start);
    c.edits(e);
    ASSERT_EQ(MarkedText(e), c.edited);
    e.undo();
    EXPECT_EQ(MarkedText(e), c.undone);
    for (const QString& state : c.more) {
        e.undo();
        EXPECT_EQ(MarkedText(e), state);
    }
    EXPECT_EQ(e.text(), c.start);
    EXPECT_FALSE(e.canUndo());
    e.undo();
    EXPECT_EQ(e.text(), c.start);
    while (e.canRedo())
        e.redo();
    EXPECT_EQ(e.text(), Unmark(c.edited).text);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, LineEditingUndoTest,
    testing::Values(
        UndoCase{"letters_typed_one_after_the_other_are_one_step", "",
                 [](LineEditing& e) { type(e, "abc"); }, "abc|", "|", {}},
        UndoCase{"a_move_of_the_cursor_ends_the_step", "",
                 [](LineEditing& e) {
                     type(e, "ab");
                     e.moveCursor(1, false);
                     type(e, "x");
                 },
                 "ax|b", "a|b", {"|"}},
        UndoCase{"backspaces_one_after_the_other_are_one_step", "abcd",
                 [](LineEditing& e) {
                     backspace(e);
                     backspace(e);
                 },
                 "ab|", "abcd|", {}},
        UndoCase{"deletes_one_after_the_other_are_one_step", "abcd",
                 [](LineEditing& e) {
                     e.moveCursor(1, false);
                     del(e);
                     del(e);
                 },
                 "a|d", "a|bcd", {}},
        UndoCase{"a_backspace_after_typing_is_a_step_of_its_own", "",
                 [](LineEditing& e) {
                     type(e, "ab");
                     backspace(e);
                 },
                 "a|", "ab|", {"|"}},
        UndoCase{"typing_over_a_selection_gives_it_back_selected", "abcd",
                 [](LineEditing& e) {
                     e.moveCursor(1, false);
                     e.moveCursor(3, true);
                     type(e, "xy");
                 },
                 "axy|d", "a^bc|d", {}},
        UndoCase{"backspace_takes_a_surrogate_pair_whole", QString::fromUtf8("a\xF0\x9F\x98\x80"),
                 [](LineEditing& e) { backspace(e); }, "a|", QString::fromUtf8("a\xF0\x9F\x98\x80|"), {}},
        UndoCase{"a_paste_over_all_is_one_step", "old",
                 [](LineEditing& e) {
                     e.moveCursor(0, false);
                     e.moveCursor(3, true);
                     e.replace(0, 3, "pasted", Kind::Other);
                 },
                 "pasted|", "^old|", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEditingTest, AnEditAfterAnUndoDropsWhatCouldBeRedone)
{
    LineEditing e;
    type(e, "ab");
    e.undo();
    type(e, "c");
    EXPECT_FALSE(e.canRedo());
    e.redo();
    EXPECT_EQ(MarkedText(e), "c|");
}

// A paste over all of a long text, and its undo, share the texts: neither
// is copied, and the history holds nothing else.
TEST(LineEditingTest, APasteOverAllOfALongTextAndItsUndoCopyNeither)
{
    const QString old(1'000'000, u'o');
    const QString pasted(1'000'000, u'p');
    LineEditing e;
    e.setText(old);
    EXPECT_EQ(e.text().constData(), old.constData());
    e.moveCursor(0, true);
    e.replace(e.selectionStart(), e.selectionEnd(), pasted, Kind::Other);
    EXPECT_EQ(e.text().constData(), pasted.constData());
    e.undo();
    EXPECT_EQ(e.text().constData(), old.constData());
    e.redo();
    EXPECT_EQ(e.text().constData(), pasted.constData());
}

// ------------------------------------------------- steps of the cursor

struct StepCase {
    const char* name;
    QString text;
};

void PrintTo(const StepCase& row, std::ostream* out) { *out << row.name; }

class LineEditingStepTest : public testing::TestWithParam<StepCase> {};

// From every position, a step by character or by word lands where
// QTextLayout over the whole text puts it: the stretches searched are long
// enough, also where a word or a blank runs past the first stretch.
TEST_P(LineEditingStepTest, StepsAsQTextLayoutDoesOverTheWholeText)
{
    const QString& text = GetParam().text;
    LineEditing e;
    e.setText(text);
    const QTextLayout whole(text);
    for (int p = 0; p <= text.size(); ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(e.nextCharacter(p), whole.nextCursorPosition(p, QTextLayout::SkipCharacters));
        EXPECT_EQ(e.previousCharacter(p), whole.previousCursorPosition(p, QTextLayout::SkipCharacters));
        EXPECT_EQ(e.nextWord(p), whole.nextCursorPosition(p, QTextLayout::SkipWords));
        EXPECT_EQ(e.previousWord(p), whole.previousCursorPosition(p, QTextLayout::SkipWords));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, LineEditingStepTest,
    testing::Values(StepCase{"words_blanks_and_separators", "one, two  three...four"},
                    StepCase{"a_combining_accent_and_a_surrogate_pair",
                             QString::fromUtf8("cafe\xCC\x81 \xF0\x9F\x98\x80 x")},
                    StepCase{"a_word_longer_than_the_first_stretch", QString(300, u'w') + " end"},
                    StepCase{"blanks_longer_than_the_first_stretch", "start" + QString(300, u' ') + "end"},
                    StepCase{"accents_longer_than_the_first_stretch",
                             "a" + QString(200, QChar(char16_t(0x0301))) + "b"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineEditingTest, ADoubleClickSelectsTheWordWithoutTheBlanksAfterIt)
{
    LineEditing e;
    e.setText("hello world  again");
    const struct {
        qsizetype at, start, end;
    } cases[] = {{1, 0, 5}, {8, 6, 11}, {17, 13, 18}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.at);
        e.selectWordAt(c.at);
        EXPECT_EQ(e.selectionStart(), c.start);
        EXPECT_EQ(e.selectionEnd(), c.end);
        EXPECT_EQ(e.cursor(), c.end);
    }
}

} // namespace
