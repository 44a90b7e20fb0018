#include "dialogs/LineEditing.h"

#include <utility>

namespace {

// The first stretch of text searched for a boundary; it doubles until the
// boundary lies inside it.
constexpr qsizetype firstStretch = 64;

} // namespace

void LineEditing::setText(const QString& text)
{
    text_ = text;
    cursor_ = anchor_ = text_.size();
    steps_.clear();
    done_ = 0;
    joinable_ = false;
}

void LineEditing::moveCursor(qsizetype position, bool select)
{
    cursor_ = std::clamp<qsizetype>(position, 0, text_.size());
    if (!select)
        anchor_ = cursor_;
    joinable_ = false;
}

void LineEditing::selectWordAt(qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text_.size());
    const qsizetype start = previousWord(std::min(position + 1, text_.size()));
    qsizetype end = nextWord(start);
    while (end > position && text_.at(end - 1).isSpace())
        --end;
    moveCursor(start, false);
    moveCursor(end, true);
}

LineEditing::Change LineEditing::replace(qsizetype start, qsizetype end, const QString& inserted, Kind kind)
{
    start = std::clamp<qsizetype>(start, 0, text_.size());
    end = std::clamp<qsizetype>(end, start, text_.size());
    Change change{start, text_.mid(start, end - start), inserted.size()};
    if (done_ > 0 && done_ == steps_.size() && joins(steps_.back(), start, end, inserted.size(), kind)) {
        Step& last = steps_.back();
        if (kind == Kind::Typing)
            last.length += inserted.size();
        else if (kind == Kind::DeletingBackward) {
            last.out.prepend(change.removed);
            last.position = start;
        } else
            last.out.append(change.removed);
    } else {
        steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(done_), steps_.end());
        steps_.push_back({start, inserted.size(), change.removed, kind, cursor_, anchor_});
        done_ = steps_.size();
    }
    splice(start, end - start, inserted);
    cursor_ = anchor_ = start + inserted.size();
    joinable_ = kind != Kind::Other;
    return change;
}

bool LineEditing::joins(const Step& last, qsizetype start, qsizetype end, qsizetype inserted, Kind kind) const
{
    if (!joinable_ || kind != last.kind)
        return false;
    switch (kind) {
    case Kind::Typing: return start == end && start == last.position + last.length;
    case Kind::DeletingBackward: return inserted == 0 && last.length == 0 && end == last.position;
    case Kind::DeletingForward: return inserted == 0 && last.length == 0 && start == last.position;
    case Kind::Other: break;
    }
    return false;
}

LineEditing::Change LineEditing::undo()
{
    if (!canUndo())
        return {};
    Step& step = steps_[--done_];
    const Change change = exchange(step);
    cursor_ = step.cursorBefore;
    anchor_ = step.anchorBefore;
    joinable_ = false;
    return change;
}

LineEditing::Change LineEditing::redo()
{
    if (!canRedo())
        return {};
    Step& step = steps_[done_++];
    const Change change = exchange(step);
    cursor_ = anchor_ = step.position + step.length;
    joinable_ = false;
    return change;
}

LineEditing::Change LineEditing::exchange(Step& step)
{
    QString taken = text_.mid(step.position, step.length);
    const Change change{step.position, taken, step.out.size()};
    splice(step.position, step.length, step.out);
    step.length = step.out.size();
    step.out = std::move(taken);
    return change;
}

void LineEditing::splice(qsizetype start, qsizetype length, const QString& with)
{
    // The whole text replaced is shared, not copied: a paste over all of a
    // long text, and its undo, cost no copy of it.
    if (start == 0 && length == text_.size())
        text_ = with;
    else
        text_.replace(start, length, with);
}

qsizetype LineEditing::previousCodePoint(qsizetype position) const
{
    position = std::clamp<qsizetype>(position, 0, text_.size());
    if (position == 0)
        return 0;
    qsizetype before = position - 1;
    if (before > 0 && text_.at(before).isLowSurrogate() && text_.at(before - 1).isHighSurrogate())
        --before;
    return before;
}

// Written here rather than asked of one QTextLayout of the whole text, which
// would work out the attributes of every character of it, a byte or more
// each, for one step of the cursor: a stretch of text after position is
// laid out alone, and taken twice as long for as long as the step ends at
// its end, which may be an end for that stretch only.
qsizetype LineEditing::next(qsizetype position, QTextLayout::CursorMode mode) const
{
    const qsizetype size = text_.size();
    position = std::clamp<qsizetype>(position, 0, size);
    for (qsizetype stretch = firstStretch;; stretch *= 2) {
        const qsizetype end = std::min(size, position + stretch);
        const QTextLayout layout(text_.mid(position, end - position));
        const qsizetype found = position + layout.nextCursorPosition(0, mode);
        if (found < end || end == size)
            return found;
    }
}

// As next, with the stretch before position; it never starts inside a
// surrogate pair.
qsizetype LineEditing::previous(qsizetype position, QTextLayout::CursorMode mode) const
{
    position = std::clamp<qsizetype>(position, 0, text_.size());
    for (qsizetype stretch = firstStretch;; stretch *= 2) {
        qsizetype start = std::max<qsizetype>(0, position - stretch);
        if (start > 0 && text_.at(start).isLowSurrogate())
            --start;
        const QTextLayout layout(text_.mid(start, position - start));
        const qsizetype found = start + layout.previousCursorPosition(static_cast<int>(position - start), mode);
        if (found > start || start == 0)
            return found;
    }
}
