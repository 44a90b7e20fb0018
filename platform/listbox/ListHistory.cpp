#include "listbox/ListHistory.h"

#include "core/Exception.h"
#include "core/Strings.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace {

// Makes room for one more step, growing as push_back would, so that the
// push_back after a change cannot fail.
template <class Steps>
void makeRoomForOne(Steps& steps)
{
    if (steps.size() < steps.capacity())
        return;
    MemoryGuarded("keep the step for undo", [&] { steps.reserve(std::max<std::size_t>(16, 2 * steps.size())); });
}

} // namespace

ListHistory::ListHistory(TStrings& items) : StringsRelay(items) {}

ListHistory::Step ListHistory::stepOf(const Record& record)
{
    return {record.kind, record.index, record.to, record.text.size()};
}

ListHistory::Step ListHistory::NextUndo() const
{
    return stepOf(undo_.back());
}

ListHistory::Step ListHistory::NextRedo() const
{
    return stepOf(redo_.back());
}

int ListHistory::Undo()
{
    return replay(undo_, redo_, true);
}

int ListHistory::Redo()
{
    return replay(redo_, undo_, false);
}

std::size_t ListHistory::HeldBytes() const
{
    std::size_t bytes = 0;
    for (const auto* steps : {&undo_, &redo_})
        for (const Record& step : *steps)
            bytes += step.text.size();
    return bytes;
}

int ListHistory::replay(std::vector<Record>& from, std::vector<Record>& to, bool undo)
{
    if (from.empty())
        return -1;
    // Room first: once the list has changed, nothing may fail.
    makeRoomForOne(to);
    Record& step = from.back();
    replaying_ = true;
    int changed = -1;
    try {
        changed = apply(step, undo);
    } catch (...) {
        replaying_ = false;
        throw;
    }
    replaying_ = false;
    to.push_back(std::move(step));
    from.pop_back();
    return changed;
}

int ListHistory::apply(Record& step, bool undo)
{
    // Taking a step back does its opposite: what was put in goes out at
    // the same place, and a move goes back from its final place.
    Kind kind = step.kind;
    if (undo && kind == Kind::Insert)
        kind = Kind::Remove;
    else if (undo && kind == Kind::Remove)
        kind = Kind::Insert;
    switch (kind) {
    case Kind::Insert: {
        // The list only appends; the last place then moves to the step's.
        items_.Add(step.text);
        const int last = items_.Count() - 1;
        if (step.index != last)
            items_.Move(last, step.index);
        String().swap(step.text); // its bytes are the list's again
        return step.index;
    }
    case Kind::Remove: {
        String text = takenText(step.index);
        items_.Delete(step.index);
        step.text = std::move(text);
        return std::min(step.index, items_.Count() - 1);
    }
    case Kind::Change: {
        String text = takenText(step.index);
        items_.SetStrings(step.index, step.text);
        step.text = std::move(text);
        return step.index;
    }
    case Kind::Replace: {
        auto now = MemoryGuarded("keep the list for undo", [] { return std::make_shared<TStrings>(); });
        now->Assign(items_);
        items_.Assign(*step.list);
        step.list = std::move(now);
        return items_.Count() > 0 ? 0 : -1;
    }
    case Kind::InsertMany: {
        const int count = step.to - step.index;
        if (undo) {
            // The list as it was keeps the items for Redo, sharing their
            // bytes: taking a paste of a million lines back copies none.
            auto kept = MemoryGuarded("keep the items for undo", [] { return std::make_shared<TStrings>(); });
            kept->Assign(items_);
            items_.DeleteRange(step.index, count);
            step.list = std::move(kept);
            return std::min(step.index, items_.Count() - 1);
        }
        std::vector<std::string_view> texts;
        MemoryGuarded("put the items back", [&] { texts.reserve(static_cast<std::size_t>(count)); });
        for (int i = step.index; i < step.to; ++i)
            texts.push_back(step.list->Strings(i));
        items_.InsertStrings(step.index, texts);
        step.list.reset();
        return step.to - 1;
    }
    case Kind::Move:
        if (undo) {
            items_.Move(step.to, step.index);
            return step.index;
        }
        items_.Move(step.index, step.to);
        return step.to;
    }
    return -1;
}

String ListHistory::takenText(int index) const
{
    return MemoryGuarded("keep the item for undo", [&] { return String(items_.Strings(index)); });
}

// ------------------------------------------------------- what the list says

void ListHistory::ExpectEdit(Edit edit, int index, int to)
{
    // The steps of the edits, in the order of Edit.
    static constexpr Kind kinds[] = {Kind::Insert, Kind::Remove, Kind::Move, Kind::Change};
    const Kind kind = kinds[static_cast<int>(edit)];
    // A change that failed after it was announced leaves no step behind,
    // and a replayed change records none.
    pending_.reset();
    if (replaying_)
        return;
    // Room before the list changes: recording the step afterwards must
    // not fail.
    makeRoomForOne(undo_);
    // A removed or replaced item's text is out of the list afterwards.
    const bool holdsText = kind == Kind::Remove || kind == Kind::Change;
    pending_ = Record{kind, index, to, holdsText ? takenText(index) : String(), nullptr};
}

void ListHistory::RecordEdit()
{
    if (!pending_)
        return;
    undo_.push_back(std::move(*pending_));
    pending_.reset();
    redo_.clear();
}

void ListHistory::ExpectReset()
{
    pending_.reset();
    const bool replace = std::exchange(replaceNext_, false);
    const int insertAt = std::exchange(insertManyAt_, -1);
    if (insertAt >= 0 && !replaying_) {
        makeRoomForOne(undo_);
        countBeforeReset_ = items_.Count();
        pending_ = Record{Kind::InsertMany, insertAt, insertAt, String(), nullptr};
    } else if (replace && !replaying_) {
        makeRoomForOne(undo_);
        auto list = MemoryGuarded("keep the list for undo", [] { return std::make_shared<TStrings>(); });
        list->Assign(items_);
        pending_ = Record{Kind::Replace, 0, 0, String(), std::move(list)};
    } else if (!replaying_) {
        undo_.clear();
        redo_.clear();
    }
}

void ListHistory::RecordReset()
{
    if (pending_ && pending_->kind == Kind::InsertMany) {
        // What failed, or added nothing, is no step, and keeps the history.
        const int added = items_.Count() - countBeforeReset_;
        if (added > 0)
            pending_->to = pending_->index + added;
        else
            pending_.reset();
    }
    RecordEdit();
}
