/*
 * Edits and draws a one-line text field as a Qt widget, laying out just a stretch of the text, so
 * that a very long text costs little per key. Keys, mouse, input methods, menu entries and drops
 * all become calls on editing_, which holds text, cursor, selection and history, followed by
 * changed(), which scrolls the view, restarts the caret and informs accessibility. Painting, hit
 * testing and caret geometry share one cached layout, shown_, covering first_ to shownEnd_.
 * Whatever alters the text, cursor, preedit text, font or size has to be followed by
 * keepCaretInView(), because that is where the cached layout is dropped.
 */
#include "dialogs/LineField.h"

#include "dialogs/LineFieldAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextCharFormat>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// QLineEdit's room between its frame's contents and its text, in pixels.
constexpr int horizontalMargin = 2;
// Counts in the size hints alone; lineRect centres the line in whatever height the field has.
constexpr int verticalMargin = 1;

// A stretch grows to this many characters at the most, however little room
// they take (a text of nothing but zero-width characters).
constexpr qsizetype longestStretch = qsizetype(1) << 16;

// How far on either side of the cursor an input method is told the text.
constexpr qsizetype surroundingReach = 512;

// The characters from start to end as the field shows them.
QString shownText(const QString& text, qsizetype start, qsizetype end)
{
    // Characters are replaced one for one, so an index into the shown text plus start is still a
    // position in the real text. A tab or line break becomes a space: "a\tb" shows as "a b", three
    // characters as before. A line separator left in would end the layout's single line early.
    QString shown = text.mid(start, end - start);
    for (QChar& c : shown)
        if (c.unicode() < 0x20 || c == QChar::LineSeparator || c == QChar::ParagraphSeparator ||
            c == QChar::ObjectReplacementCharacter)
            c = u' ';
    return shown;
}

// end, or the position after it where end would split a surrogate pair.
qsizetype notSplitting(const QString& text, qsizetype end)
{
    // Moves forward: with a pair at 9 and 10, an end of 10 becomes 11. The range tests come first
    // because at() must not be asked for the position behind the last character.
    return end > 0 && end < text.size() && text.at(end).isLowSurrogate() ? end + 1 : end;
}

// start, or the position before it where start would split a surrogate pair.
qsizetype notSplittingBack(const QString& text, qsizetype start)
{
    // Moves backward: with a pair at 9 and 10, a start of 10 becomes 9.
    return start > 0 && start < text.size() && text.at(start).isLowSurrogate() ? start - 1 : start;
}

// What a bound key does. Typing and Backspace have no value here, as editingKey handles them when
// no binding matches.
enum class Action {
    Undo, Redo, SelectAll, Copy, Paste, Cut, CutToEnd, CutAll,
    Home, End, SelectToHome, SelectToEnd,
    Right, Left, SelectRight, SelectLeft,
    WordRight, WordLeft, SelectWordRight, SelectWordLeft,
    Delete, DeleteWordRight, DeleteWordLeft,
};

// The keys of a line edit, in the order QLineEdit tries them: the first
// that matches a key press is what it does.
struct Binding {
    QKeySequence::StandardKey key;
    Action action;
};

// Start and end of line, block and document share one action each, since the field has a single
// line. The two line deletions map to cuts, so what they take away goes to the clipboard.
constexpr Binding bindings[] = {
    {QKeySequence::Undo, Action::Undo},
    {QKeySequence::Redo, Action::Redo},
    {QKeySequence::SelectAll, Action::SelectAll},
    {QKeySequence::Copy, Action::Copy},
    {QKeySequence::Paste, Action::Paste},
    {QKeySequence::Cut, Action::Cut},
    {QKeySequence::DeleteEndOfLine, Action::CutToEnd},
    {QKeySequence::MoveToStartOfLine, Action::Home},
    {QKeySequence::MoveToStartOfBlock, Action::Home},
    {QKeySequence::MoveToStartOfDocument, Action::Home},
    {QKeySequence::MoveToEndOfLine, Action::End},
    {QKeySequence::MoveToEndOfBlock, Action::End},
    {QKeySequence::MoveToEndOfDocument, Action::End},
    {QKeySequence::SelectStartOfLine, Action::SelectToHome},
    {QKeySequence::SelectStartOfBlock, Action::SelectToHome},
    {QKeySequence::SelectStartOfDocument, Action::SelectToHome},
    {QKeySequence::SelectEndOfLine, Action::SelectToEnd},
    {QKeySequence::SelectEndOfBlock, Action::SelectToEnd},
    {QKeySequence::SelectEndOfDocument, Action::SelectToEnd},
    {QKeySequence::MoveToNextChar, Action::Right},
    {QKeySequence::SelectNextChar, Action::SelectRight},
    {QKeySequence::MoveToPreviousChar, Action::Left},
    {QKeySequence::SelectPreviousChar, Action::SelectLeft},
    {QKeySequence::MoveToNextWord, Action::WordRight},
    {QKeySequence::MoveToPreviousWord, Action::WordLeft},
    {QKeySequence::SelectNextWord, Action::SelectWordRight},
    {QKeySequence::SelectPreviousWord, Action::SelectWordLeft},
    {QKeySequence::Delete, Action::Delete},
    {QKeySequence::DeleteEndOfWord, Action::DeleteWordRight},
    {QKeySequence::DeleteStartOfWord, Action::DeleteWordLeft},
    {QKeySequence::DeleteCompleteLine, Action::CutAll},
};

