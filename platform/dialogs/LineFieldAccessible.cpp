/*
 * Translates between Qt's accessibility calls and a LineField. Qt gets the object from create and
 * reaches its text and editing sides through interface_cast. No text, cursor or selection is
 * stored here: every answer is read from the field at the time of the call, and every change goes
 * through the field's own setSelection or replaceText. The three searches by boundary share one
 * path, from search, which settles the special offsets, to searchAround, which runs Qt's search on
 * a Stretch and shifts the result back to offsets in the whole text.
 */
#include "dialogs/LineFieldAccessible.h"

#include "dialogs/LineField.h"

#include <algorithm>
#include <utility>

namespace {

// A stretch of the field's text as an accessible text of its own, so that
// Qt's own search for the character, word or sentence at an offset runs on
// it, as it would on the whole text. Nothing else is asked of it.
class Stretch : public QAccessibleTextInterface {
public:
    explicit Stretch(QString text) : text_(std::move(text)) {}

    // Qt's searches read their text through this and characterCount, so these two decide what a
    // search can see.
    QString text(int startOffset, int endOffset) const override { return text_.mid(startOffset, endOffset - startOffset); }
    int characterCount() const override { return static_cast<int>(text_.size()); }

    // From here on the overrides exist only because the interface declares them pure virtual; they
    // give neutral answers.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int, int* startOffset, int* endOffset) const override
    {
        *startOffset = *endOffset = 0;
        return {};
    }

private:
    QString text_;
};

// Tells the boundaries that can be found from nearby text from those that need all of it: in a
// one-line field even a line is the whole text.
bool withinLine(QAccessible::TextBoundaryType type)
{
    return type == QAccessible::CharBoundary || type == QAccessible::WordBoundary ||
           type == QAccessible::SentenceBoundary;
}

// Runs search (Qt's own, of QAccessibleTextInterface) on stretches of text
// around offset, each twice as long as the one before, until what it finds
// does not reach an end of the stretch that is not an end of the text. A
// line, a paragraph or no boundary at all is looked for in the whole text
// (shared, not copied), as Qt would.
QString searchAround(const QString& text, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                     int* endOffset, LineFieldAccessible::Search search)
{
    const qsizetype size = text.size();
    // With reach equal to size the first pass already spans 0 to size and returns. Otherwise the
    // doubling goes on at most until the stretch is the whole text, which ends the loop. For
    // offset 1000 in 10000 characters the first stretch is 744 to 1256, the second 488 to 1512.
    for (qsizetype reach = withinLine(type) ? 256 : size;; reach *= 2) {
        qsizetype from = std::clamp<qsizetype>(offset - reach, 0, size);
        // Neither end may split a surrogate pair, or the search would see half a character there.
        // The start moves back to take in the high half, the end below moves on to take in the low
        // half.
        if (from > 0 && from < size && text.at(from).isLowSurrogate())
            --from;
        qsizetype to = std::clamp<qsizetype>(offset + reach, from, size);
        if (to < size && text.at(to).isLowSurrogate())
            ++to;
        const Stretch stretch(text.mid(from, to - from));
        // The call is virtual, but Stretch does not override the searches, so Qt's own
        // implementation runs, with offset counted from the start of the stretch.
        const QString found = (stretch.*search)(static_cast<int>(offset - from), type, startOffset, endOffset);
        // A negative start means that nothing was found. It is handed back unshifted, since adding
        // from would make it look like a real offset.
        if (*startOffset < 0)
            return found;
        // A result touching a cut end may go on beyond it: a word starting at 0 in a stretch from
        // 744 may really begin earlier. At a true end of the text the same result is final.
        const bool cut = (from > 0 && *startOffset == 0) || (to < size && *endOffset == to - from);
        // Back to offsets in the whole text: 250 to 260 in a stretch from 744 becomes 994 to 1004.
        if (!cut || (from == 0 && to == size)) {
            *startOffset += static_cast<int>(from);
            *endOffset += static_cast<int>(from);
            return found;
        }
    }
}

} // namespace

LineFieldAccessible::LineFieldAccessible(LineField* field) : QAccessibleWidget(field, QAccessible::EditableText) {}

// Qt asks with the object's class name and then those of its base classes, so a class derived from
// LineField is served too. The name match is what justifies the static_cast; nullptr lets Qt go on
// looking.
QAccessibleInterface* LineFieldAccessible::create(const QString& className, QObject* object)
{
    if (object != nullptr && object->isWidgetType() &&
        className == QLatin1String(LineField::staticMetaObject.className()))
        return new LineFieldAccessible(static_cast<LineField*>(object));
    return nullptr;
}

