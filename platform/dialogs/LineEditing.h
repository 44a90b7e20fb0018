#pragma once

#include <QString>
#include <QTextLayout>

#include <algorithm>
#include <cstddef>
#include <vector>

// The text of a one-line field with its cursor, its selection and its undo
// history, without a widget. A position is an index into the text (UTF-16
// code units) between two characters; the selection runs from the anchor
// to the cursor. Every edit replaces one range of the text, and the
// history keeps of it only the text that is out of the field: what an edit
// took away, until it is undone, and then what it had put in. So pasting a
// long text into an empty field, or over all of it, keeps no copy of
// either text, where QLineEdit keeps a record of some 20 bytes for every
// character typed, pasted or deleted. The cost of an edit is that of
// changing the text itself, whatever its length; the boundaries of
// characters and words are found in a stretch of text around the position,
// never in the whole of it.
class LineEditing {
public:
    // What one edit did: at position, removed was taken out and inserted
    // characters put in its place.
    struct Change {
        qsizetype position = 0;
        QString removed;
        qsizetype inserted = 0;
    };

    // How an edit joins the undo history: characters typed one after the
    // other, or deleted one after the other in one direction, are one step;
    // any other edit is a step of its own.
    enum class Kind { Typing, DeletingBackward, DeletingForward, Other };

    // The text.
    const QString& text() const { return text_; }
    // Where the cursor is.
    qsizetype cursor() const { return cursor_; }
    // The other end of the selection; the cursor when nothing is selected.
    qsizetype anchor() const { return anchor_; }
    // Whether some text is selected.
    bool hasSelection() const { return cursor_ != anchor_; }
    // The lower end of the selection.
    qsizetype selectionStart() const { return std::min(cursor_, anchor_); }
    // The upper end of the selection.
    qsizetype selectionEnd() const { return std::max(cursor_, anchor_); }
    // The selected text (no copy when it is all of the text).
    QString selectedText() const { return text_.mid(selectionStart(), selectionEnd() - selectionStart()); }

    // Replaces the whole text (sharing it, not copying it), puts the cursor
    // at its end with nothing selected and forgets the history.
    void setText(const QString& text);

    // Moves the cursor to position, kept within the text; with select the
    // anchor stays where it is, else it follows the cursor. Ends the undo
    // step being typed.
    void moveCursor(qsizetype position, bool select);
    // Selects the word at position, as a double click does in QLineEdit.
    void selectWordAt(qsizetype position);

    // Replaces the characters from start to end with inserted, puts the
    // cursor behind them with nothing selected, and keeps the edit for
    // undo as kind says. Returns what changed.
    Change replace(qsizetype start, qsizetype end, const QString& inserted, Kind kind);

    // Whether there is an edit to undo.
    bool canUndo() const { return done_ > 0; }
    // Whether there is an undone edit to do again.
    bool canRedo() const { return done_ < steps_.size(); }
    // Takes the last edit back, with the cursor and selection it found;
    // returns what changed (nothing when there was nothing to undo).
    Change undo();
    // Does the last undone edit again; returns what changed (nothing when
    // there was nothing to redo).
    Change redo();

    // The cursor position after the character at position (a character as
    // the user sees it, which may be several code points).
    qsizetype nextCharacter(qsizetype position) const { return next(position, QTextLayout::SkipCharacters); }
    // The cursor position before the character that ends at position.
    qsizetype previousCharacter(qsizetype position) const { return previous(position, QTextLayout::SkipCharacters); }
    // Where Ctrl+Right takes the cursor from position, as in QLineEdit.
    qsizetype nextWord(qsizetype position) const { return next(position, QTextLayout::SkipWords); }
    // Where Ctrl+Left takes the cursor from position, as in QLineEdit.
    qsizetype previousWord(qsizetype position) const { return previous(position, QTextLayout::SkipWords); }
    // The position before the code point that ends at position: what
    // Backspace takes away, a surrogate pair whole.
    qsizetype previousCodePoint(qsizetype position) const;

private:
    // One edit: the characters from position on that it put into the field
    // (length of them while it is done), and the text that is out of the
    // field (what it removed while it is done, what it inserted while it
    // is undone).
    struct Step {
        qsizetype position;
        qsizetype length;
        QString out;
        Kind kind;
        qsizetype cursorBefore;
        qsizetype anchorBefore;
    };

    qsizetype next(qsizetype position, QTextLayout::CursorMode mode) const;
    qsizetype previous(qsizetype position, QTextLayout::CursorMode mode) const;
    bool joins(const Step& last, qsizetype start, qsizetype end, qsizetype inserted, Kind kind) const;
    // Puts step.out into the field in place of its length characters, and
    // keeps those instead: an undo and a redo are the same exchange.
    Change exchange(Step& step);
    void splice(qsizetype start, qsizetype length, const QString& with);

    QString text_;
    qsizetype cursor_ = 0;
    qsizetype anchor_ = 0;
    std::vector<Step> steps_;
    std::size_t done_ = 0; // steps_[0, done_) are done, the rest undone
    bool joinable_ = false; // the last done step may take the next edit
};
