// The one-line field of the input dialog as a user and a screen reader
// meet it: keys, the clipboard, undo, the mouse, input methods, the part of
// a long text in view, and its accessible text.

#include "dialogs/LineField.h"
#include "support/MarkedText.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <ostream>
#include <vector>

namespace {

using Keys = std::function<void(QWidget*)>;

// The key is turned into a sequence only when the step runs, since the bindings come from the
// platform's theme, which needs the application object, and the table's rows may be built before
// that exists.
Keys standard(QKeySequence::StandardKey key)
{
    return [key](QWidget* w) { QTest::keySequence(w, QKeySequence(key)); };
}

Keys press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    return [key, modifiers](QWidget* w) { QTest::keyClick(w, key, modifiers); };
}

// Each UTF-16 unit goes out as a key event of its own, with no real key code, so the field has to
// take the character from the event's text. A surrogate pair would arrive as two halves.
Keys typed(const QString& text)
{
    return [text](QWidget* w) {
        for (const QChar c : text)
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    };
}

// A field in a shown, active window, with the keyboard focus, above the
// label that names it.
class LineFieldTest : public testing::Test {
protected:
    void SetUp() override
    {
        auto* layout = new QVBoxLayout(&window_);
        label_ = new QLabel(QStringLiteral("Enter new value"), &window_);
        field_ = new LineField(&window_);
        label_->setBuddy(field_);
        layout->addWidget(label_);
        layout->addWidget(field_);
        window_.resize(240, 80);
        window_.show();
        window_.activateWindow();
        // The window has to be active before setFocus, or the field would not get the keyboard. A
        // fatal failure here makes gtest skip the test's body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
        field_->setFocus();
    }

    // The clipboard outlives the fixture, so text left on it would reach the next test.
    void TearDown() override { QApplication::clipboard()->clear(); }

    // Puts marked's text, selection and cursor into the field.
    void start(const QString& marked)
    {
        // "a^bc|d" becomes the text "abcd" with the anchor at 1 and the cursor at 3. The text must
        // be set before the selection, whose positions refer to it.
        const UnmarkedText state = Unmark(marked);
        field_->setText(state.text);
        field_->setSelection(state.anchor, state.cursor);
    }

    QString marked() const { return MarkedText(field_->editing()); }

    // Whether the character at position is drawn inside the field.
    bool inView(qsizetype position) const
    {
        // A character cut off at the edge does not count: its whole rectangle must lie inside the
        // contents.
        const QRect rect = field_->characterRect(position);
        return !rect.isEmpty() && field_->contentsRect().contains(rect);
    }

    // Owns the label and the field as their parent, so the two pointers below must not be deleted.
    QWidget window_;
    QLabel* label_ = nullptr;
    LineField* field_ = nullptr;
};

// ---------------------------------------------------------------- keys

struct KeyCase {
    const char* name;
    QString start; // marked
    std::vector<Keys> keys;
    QString end; // marked
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << row.name; }

// Takes WithParamInterface and not TestWithParam, which would bring in testing::Test a second
// time.
class LineFieldKeyTest : public LineFieldTest, public testing::WithParamInterface<KeyCase> {};

TEST_P(LineFieldKeyTest, EditsAsALineEditDoes)
{
    const KeyCase& c = GetParam();
    // This text is there for the row that pastes without copying first; the cut row replaces it
    // with its own.
    QApplication::clipboard()->setText(QStringLiteral("x\ny"));
    start(c.start);
    for (const Keys& keys : c.keys)
        keys(field_);
    EXPECT_EQ(marked(), c.end);
}