// Tells whether the menu can offer Paste; a clipboard without any data object counts as having no
// text.
bool clipboardHasText()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasText();
}

} // namespace

LineField::LineField(QWidget* parent) : QWidget(parent)
{
    // The initialiser of a static local runs once, with the first field made, so the accessibility
    // factory is in place before any field exists to be asked for its interface.
    static const bool accessible = [] {
        QAccessible::installFactory(&LineFieldAccessible::create);
        return true;
    }();
    (void)accessible;
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends the widget no input method events.
    setAttribute(Qt::WA_InputMethodEnabled);
    // Qt may now merge quick key presses into one event with several characters, which is why
    // editingKey inserts the whole of the event's text and not its first character.
    setAttribute(Qt::WA_KeyCompression);
    setAttribute(Qt::WA_MacShowFocusRect);
    // The control type tells the style to space the field in a layout as it spaces a line edit.
    setSizePolicy(QSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed, QSizePolicy::LineEdit));
    setBackgroundRole(QPalette::Base);
    setCursor(Qt::IBeamCursor);
    setAcceptDrops(true);
}

void LineField::setText(const QString& text)
{
    // The old text has to be taken before editing_ is overwritten, since it is what a screen
    // reader is told was removed.
    LineEditing::Change change{0, editing_.text(), text.size()};
    editing_.setText(text);
    // The view goes back to the start first; the cursor is at the end of the new text, so
    // changed() scrolls on from there if the text is too long for the line.
    first_ = 0;
    changed(&change);
}

// The cursor ends up behind the last character, so a long text scrolls to its end.
void LineField::selectAll() { setSelection(0, text().size()); }

void LineField::setSelection(qsizetype anchor, qsizetype cursor)
{
    // The first move drops the old selection and sets the anchor, the second leaves it there and
    // moves the cursor. A call with 5 and 2 selects characters 2 to 5 with the cursor at 2. Both
    // positions are clamped to the text by editing_.
    editing_.moveCursor(anchor, false);
    editing_.moveCursor(cursor, true);
    changed(nullptr);
}

void LineField::replaceText(qsizetype start, qsizetype end, const QString& text)
{
    // Kind::Other makes this an undo step of its own, even straight after typing.
    edit(start, end, text, LineEditing::Kind::Other);
}

// ------------------------------------------------------------- editing

void LineField::moveTo(qsizetype position, bool select)
{
    editing_.moveCursor(position, select);
    changed(nullptr);
}

void LineField::edit(qsizetype start, qsizetype end, const QString& inserted, LineEditing::Kind kind)
{
    // Insertions and deletions meet here; setText, undo and redo are the other ways to change the
    // text. The range is clamped by editing_, and inserted is stored as it is: line breaks in it
    // become spaces on the screen, not in the text.
    const LineEditing::Change change = editing_.replace(start, end, inserted, kind);
    changed(&change);
}

// Deletes the selection, or where there is none the characters from start
// to end.
void LineField::removeSelectionOr(qsizetype start, qsizetype end, LineEditing::Kind kind)
{
    // A selection wins over the range and is removed as a separate undo step, whatever kind was
    // passed. Callers that mean the selection alone pass 0 and 0, an empty range that does nothing
    // when there is no selection.
    if (editing_.hasSelection())
        edit(editing_.selectionStart(), editing_.selectionEnd(), {}, LineEditing::Kind::Other);
    else if (start < end)
        edit(start, end, {}, kind);
}

void LineField::undo()
{
    // With nothing to undo, the view, the caret and a screen reader are left undisturbed.
    if (!editing_.canUndo())
        return;
    const LineEditing::Change change = editing_.undo();
    changed(&change);
}

void LineField::redo()
{
    if (!editing_.canRedo())
        return;
    // The cursor lands behind the text put back, whereas an undo restores the cursor and selection
    // from before the edit.
    const LineEditing::Change change = editing_.redo();
    changed(&change);
}

void LineField::copy(QClipboard::Mode mode) const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty selection leaves the clipboard as it was. The mouse selection buffer exists on some
    // platforms, such as X11; elsewhere a copy in that mode does nothing.
    if (editing_.hasSelection() && (mode == QClipboard::Clipboard || clipboard->supportsSelection()))
        clipboard->setText(editing_.selectedText(), mode);
}

void LineField::cut()
{
    // The copy has to come first, because removing the selection leaves nothing to copy. With no
    // selection neither call has any effect.
    copy(QClipboard::Clipboard);
    removeSelectionOr(0, 0, LineEditing::Kind::Other);
}

void LineField::paste(QClipboard::Mode mode)
{
    const QString pasted = QGuiApplication::clipboard()->text(mode);
    // Empty text pasted over a selection deletes it; with no selection it is skipped, so that no
    // empty step enters the undo history.
    if (!pasted.isEmpty() || editing_.hasSelection())
        edit(editing_.selectionStart(), editing_.selectionEnd(), pasted, LineEditing::Kind::Other);
}

