#pragma once

#include "dialogs/LineEditing.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QTextLayout>
#include <QWidget>

class QStyleOptionFrame;

// A one-line text field for a text of any length. QLineEdit lays out the
// whole of its text as one line, again on every change, and measures all of
// it on every repaint, the caret's blink included: a 50 MB text costs it
// seconds a key, a busy processor while it is open and gigabytes. This field
// lays out only the stretch of the text that it shows, a few hundred
// characters beginning at the first one in view, and keeps the text and its
// undo as LineEditing does: a key costs what the change of the text costs.
//
// For the user it is a line edit: typing, the cursor keys, Home and End,
// by word with Ctrl, selection with Shift and with the mouse (a double
// click selects a word, a triple click all), Ctrl+A, cut, copy and paste
// through the clipboard and the X11 selection, Backspace and Delete,
// undo and redo, input methods, dropped text and the usual context menu;
// Enter and Escape are left to the dialog. A screen reader sees editable
// text (LineFieldAccessible). The text is laid out left to right: a stretch
// that is not shown cannot tell the line its direction. Control characters
// and tabs show as blanks, so that a stretch measures the same wherever it
// starts.
class LineField : public QWidget {
    Q_OBJECT

public:
    // Makes an empty field inside parent.
    explicit LineField(QWidget* parent = nullptr);

    // The text, shared rather than copied.
    const QString& text() const { return editing_.text(); }
    // Replaces the text, the cursor at its end, nothing selected, no undo.
    void setText(const QString& text);
    // The text with its cursor and selection.
    const LineEditing& editing() const { return editing_; }
    // Selects the whole text, the cursor at its end.
    void selectAll();
    // Selects from anchor to cursor, both kept within the text, and scrolls
    // the cursor into view.
    void setSelection(qsizetype anchor, qsizetype cursor);
    // Replaces the characters from start to end with text, as one step that
    // undo takes back, and leaves the cursor behind it.
    void replaceText(qsizetype start, qsizetype end, const QString& text);
    // Where the character at position is drawn, in the field's coordinates;
    // an empty rectangle when it is not in view.
    QRect characterRect(qsizetype position) const;
    // The cursor position nearest to point, in the field's coordinates.
    qsizetype positionAt(const QPoint& point) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    bool editingKey(const QKeyEvent* event);
    bool shortcutKey(const QKeyEvent* event) const;
    void moveTo(qsizetype position, bool select);
    void edit(qsizetype start, qsizetype end, const QString& inserted, LineEditing::Kind kind);
    void removeSelectionOr(qsizetype start, qsizetype end, LineEditing::Kind kind);
    void undo();
    void redo();
    void copy(QClipboard::Mode mode) const;
    void cut();
    void paste(QClipboard::Mode mode);
    void changed(const LineEditing::Change* change);

    void initStyleOption(QStyleOptionFrame* option) const;
    QRect lineRect() const;
    qreal room() const;
    QPointF textOrigin() const;
    int caretIndex() const;
    bool caretShown() const;
    int cursorWidth() const;
    qreal caretX() const;
    QRect caretRect() const;
    void layOut() const;
    void layOutStretch(QTextLayout& layout, qsizetype start, qsizetype end, bool withPreedit) const;
    qsizetype firstSpan() const;
    qsizetype startShowing(qsizetype end) const;
    void keepCaretInView();
    void restartBlink();
    qsizetype surroundingStart() const;
    qsizetype surroundingEnd() const;

    LineEditing editing_;

    // What is shown: the stretch of the text from first_ to shownEnd_, laid
    // out with the input method's preedit text at the cursor.
    qsizetype first_ = 0;
    mutable qsizetype shownEnd_ = 0;
    mutable QTextLayout shown_;
    mutable bool laidOut_ = false;

    QString preedit_;
    int preeditCursor_ = 0;
    bool preeditCaretShown_ = true;
    QList<QTextLayout::FormatRange> preeditFormats_;

    QBasicTimer blink_;
    bool caretOn_ = true;
    QBasicTimer tripleClick_;
    QPoint tripleClickAt_;
    bool selecting_ = false;
};
