#pragma once

// A field's text written with its cursor as "|" and, where a selection runs
// from it, its anchor as "^": "a^bc|d" is "abcd" with "bc" selected and the
// cursor before "d". The tests of the field and of its editing compare
// such texts.

#include "dialogs/LineEditing.h"

#include <QString>

// The text of editing, marked.
inline QString MarkedText(const LineEditing& editing)
{
    QString text = editing.text();
    const qsizetype cursor = editing.cursor();
    const qsizetype anchor = editing.anchor();
    if (anchor > cursor)
        text.insert(anchor, u'^');
    text.insert(cursor, u'|');
    if (anchor < cursor)
        text.insert(anchor, u'^');
    return text;
}

struct UnmarkedText {
    QString text;
    qsizetype anchor;
    qsizetype cursor;
};

// The text, anchor and cursor that marked writes.
inline UnmarkedText Unmark(QString marked)
{
    qsizetype cursor = marked.indexOf(u'|');
    marked.remove(cursor, 1);
    qsizetype anchor = marked.indexOf(u'^');
    if (anchor < 0)
        return {marked, cursor, cursor};
    marked.remove(anchor, 1);
    if (anchor < cursor)
        --cursor;
    return {marked, anchor, cursor};
}