// After every change of the text, the cursor or the selection: the view
// follows the cursor, the caret shows at once, and an input method and a
// screen reader hear of it.
void LineField::changed(const LineEditing::Change* change)
{
    // The view has to be settled before updateMicroFocus, as an input method may answer that by
    // asking for the caret rectangle, which is read from the layout renewed here.
    keepCaretInView();
    restartBlink();
    update();
    updateMicroFocus();
    // With no assistive client listening, the copy of the inserted text and the events are spared.
    if (!QAccessible::isActive())
        return;
    // A null change means that just the cursor, the selection or the preedit text moved.
    if (change != nullptr) {
        const int at = static_cast<int>(change->position);
        const QString inserted = text().mid(change->position, change->inserted);
        // One event for each shape of edit: "x" typed over a selected "ab" at 3 is an update at 3,
        // deleting "ab" a removal, typing into a gap an insertion. An edit that neither removed
        // nor inserted anything is not reported as text.
        if (!change->removed.isEmpty() && !inserted.isEmpty()) {
            QAccessibleTextUpdateEvent told(this, at, change->removed, inserted);
            QAccessible::updateAccessibility(&told);
        } else if (!change->removed.isEmpty()) {
            QAccessibleTextRemoveEvent told(this, at, change->removed);
            QAccessible::updateAccessibility(&told);
        } else if (!inserted.isEmpty()) {
            QAccessibleTextInsertEvent told(this, at, inserted);
            QAccessible::updateAccessibility(&told);
        }
    }
    if (editing_.hasSelection()) {
        QAccessibleTextSelectionEvent told(this, static_cast<int>(editing_.selectionStart()),
                                           static_cast<int>(editing_.selectionEnd()));
        // The event is built from the ends in rising order, so the cursor is given separately:
        // after selecting leftwards it stands at the lower end.
        told.setCursorPosition(static_cast<int>(editing_.cursor()));
        QAccessible::updateAccessibility(&told);
    } else {
        QAccessibleTextCursorEvent told(this, static_cast<int>(editing_.cursor()));
        QAccessible::updateAccessibility(&told);
    }
}

// ---------------------------------------------------------------- keys