// In "ab|c^" the anchor stays at 3 while the cursor steps back to 2. The cut row takes "ab" out,
// goes to the end of "cd" and pastes there, giving "cdab|". Delete removes a letter and its
// combining accent together, two units, and one undo takes back both letters of "cd".
INSTANTIATE_TEST_SUITE_P(
    Keys, LineFieldKeyTest,
    testing::Values(
        KeyCase{"typing_goes_in_at_the_cursor", "ab|cd", {typed("xy")}, "abxy|cd"},
        KeyCase{"typing_replaces_the_selection", "a^bc|d", {typed(QString::fromUtf8("\xC3\xA9"))},
                QString::fromUtf8("a\xC3\xA9|d")},
        KeyCase{"right_on_a_selection_goes_to_its_end", "a|bc^d", {press(Qt::Key_Right)}, "abc|d"},
        KeyCase{"left_on_a_selection_goes_to_its_start", "a^bc|d", {press(Qt::Key_Left)}, "a|bcd"},
        KeyCase{"shift_left_selects_the_character_before", "abc|", {press(Qt::Key_Left, Qt::ShiftModifier)},
                "ab|c^"},
        KeyCase{"home_then_shift_end_selects_all", "ab|c", {press(Qt::Key_Home), press(Qt::Key_End, Qt::ShiftModifier)},
                "^abc|"},
        KeyCase{"select_all", "a|bc", {standard(QKeySequence::SelectAll)}, "^abc|"},
        KeyCase{"backspace_deletes_the_character_before", "ab|c", {press(Qt::Key_Backspace)}, "a|c"},
        KeyCase{"backspace_at_the_start_deletes_nothing", "|abc", {press(Qt::Key_Backspace)}, "|abc"},
        KeyCase{"backspace_takes_a_surrogate_pair_whole", QString::fromUtf8("a\xF0\x9F\x98\x80|"),
                {press(Qt::Key_Backspace)}, "a|"},
        KeyCase{"delete_takes_a_letter_with_its_accent", QString::fromUtf8("|e\xCC\x81x"), {press(Qt::Key_Delete)},
                "|x"},
        KeyCase{"the_word_before_is_deleted", "one two|", {standard(QKeySequence::DeleteStartOfWord)}, "one |"},
        KeyCase{"undo_takes_back_what_was_typed", "ab|", {typed("cd"), standard(QKeySequence::Undo)}, "ab|"},
        KeyCase{"redo_gives_it_again", "ab|", {typed("cd"), standard(QKeySequence::Undo), standard(QKeySequence::Redo)},
                "abcd|"},
        KeyCase{"undo_gives_back_a_selection_typed_over", "a^bc|d", {typed("x"), standard(QKeySequence::Undo)},
                "a^bc|d"},
        KeyCase{"cut_then_paste_moves_the_text", "^ab|cd",
                {standard(QKeySequence::Cut), press(Qt::Key_End), standard(QKeySequence::Paste)}, "cdab|"},
        KeyCase{"a_pasted_line_break_is_kept", "a|", {standard(QKeySequence::Paste)}, "ax\ny|"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineFieldTest, CopyPutsTheSelectionOnTheClipboardAndLeavesTheText)
{
    start("a^bc|d");
    QTest::keySequence(field_, QKeySequence(QKeySequence::Copy));
    EXPECT_EQ(QApplication::clipboard()->text(), "bc");
    EXPECT_EQ(marked(), "a^bc|d");
}

// Enter and Escape go on to the dialog, which accepts and cancels with them.
TEST_F(LineFieldTest, EnterAndEscapeAreLeftToTheWindow)
{
    start("ab|");
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        // The event is sent by hand so that its accepted flag can be read afterwards. Qt passes an
        // ignored key event on to the parent, and the plain window ignores it too, so the flag
        // ends false only if the field let the key go.
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(field_, &event);
        EXPECT_FALSE(event.isAccepted()) << key;
    }
    EXPECT_EQ(marked(), "ab|");
}

// -------------------------------------------------------- what is in view

TEST_F(LineFieldTest, TheViewFollowsTheCursorThroughALongText)
{
    QString text;
    for (int i = 0; i < 100'000; ++i)
        text += QString::number(i % 10);
    field_->setText(text);
    const qsizetype last = text.size() - 1;
    EXPECT_TRUE(inView(last)) << "the cursor starts at the end";
    EXPECT_FALSE(inView(0));

    QTest::keyClick(field_, Qt::Key_Home);
    EXPECT_TRUE(inView(0));
    EXPECT_FALSE(inView(last));
    EXPECT_LT(field_->characterRect(0).left(), field_->contentsRect().left() + 8) << "the text begins at the left";

    // Stepping right past the right edge scrolls by what the step passed:
    // the character before the cursor stays in view.
    for (int step = 1; step <= 200; ++step) {
        QTest::keyClick(field_, Qt::Key_Right);
        // After step n the cursor is at n, so n - 1 is the character just passed. ASSERT stops at
        // the first miss instead of repeating it for the steps that follow.
        ASSERT_TRUE(inView(step - 1)) << step;
    }
    EXPECT_FALSE(inView(0));
    QTest::keyClick(field_, Qt::Key_End);
    QTest::keyClick(field_, Qt::Key_Backspace);
    // Backspace took the last character, so the text now ends one position earlier, at last - 1.
    EXPECT_TRUE(inView(last - 1));
    const QRect caret = field_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    EXPECT_TRUE(field_->rect().intersects(caret));
}

// ---------------------------------------------------------------- mouse

TEST_F(LineFieldTest, AClickPlacesTheCursorADragSelectsAndADoubleClickTakesAWord)
{
    start("hello world|");
    // One pixel inside the left edge of "w", character 6, so the nearest gap between characters is
    // the one before it; the next point does the same for "e", character 1.
    const QPoint w = field_->characterRect(6).topLeft() + QPoint(1, field_->characterRect(6).height() / 2);
    const QPoint e = field_->characterRect(1).topLeft() + QPoint(1, field_->characterRect(1).height() / 2);
    QTest::mouseClick(field_, Qt::LeftButton, Qt::NoModifier, w);
    EXPECT_EQ(marked(), "hello |world");

    QTest::mousePress(field_, Qt::LeftButton, Qt::NoModifier, e);
    // A move names no button of its own; the left button among those held is what makes it a drag.
    // The press put the anchor at 1, and the move takes the cursor to 6.
    QMouseEvent move(QEvent::MouseMove, QPointF(w), field_->mapToGlobal(QPointF(w)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(field_, &move);
    QTest::mouseRelease(field_, Qt::LeftButton, Qt::NoModifier, w);
    EXPECT_EQ(marked(), "h^ello |world");

    QTest::mouseDClick(field_, Qt::LeftButton, Qt::NoModifier, w + QPoint(4, 0));
    EXPECT_EQ(marked(), "hello ^world|");
}

// -------------------------------------------------------- input methods

TEST_F(LineFieldTest, AnInputMethodComposesCommitsAndReplaces)
{
    start("ab|");
    QInputMethodEvent composing(QStringLiteral("k"), {});
    QApplication::sendEvent(field_, &composing);
    EXPECT_EQ(marked(), "ab|") << "the text being composed is not the field's yet";

    // No text being composed is given, so this event ends the composition as it commits.
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("ka"));
    QApplication::sendEvent(field_, &committed);
    EXPECT_EQ(marked(), "abka|");

    QInputMethodEvent replaced;
    // The -1 counts from the cursor: with the cursor at 4, one character from position 3 goes, the
    // "a", and "Z" takes its place.
    replaced.setCommitString(QStringLiteral("Z"), -1, 1);
    QApplication::sendEvent(field_, &replaced);
    EXPECT_EQ(marked(), "abkZ|");
}

// An input method is told the text around the cursor, with the cursor's
// place in it, not the whole of a long text.
TEST_F(LineFieldTest, AnInputMethodIsToldTheTextAroundTheCursor)
{
    QString text;
    for (int i = 0; i < 100'000; ++i)
        text += QChar(u'a' + i % 26);
    field_->setText(text);
    field_->setSelection(50'000, 50'000);
    const QString around = field_->inputMethodQuery(Qt::ImSurroundingText).toString();
    const int cursor = field_->inputMethodQuery(Qt::ImCursorPosition).toInt();
    EXPECT_LE(around.size(), 2000);
    ASSERT_GT(cursor, 0);
    // The cursor's place is relative to the stretch, so the stretch begins at 50,000 - cursor in
    // the whole text. The letters repeat only after 26, so a stretch off by a few places would not
    // match.
    EXPECT_EQ(around, text.mid(50'000 - cursor, around.size()));
    EXPECT_EQ(field_->inputMethodQuery(Qt::ImTextBeforeCursor).toString(), around.left(cursor));
}

// --------------------------------------------------------- screen reader

TEST_F(LineFieldTest, AScreenReaderSeesEditableTextNamedByItsLabel)
{
    const QString word(1000, u'w');
    start("alpha " + word + " omega|");
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(field_);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_TRUE(field->state().editable);
    EXPECT_EQ(field->text(QAccessible::Name), label_->text());
    QAccessibleTextInterface* text = field->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->characterCount(), field_->text().size());
    EXPECT_EQ(text->cursorPosition(), field_->text().size());

    // A word longer than the stretch first looked at is found whole.
    int startOffset = 0;
    int endOffset = 0;
    // "alpha " is 6 units, so the word runs from 6 to 6 + 1000, the end not included. Offset 500
    // is well inside it.
    EXPECT_EQ(text->textAtOffset(500, QAccessible::WordBoundary, &startOffset, &endOffset), word);
    EXPECT_EQ(startOffset, 6);
    EXPECT_EQ(endOffset, 1006);
    EXPECT_EQ(text->textAtOffset(2, QAccessible::CharBoundary, &startOffset, &endOffset), "p");

    text->setSelection(0, 0, 5);
    EXPECT_EQ(field_->editing().selectionStart(), 0);
    EXPECT_EQ(field_->editing().selectionEnd(), 5);
    QAccessibleEditableTextInterface* editable = field->editableTextInterface();
    ASSERT_NE(editable, nullptr);
    // The end offset is not included, so the blank at 5 stays between the new "beta" and the long
    // word.
    editable->replaceText(0, 5, QStringLiteral("beta"));
    EXPECT_TRUE(field_->text().startsWith("beta " + word));
}

} // namespace
