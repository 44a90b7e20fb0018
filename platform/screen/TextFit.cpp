#include "screen/TextFit.h"

#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <QStringList>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>

namespace {

const QString ellipsis = QStringLiteral("\u2026");

// Cuts text to its first and last count / 2 characters around "…", never
// inside a surrogate pair.
QString keepEnds(const QString& text, qsizetype count)
{
    qsizetype head = count / 2;
    qsizetype tail = count - head;
    if (head > 0 && text.at(head - 1).isHighSurrogate())
        --head;
    if (tail > 0 && text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + ellipsis + text.right(tail);
}

// Appends the lines that paragraph breaks into at width.
void wrap(const QString& paragraph, const QFont& font, int width, QStringList& lines)
{
    if (paragraph.isEmpty()) {
        lines << QString();
        return;
    }
    QTextLayout layout(paragraph, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        lines << paragraph.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
}

} // namespace

QString FitText(const QString& text, const QFont& font, const QSize& room)
{
    const QFontMetrics metrics(font);
    const int width = std::max(room.width(), metrics.maxWidth());
    const int maxLines = std::max(3, room.height() / std::max(1, metrics.lineSpacing()));

    // No more characters are laid out than twice what room could show of
    // characters half as wide as the average: a million-character item
    // costs what a screenful does.
    const qsizetype perLine = std::max(1, width * 2 / std::max(1, metrics.averageCharWidth()));
    const qsizetype bound = 2 * perLine * maxLines;
    const QString shown = text.size() > bound ? keepEnds(text, bound) : text;

    QStringList lines;
    bool wrapped = false;
    for (const QString& paragraph : shown.split(QLatin1Char('\n'))) {
        if (paragraph.size() <= perLine && metrics.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        wrap(paragraph, font, width, lines);
        wrapped = true;
    }
    if (!wrapped && lines.size() <= maxLines && shown.size() == text.size())
        return text;
    if (lines.size() > maxLines) {
        const qsizetype head = (maxLines - 1) / 2;
        const qsizetype tail = maxLines - 1 - head;
        lines = lines.mid(0, head) + QStringList{ellipsis} + lines.mid(lines.size() - tail);
    }
    return lines.join(QLatin1Char('\n'));
}