bool LineField::event(QEvent* event)
{
    // The field's keys come to it before any shortcut of the window.
    if (event->type() == QEvent::ShortcutOverride && shortcutKey(static_cast<QKeyEvent*>(event))) {
        // Accepting a ShortcutOverride makes Qt deliver the key as an ordinary key press instead
        // of triggering a shortcut.
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Answers whether the field claims a key ahead of the window's shortcuts. It has to cover what
// editingKey can use, or a shortcut on the same key would win.
bool LineField::shortcutKey(const QKeyEvent* event) const
{
    for (const Binding& binding : bindings)
        if (event->matches(binding.key))
            return true;
    // Beyond the bindings, a key is claimed with no modifier, or with Shift alone or the keypad
    // flag alone. Ctrl+S, for example, matches no binding and is left to the window.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers != Qt::NoModifier && modifiers != Qt::ShiftModifier && modifiers != Qt::KeypadModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_Backspace:
    case Qt::Key_Left:
    case Qt::Key_Right: return true;
    // Qt gives keys that stand for characters codes below Key_Escape and puts function keys,
    // Enter, Tab and the like from there on. A plain "s" is claimed, F5 is not.
    default: return event->key() < Qt::Key_Escape;
    }
}

void LineField::keyPressEvent(QKeyEvent* event)
{
    // An ignored key press travels on to the parent widget.
    if (editingKey(event))
        event->accept();
    else
        event->ignore(); // Enter, Escape and the rest are the dialog's
}

// Carries out a key press and returns whether the field used it. A bound key counts as used even
// when it changes nothing, such as Undo with an empty history or Left at the start.
bool LineField::editingKey(const QKeyEvent* event)
{
    const auto found = std::find_if(std::begin(bindings), std::end(bindings),
                                    [event](const Binding& binding) { return event->matches(binding.key); });
    const qsizetype cursor = editing_.cursor();
    const qsizetype size = text().size();
    if (found == std::end(bindings)) {
        // Backspace takes one code point, Delete a whole character as the user sees it. Behind an
        // "e" with a combining accent, Backspace removes the accent alone; Delete in front of them
        // removes both.
        if (event->key() == Qt::Key_Backspace && !(event->modifiers() & Qt::ControlModifier)) {
            removeSelectionOr(editing_.previousCodePoint(cursor), cursor, LineEditing::Kind::DeletingBackward);
            return true;
        }
        // The first character decides: Enter and Escape carry a control character, or none, and so
        // fall through to the caller as unused.
        const QString typed = event->text();
        if (typed.isEmpty() || !typed.at(0).isPrint())
            return false;
        // Typing over a selection opens an undo step that holds the removed text, and the
        // characters typed next join it. Typing "xy" over "abc" is thus undone in one go, with
        // "abc" selected again.
        edit(editing_.selectionStart(), editing_.selectionEnd(), typed, LineEditing::Kind::Typing);
        return true;
    }
    switch (found->action) {
    case Action::Undo: undo(); break;
    case Action::Redo: redo(); break;
    case Action::SelectAll: selectAll(); break;
    case Action::Copy: copy(QClipboard::Clipboard); break;
    case Action::Paste: paste(QClipboard::Clipboard); break;
    case Action::Cut: cut(); break;
    case Action::CutToEnd:
        // The stretch runs from the cursor, so any earlier selection is dropped. With the cursor
        // at the end nothing is selected, and the cut leaves the clipboard alone.
        setSelection(cursor, size);
        cut();
        break;
    case Action::CutAll:
        selectAll();
        cut();
        break;
    case Action::Home: moveTo(0, false); break;
    case Action::End: moveTo(size, false); break;
    case Action::SelectToHome: moveTo(0, true); break;
    case Action::SelectToEnd: moveTo(size, true); break;
    // An arrow on a selection goes to its end on that side.
    case Action::Right:
        moveTo(editing_.hasSelection() ? editing_.selectionEnd() : editing_.nextCharacter(cursor), false);
        break;
    case Action::Left:
        moveTo(editing_.hasSelection() ? editing_.selectionStart() : editing_.previousCharacter(cursor), false);
        break;
    case Action::SelectRight: moveTo(editing_.nextCharacter(cursor), true); break;
    case Action::SelectLeft: moveTo(editing_.previousCharacter(cursor), true); break;
    // Word steps start from the cursor even when text is selected, unlike the plain arrows above.
    case Action::WordRight: moveTo(editing_.nextWord(cursor), false); break;
    case Action::WordLeft: moveTo(editing_.previousWord(cursor), false); break;
    case Action::SelectWordRight: moveTo(editing_.nextWord(cursor), true); break;
    case Action::SelectWordLeft: moveTo(editing_.previousWord(cursor), true); break;
    case Action::Delete:
        // Repeated presses join into one undo step, while each word deletion below is a step of
        // its own.
        removeSelectionOr(cursor, editing_.nextCharacter(cursor), LineEditing::Kind::DeletingForward);
        break;
    case Action::DeleteWordRight:
        removeSelectionOr(cursor, editing_.nextWord(cursor), LineEditing::Kind::Other);
        break;
    case Action::DeleteWordLeft:
        removeSelectionOr(editing_.previousWord(cursor), cursor, LineEditing::Kind::Other);
        break;
    }
    return true;
}

// ------------------------------------------------------- input methods

void LineField::inputMethodEvent(QInputMethodEvent* event)
{
    // Positions in the event's selection count from the start of the text
    // that the input method was told of.
    const qsizetype told = surroundingStart();
    // A commit, a replacement or a changed preedit text counts as input and removes the selection
    // first, as typing does. An event that merely carries attributes leaves the selection
    // standing.
    const bool input = !event->commitString().isEmpty() || event->preeditString() != preedit_ ||
                       event->replacementLength() > 0;
    if (input && editing_.hasSelection())
        removeSelectionOr(0, 0, LineEditing::Kind::Other);
    // Read after the removal above, which may have moved the cursor.
    const qsizetype cursor = editing_.cursor();
    // The replacement is given relative to the cursor and may lie before it: with the cursor at
    // 10, a start of -3 and a length of 3, the commit replaces characters 7 to 10.
    const qsizetype start = std::clamp<qsizetype>(cursor + event->replacementStart(), 0, text().size());
    if (!event->commitString().isEmpty() || event->replacementLength() > 0)
        edit(start, start + event->replacementLength(), event->commitString(), LineEditing::Kind::Typing);

    // Preedit text stays outside editing_: it is drawn at the cursor but is not part of text() or
    // of the undo history. Without a Cursor attribute its caret is shown at its end.
    preedit_ = event->preeditString();
    preeditCursor_ = static_cast<int>(preedit_.size());
    preeditCaretShown_ = true;
    preeditFormats_.clear();
    for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Selection) {
            // With the cursor at 1000 the input method was told the text from 488 on, so an
            // attribute start of 10 means position 498.
            editing_.moveCursor(told + attribute.start, false);
            editing_.moveCursor(told + attribute.start + attribute.length, true);
        } else if (attribute.type == QInputMethodEvent::Cursor) {
            preeditCursor_ = attribute.start;
            // A length of zero asks for the caret to be hidden.
            preeditCaretShown_ = attribute.length != 0;
        } else if (attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                preeditFormats_.append({attribute.start, attribute.length, format});
        }
    }
    // The edits above have already reported their changes, so this call passes none; it is needed
    // because the preedit text shifts the caret and makes the cached layout stale.
    changed(nullptr);
    event->accept();
}

// Except for the absolute position, the positions told here count from surroundingStart, the same
// origin that inputMethodEvent adds back.
QVariant LineField::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const qsizetype from = surroundingStart();
    const qsizetype to = surroundingEnd();
    const qsizetype cursor = editing_.cursor();
    switch (query) {
    case Qt::ImEnabled: return isEnabled();
    case Qt::ImCursorRectangle: return caretRect();
    case Qt::ImAnchorRectangle: {
        const QRect anchor = characterRect(editing_.anchor());
        // An anchor scrolled out of view has an empty rectangle, and the caret stands in for it.
        return anchor.isEmpty() ? caretRect() : anchor;
    }
    case Qt::ImFont: return font();
    case Qt::ImAbsolutePosition: return cursor;
    case Qt::ImCursorPosition: return cursor - from;
    // An anchor out of reach is told as the nearest end of the text given: with the cursor at 2000
    // and the anchor at 0, the text starts at 1488, the cursor is told as 512 and the anchor as 0.
    case Qt::ImAnchorPosition: return std::clamp(editing_.anchor(), from, to) - from;
    // The text within reach of the cursor, not all of it: an input method
    // may be told it on every key.
    case Qt::ImSurroundingText: return text().mid(from, to - from);
    case Qt::ImTextBeforeCursor: return text().mid(from, cursor - from);
    case Qt::ImTextAfterCursor: return text().mid(cursor, to - cursor);
    case Qt::ImCurrentSelection: {
        const qsizetype start = std::clamp(editing_.selectionStart(), from, to);
        return text().mid(start, std::clamp(editing_.selectionEnd(), from, to) - start);
    }
    case Qt::ImMaximumTextLength: return QVariant();
    case Qt::ImHints: return static_cast<int>(inputMethodHints());
    case Qt::ImReadOnly: return false;
    default: return QWidget::inputMethodQuery(query);
    }
}