// The downcast holds because the constructor takes nothing but a LineField.
LineField* LineFieldAccessible::field() const { return static_cast<LineField*>(widget()); }

// The base classes lie at different addresses within the object, so this must be converted to the
// requested interface before it becomes a void pointer.
void* LineFieldAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State LineFieldAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = 1;
    state.selectableText = 1;
    return state;
}

QString LineFieldAccessible::text(QAccessible::Text kind) const
{
    if (kind == QAccessible::Value)
        return field()->text();
    return QAccessibleWidget::text(kind);
}

// The only selection has index 0; another index, or no selection, yields 0 and 0.
void LineFieldAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
    const LineEditing& editing = field()->editing();
    *startOffset = *endOffset = 0;
    if (selectionIndex == 0 && editing.hasSelection()) {
        *startOffset = static_cast<int>(editing.selectionStart());
        *endOffset = static_cast<int>(editing.selectionEnd());
    }
}

int LineFieldAccessible::selectionCount() const { return field()->editing().hasSelection() ? 1 : 0; }

void LineFieldAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

// Setting the cursor where it already is brings the anchor to it, which drops the selection and
// leaves the cursor in place.
void LineFieldAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        setCursorPosition(cursorPosition());
}

// The start becomes the anchor and the end the cursor, so the field scrolls to the end.
void LineFieldAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex == 0)
        field()->setSelection(startOffset, endOffset);
}

int LineFieldAccessible::cursorPosition() const { return static_cast<int>(field()->editing().cursor()); }

void LineFieldAccessible::setCursorPosition(int position) { field()->setSelection(position, position); }

QString LineFieldAccessible::text(int startOffset, int endOffset) const
{
    // An end before the start gives an empty text. Without the max, 5 and 4 would make a length of
    // -1, which mid takes as everything from 5 on.
    return field()->text().mid(startOffset, std::max(0, endOffset - startOffset));
}

QString LineFieldAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType,
                                              int* startOffset, int* endOffset) const
{
    return search(offset, boundaryType, startOffset, endOffset, &QAccessibleTextInterface::textBeforeOffset);
}

QString LineFieldAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                             int* endOffset) const
{
    return search(offset, boundaryType, startOffset, endOffset, &QAccessibleTextInterface::textAfterOffset);
}

QString LineFieldAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                          int* endOffset) const
{
    return search(offset, boundaryType, startOffset, endOffset, &QAccessibleTextInterface::textAtOffset);
}

// Offset -2 is the cursor, -1 the end of the text.
QString LineFieldAccessible::search(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                    int* endOffset, Search search) const
{
    // Both must be resolved before a stretch is cut: a Stretch would report its own cursor, 0, and
    // its own end instead of the field's.
    if (offset == -2)
        offset = cursorPosition();
    if (offset == -1)
        offset = characterCount();
    return searchAround(field()->text(), offset, boundaryType, startOffset, endOffset, search);
}

int LineFieldAccessible::characterCount() const { return static_cast<int>(field()->text().size()); }

QRect LineFieldAccessible::characterRect(int offset) const
{
    QRect rect = field()->characterRect(offset);
    // The field answers in its own coordinates, the reader expects those of the screen. An empty
    // rectangle, for a character out of view, is passed on unmoved.
    if (!rect.isEmpty())
        rect.moveTo(field()->mapToGlobal(rect.topLeft()));
    return rect;
}

int LineFieldAccessible::offsetAtPoint(const QPoint& point) const
{
    return static_cast<int>(field()->positionAt(field()->mapFromGlobal(point)));
}

// The end first, then the start, so that as much of it shows as can.
void LineFieldAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The field scrolls by keeping its cursor in view, so the cursor itself moves and ends at
    // startIndex, with nothing selected.
    setCursorPosition(endIndex);
    setCursorPosition(startIndex);
}

QString LineFieldAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
    *startOffset = *endOffset = offset;
    return {};
}

// Deleting is replacing by an empty text, and inserting below is replacing an empty range, so each
// edit is one undo step in the field.
void LineFieldAccessible::deleteText(int startOffset, int endOffset) { field()->replaceText(startOffset, endOffset, {}); }

void LineFieldAccessible::insertText(int offset, const QString& text) { field()->replaceText(offset, offset, text); }

void LineFieldAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
    field()->replaceText(startOffset, endOffset, text);
}