qsizetype LineField::surroundingStart() const
{
    // Up to 512 characters before the cursor, or one more where that would cut a surrogate pair in
    // two.
    return notSplittingBack(text(), std::max<qsizetype>(0, editing_.cursor() - surroundingReach));
}

qsizetype LineField::surroundingEnd() const
{
    return notSplitting(text(), std::min(text().size(), editing_.cursor() + surroundingReach));
}

// --------------------------------------------------------------- mouse

void LineField::mousePressEvent(QMouseEvent* event)
{
    // The composition is committed before the cursor moves, so that its text lands where it was
    // being written and not at the point clicked.
    if (!preedit_.isEmpty())
        QGuiApplication::inputMethod()->commit();
    const QPoint at = event->position().toPoint();
    if (event->button() != Qt::LeftButton)
        return;
    // A third press counts if it comes before the double-click interval runs out and close to the
    // double click. It does not set selecting_, so a slight move afterwards cannot shrink the
    // selection.
    if (tripleClick_.isActive() && (at - tripleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
        selectAll();
        copy(QClipboard::Selection);
        return;
    }
    selecting_ = true;
    // With Shift the anchor stays, and the selection is stretched or shrunk to the point clicked.
    moveTo(positionAt(at), event->modifiers() & Qt::ShiftModifier);
}

void LineField::mouseMoveEvent(QMouseEvent* event)
{
    // A drag selects after a plain press in the field; one that follows a double or triple click
    // leaves the selection as it is.
    if (!selecting_ || !(event->buttons() & Qt::LeftButton))
        return;
    // Beyond the left edge the selection grows by a character a move, and
    // beyond the right edge by what the pointer has passed, as the view
    // scrolls to the cursor.
    const QPoint at = event->position().toPoint();
    // With first_ at 20, a move beyond the left edge puts the cursor at 19, and keepCaretInView
    // then makes 19 the new first_.
    moveTo(at.x() < lineRect().left() ? editing_.previousCharacter(first_) : positionAt(at), true);
}

void LineField::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        selecting_ = false;
        copy(QClipboard::Selection);
    } else if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // Moving the cursor first drops the field's own selection, so the paste inserts at the
        // point clicked and replaces nothing.
        moveTo(positionAt(event->position().toPoint()), false);
        paste(QClipboard::Selection);
    }
}

void LineField::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The point and the timer started below are what mousePressEvent checks for a triple click.
    tripleClickAt_ = event->position().toPoint();
    editing_.selectWordAt(positionAt(tripleClickAt_));
    // editing_ was changed directly, so the view and the listeners have to be told here.
    changed(nullptr);
    copy(QClipboard::Selection);
    tripleClick_.start(QApplication::doubleClickInterval(), this);
}

void LineField::contextMenuEvent(QContextMenuEvent* event)
{
    // The menu belongs to the field and deletes itself on closing. It outlives this call, which is
    // why its actions capture this and no local variable.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("qt_edit_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool showKeys = QGuiApplication::styleHints()->showShortcutsInContextMenus();
    // Qt's own words for them, in the language it has been given.
    const auto add = [&](const char* words, QKeySequence::StandardKey key, bool enabled, std::function<void()> run) {
        QString label = QCoreApplication::translate("QLineEdit", words);
        // Text behind a tab is shown by the menu in its shortcut column without binding a
        // shortcut, so the key itself still goes through editingKey.
        if (showKeys && key != QKeySequence::UnknownKey)
            label += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
        QAction* action = menu->addAction(label);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, run);
    };
    const bool selected = editing_.hasSelection();
    add("&Undo", QKeySequence::Undo, editing_.canUndo(), [this] { undo(); });
    add("&Redo", QKeySequence::Redo, editing_.canRedo(), [this] { redo(); });
    menu->addSeparator();
    add("Cu&t", QKeySequence::Cut, selected, [this] { cut(); });
    add("&Copy", QKeySequence::Copy, selected, [this] { copy(QClipboard::Clipboard); });
    // Like the other entries, this one is enabled or not by the state at the moment the menu
    // opens.
    add("&Paste", QKeySequence::Paste, clipboardHasText(), [this] { paste(QClipboard::Clipboard); });
    add("Delete", QKeySequence::UnknownKey, selected, [this] { removeSelectionOr(0, 0, LineEditing::Kind::Other); });
    menu->addSeparator();
    // Offered while something is still unselected: with 5 characters of 5 selected, or with no
    // text, it is disabled.
    add("Select All", QKeySequence::SelectAll,
        !text().isEmpty() && editing_.selectionEnd() - editing_.selectionStart() < text().size(),
        [this] { selectAll(); });
    // popup returns at once; the actions run later from the event loop.
    menu->popup(event->globalPos());
}

void LineField::dragEnterEvent(QDragEnterEvent* event)
{
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void LineField::dragMoveEvent(QDragMoveEvent* event)
{
    // Moves have to be accepted as well as the entry, for the drag to stay welcome over the field.
    if (event->mimeData()->hasText())
        event->acceptProposedAction();
}

void LineField::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText())
        return;
    const qsizetype at = positionAt(event->position().toPoint());
    // The range is empty, so dropped text is inserted at the point and replaces no selected text,
    // though the selection itself ends.
    edit(at, at, event->mimeData()->text(), LineEditing::Kind::Other);
    event->acceptProposedAction();
}

// --------------------------------------------------- focus and blinking

void LineField::focusInEvent(QFocusEvent* event)
{
    const Qt::FocusReason reason = event->reason();
    // Focus arriving by keyboard selects everything, unless a selection survived from before, as
    // it does when the window is left and entered again.
    if ((reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason) &&
        !editing_.hasSelection())
        selectAll();
    restartBlink();
    update();
    QWidget::focusInEvent(event);
}

void LineField::focusOutEvent(QFocusEvent* event)
{
    blink_.stop();
    const Qt::FocusReason reason = event->reason();
    // The selection is kept when the window loses activation or a popup opens; without the popup
    // case, opening the context menu would clear the text its Cut and Copy are meant for.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason && editing_.hasSelection())
        moveTo(editing_.cursor(), false);
    update();
    QWidget::focusOutEvent(event);
}

void LineField::restartBlink()
{
    // Each change starts with the caret visible and a fresh interval, so it does not vanish during
    // typing.
    caretOn_ = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time covers one on and one off phase: 1000 ms toggles the caret every 500 ms.
    // Below 2 there is no blinking and the caret stays on.
    if (hasFocus() && flash >= 2)
        blink_.start(flash / 2, this);
    else
        blink_.stop();
}

void LineField::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == blink_.timerId()) {
        caretOn_ = !caretOn_;
        // Blinking repaints the caret's surroundings alone, not the whole field.
        update(caretRect());
    } else if (event->timerId() == tripleClick_.timerId()) {
        // A basic timer repeats, so its first tick stops it and ends the wait for a third click.
        tripleClick_.stop();
    } else {
        QWidget::timerEvent(event);
    }
}

// ------------------------------------------------------ the stretch shown

void LineField::initStyleOption(QStyleOptionFrame* option) const
{
    // initFrom fills the option from the widget and has to come first, as the lines below override
    // its rectangle and add to its state. Painting, geometry and size hints all use this option,
    // so they agree about the frame.
    option->initFrom(this);
    option->rect = contentsRect();
    option->lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, option, this);
    option->midLineWidth = 0;
    option->state |= QStyle::State_Sunken;
    option->features = QStyleOptionFrame::None;
}

// Where the text's line lies: within the frame's contents, one line of the
// font high and centred, as QLineEdit places it.
QRect LineField::lineRect() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    const int height = QFontMetrics(font()).height();
    // With contents 20 high and a font 17 high, the line starts (20 - 17 + 1) / 2 = 2 pixels down.
    // A width of 100 leaves 96 between the margins.
    return {contents.x() + horizontalMargin, contents.y() + (contents.height() - height + 1) / 2,
            contents.width() - 2 * horizontalMargin, height};
}

int LineField::cursorWidth() const { return style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, this); }

// How wide the text may be with the caret behind it still inside the line.
qreal LineField::room() const { return std::max(0, lineRect().width() - cursorWidth()); }

// Where the stretch is drawn: its first character at the line's left, its
// baseline where the font's is.
QPointF LineField::textOrigin() const
{
    layOut();
    const QRect line = lineRect();
    // A fallback font can make the laid-out line's ascent larger than the font's. With 12 for the
    // font and 15 for the line, the stretch is drawn 3 pixels higher, and the baseline does not
    // jump.
    return {qreal(line.left()), qreal(line.top() + QFontMetrics(font()).ascent() - qRound(shown_.lineAt(0).ascent()))};
}

int LineField::caretIndex() const
{
    // An index into the layout, not the text, since preedit text sits at the cursor: cursor 30,
    // first_ 20 and a preedit caret of 2 give 12. The cursor has to lie within the stretch, which
    // keepCaretInView sees to.
    return static_cast<int>(editing_.cursor() - first_) + (preedit_.isEmpty() ? 0 : preeditCursor_);
}

qreal LineField::caretX() const
{
    layOut();
    return shown_.lineAt(0).cursorToX(caretIndex());
}

QRect LineField::caretRect() const
{
    const QRect line = lineRect();
    const int x = qRound(textOrigin().x() + caretX());
    // Wider than the caret, by 5 pixels on the left and 4 on the right. The blink timer repaints
    // just this area, so it has to cover the caret as drawn.
    return {x - 5, line.top(), cursorWidth() + 9, line.height()};
}

bool LineField::caretShown() const
{
    // A selection hides the caret unless the style asks for it to blink there too.
    return hasFocus() && caretOn_ && preeditCaretShown_ &&
           (!editing_.hasSelection() || style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, nullptr, this));
}

// Lays the characters from start to end out as one line, the preedit text
// of an input method at the cursor where withPreedit says so.
void LineField::layOutStretch(QTextLayout& layout, qsizetype start, qsizetype end, bool withPreedit) const
{
    layout.setText(shownText(text(), start, end));
    layout.setFont(font());
    QTextOption option;
    // A fixed direction puts the start of the stretch at the left edge, which the scrolling
    // arithmetic relies on, even for right-to-left text.
    option.setTextDirection(Qt::LeftToRight);
    // Trailing spaces have to count in the width, or the view would misjudge whether a text ending
    // in spaces fits the line.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    layout.setTextOption(option);
    const int cursor = static_cast<int>(editing_.cursor() - start);
    QList<QTextLayout::FormatRange> formats;
    if (withPreedit && !preedit_.isEmpty()) {
        layout.setPreeditArea(cursor, preedit_);
        for (QTextLayout::FormatRange range : preeditFormats_) {
            // Format ranges count from the start of the preedit text, the layout from the start of
            // the stretch: at cursor 4, a range starting at 1 starts at 5.
            range.start += cursor;
            formats.append(range);
        }
    } else {
        // shown_ is used again and again, so an earlier preedit text has to be cleared.
        layout.setPreeditArea(-1, QString());
    }
    layout.setFormats(formats);
    layout.beginLayout();
    // One line takes in the whole stretch, because no width is set for it and shownText leaves no
    // line break.
    layout.createLine();
    layout.endLayout();
}

// How many characters a first try lays out: what the line holds of
// characters half as wide as the font's average.
qsizetype LineField::firstSpan() const
{
    // The floor of 1 avoids a division by zero. With a room of 200 and an average width of 8 the
    // result is 2 * 25 + 16 = 66, and the 16 keeps it above zero in a field with no room at all,
    // so that doubling it makes progress.
    const int average = std::max(1, QFontMetrics(font()).averageCharWidth());
    return 2 * static_cast<qsizetype>(room() / average) + 16;
}

// The stretch shown: from first_, as many characters as fill the line (a
// stretch twice as long each time it falls short).
void LineField::layOut() const
{
    // The layout is kept until laidOut_ is cleared, so callers may ask for it freely.
    if (laidOut_)
        return;
    const QString& text = this->text();
    const qreal room = this->room();
    for (qsizetype span = firstSpan();; span *= 2) {
        const qsizetype end = notSplitting(text, std::min(text.size(), first_ + span));
        // Preedit text is laid out just when the cursor lies within this stretch; elsewhere its
        // index would be outside the layout.
        layOutStretch(shown_, first_, end, editing_.cursor() >= first_ && editing_.cursor() <= end);
        shownEnd_ = end;
        // From 66 the tries go on to 132, 264 and so on, until the text ends, the line is overfull
        // or the cap is reached.
        if (end == text.size() || shown_.lineAt(0).naturalTextWidth() > room || span >= longestStretch)
            break;
    }
    laidOut_ = true;
}

// The first character from which the text up to end fits into the line.
qsizetype LineField::startShowing(qsizetype end) const
{
    const QString& text = this->text();
    const qreal room = this->room();
    QTextLayout layout;
    for (qsizetype span = firstSpan();; span *= 2) {
        const qsizetype start = notSplittingBack(text, std::max<qsizetype>(0, end - span));
        layOutStretch(layout, start, end, false);
        const QTextLine line = layout.lineAt(0);
        const qreal width = line.naturalTextWidth();
        // The whole stretch fits: either it reaches the start of the text, or a longer one is
        // tried, up to the cap.
        if (width <= room) {
            if (start == 0 || span >= longestStretch)
                return start;
            continue;
        }
        // The width that has to go on the left: 250 wide in a room of 200 gives 50. xToCursor
        // picks the nearest boundary, which may lie at 47 and leave the rest too wide, so the loop
        // steps on to the first boundary at 50 or beyond.
        const qreal cut = width - room;
        int at = line.xToCursor(cut, QTextLine::CursorBetweenCharacters);
        while (at < end - start && line.cursorToX(at) < cut)
            at = layout.nextCursorPosition(at);
        return start + at;
    }
}

// Moves the stretch shown so that the caret is in view: the caret at the
// left edge where it went out on the left, at the right edge where it went
// out on the right; and where the text ends short of the right edge with
// more of it out on the left, the text's end at the right edge.
void LineField::keepCaretInView()
{
    const qsizetype size = text().size();
    const qsizetype cursor = editing_.cursor();
    const qreal room = this->room();
    // A cursor left of the view becomes its first character; this also keeps first_ within a text
    // that has become shorter.
    first_ = std::min(first_, cursor);
    laidOut_ = false;
    layOut();
    // The position is tested before caretX, which would otherwise ask the layout for an index
    // behind its end.
    if (cursor > shownEnd_ || caretX() > room) {
        first_ = startShowing(cursor);
        laidOut_ = false;
        // The stretch measured alone may be shaped a pixel narrower than
        // the same characters shown after others.
        while (caretX() > room && first_ < cursor) {
            // Moves by whole characters, each time with a new layout, and stops at the cursor at
            // the latest.
            first_ = editing_.nextCharacter(first_);
            laidOut_ = false;
        }
    } else if (first_ > 0 && shownEnd_ == size && shown_.lineAt(0).naturalTextWidth() < room) {
        // Reached after a deletion or a widening leaves a gap on the right. The minimum keeps the
        // cursor from being scrolled out on the left.
        first_ = std::min(cursor, startShowing(size));
        laidOut_ = false;
    }
}

qsizetype LineField::positionAt(const QPoint& point) const
{
    layOut();
    // A point left of the text counts as its start.
    const qreal x = std::max<qreal>(0, point.x() - textOrigin().x());
    int at = shown_.lineAt(0).xToCursor(x, QTextLine::CursorBetweenCharacters);
    const int cursor = static_cast<int>(editing_.cursor() - first_);
    // Takes the preedit text back out of the index. With 3 preedit characters at cursor 5, index 7
    // lies inside them and gives 5, while index 10 gives 7.
    if (!preedit_.isEmpty() && at > cursor)
        at = std::max(cursor, at - static_cast<int>(preedit_.size()));
    return std::min(first_ + at, shownEnd_);
}

QRect LineField::characterRect(qsizetype position) const
{
    layOut();
    // The empty rectangle is how inputMethodQuery learns that a character is not in view.
    if (position < first_ || position >= shownEnd_)
        return {};
    const int cursor = static_cast<int>(editing_.cursor() - first_);
    const auto index = [&](qsizetype at) {
        const int i = static_cast<int>(at - first_);
        // The character at the cursor is drawn behind the preedit text, so it is shifted as well.
        return !preedit_.isEmpty() && i >= cursor ? i + static_cast<int>(preedit_.size()) : i;
    };
    const QTextLine line = shown_.lineAt(0);
    const qreal left = line.cursorToX(index(position));
    const qreal right = line.cursorToX(index(editing_.nextCharacter(position)));
    const QRect where = lineRect();
    // In right-to-left text a character's end lies left of its start, hence the minimum here and
    // the absolute width below.
    const qreal x = textOrigin().x() + std::min(left, right);
    if (x >= where.right())
        return {};
    // At least one pixel wide, so that a zero-width character in view is not taken for one out of
    // view.
    return {qRound(x), where.top(), std::max(1, qRound(std::abs(right - left))), where.height()};
}

// ------------------------------------------------------ painting, sizes

void LineField::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A window that Qt cannot paint into (an X screen of 256 colours) has
    // no painter to draw with, and the text layout does not check.
    if (!painter.isActive())
        return;
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    // Clipping is set after the panel is drawn: the frame needs the full area, while the stretch,
    // usually laid out wider than the line, must not run over it.
    painter.setClipRect(contents);
    layOut();
    QList<QTextLayout::FormatRange> selections;
    // The selection is cut to the stretch and counted from its start: 10 to 50 selected, with 20
    // to 40 laid out, highlights 20 characters from index 0.
    const qsizetype start = std::max(editing_.selectionStart(), first_);
    const qsizetype end = std::min(editing_.selectionEnd(), shownEnd_);
    if (editing_.hasSelection() && end > start) {
        QTextLayout::FormatRange range;
        range.start = static_cast<int>(start - first_);
        range.length = static_cast<int>(end - start);
        range.format.setBackground(palette().brush(QPalette::Highlight));
        range.format.setForeground(palette().brush(QPalette::HighlightedText));
        selections.append(range);
    }
    const QPointF origin = textOrigin();
    painter.setPen(palette().text().color());
    shown_.draw(&painter, origin, selections, contents);
    if (caretShown())
        shown_.drawCursor(&painter, origin, caretIndex(), cursorWidth());
}

void LineField::resizeEvent(QResizeEvent* event)
{
    // The room has changed, so the caret may be out of view or a gap may have opened on the right.
    keepCaretInView();
    QWidget::resizeEvent(event);
}

void LineField::changeEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::StyleChange:
        // Both size hints and the cached layout depend on the font and the style, so the parent
        // layout is asked to measure again and the stretch is laid out anew.
        updateGeometry();
        keepCaretInView();
        break;
    default: break;
    }
    // Other changes, such as the palette or the enabled state, need no more than a repaint.
    update();
    QWidget::changeEvent(event);
}

QSize LineField::sizeHint() const
{
    // Polishing can change the font, so it comes before the font is measured.
    ensurePolished();
    const QFontMetrics metrics(font());
    const int height = std::max(metrics.height(), 14) + 2 * verticalMargin;
    // Room for 17 letters "x": at 7 pixels each, 7 * 17 + 4 = 123, before the style adds its
    // frame.
    const int width = metrics.horizontalAdvance(u'x') * 17 + 2 * horizontalMargin;
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(width, height), this);
}

QSize LineField::minimumSizeHint() const
{
    ensurePolished();
    const QFontMetrics metrics(font());
    // The larger of margins and leading is added: a height of 17 with a leading of 1 gives 19. The
    // least width is that of the font's widest character.
    const int height = metrics.height() + std::max(2 * verticalMargin, metrics.leading());
    QStyleOptionFrame option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(metrics.maxWidth(), height), this);
}
