#include "listbox/ListJournal.h"

#include "core/Strings.h"

#include <iterator>
#include <new>
#include <vector>

ListJournal::ListJournal(TStrings& items, String settingsPath, SharedText base)
    : StringsRelay(items), writer_(std::move(settingsPath), std::move(base))
{
}

void ListJournal::ExpectEdit(Edit edit, int index, int to)
{
    // The records of the edits, in the order of Edit.
    static constexpr journal::Kind kinds[] = {journal::Kind::Insert, journal::Kind::Remove, journal::Kind::Move,
                                              journal::Kind::Change};
    const journal::Kind kind = kinds[static_cast<int>(edit)];
    pending_.reset();
    // After a save removed the journal, the next one starts from the list
    // as it stands before this change.
    if (writer_.NeedsWholeList() || wholeListLost_)
        recordWhole();
    pending_ = journal::Change{kind, index, to, String()};
}

void ListJournal::RecordEdit()
{
    if (!pending_)
        return;
    journal::Change change = std::move(*pending_);
    pending_.reset();
    // Nothing may fail once the list has changed. A text that cannot be
    // copied for want of memory leaves the change out of the journal; the
    // next change then records the whole list, which holds it.
    try {
        if (change.kind == journal::Kind::Insert || change.kind == journal::Kind::Change)
            change.text = String(items_.Strings(change.index));
        if (stepDepth_ > 0)
            step_.push_back(std::move(change));
        else
            writer_.Record(std::move(change));
    } catch (const std::bad_alloc&) {
        wholeListLost_ = true;
    }
}

void ListJournal::EndStep() noexcept
{
    if (stepDepth_ == 0 || --stepDepth_ > 0)
        return;
    try {
        writer_.RecordStep(std::move(step_));
    } catch (const std::bad_alloc&) {
        wholeListLost_ = true;
    }
    step_.clear();
}

void ListJournal::recordWhole()
{
    try {
        journal::Change whole{journal::Kind::Reset, 0, 0, journal::EncodeItems(items_)};
        if (stepDepth_ > 0)
            step_.push_back(std::move(whole));
        else
            writer_.Record(std::move(whole));
        wholeListLost_ = false;
    } catch (const std::bad_alloc&) {
        wholeListLost_ = true;
    }
}

void ListJournal::ExpectReset()
{
    pending_.reset();
}

void ListJournal::RecordReset()
{
    if (!recordExpected())
        recordWhole();
    expected_ = {};
}

void ListJournal::ExpectInsertMany(int index)
{
    expected_ = {Expectation::InsertMany, index, 0, items_.Count()};
}

void ListJournal::ExpectRemoveMany(int index, int to)
{
    expected_ = {Expectation::RemoveMany, index, to, items_.Count()};
}

bool ListJournal::recordExpected()
{
    const Expectation expected = expected_;
    if (expected.kind == Expectation::None || writer_.NeedsWholeList() || wholeListLost_)
        return false;
    std::vector<journal::Change> changes;
    try {
        if (expected.kind == Expectation::InsertMany) {
            const int added = items_.Count() - expected.count;
            if (added < 0 || expected.index + added > items_.Count())
                return false;
            changes.reserve(static_cast<std::size_t>(added));
            for (int i = expected.index; i < expected.index + added; ++i)
                changes.push_back({journal::Kind::Insert, i, i, String(items_.Strings(i))});
        } else {
            // A removal cut short took the last items of the range.
            const int removed = expected.count - items_.Count();
            if (removed < 0 || removed > expected.to - expected.index)
                return false;
            changes.assign(static_cast<std::size_t>(removed),
                           journal::Change{journal::Kind::Remove, expected.to - removed, expected.to - removed, String()});
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (changes.empty())
        return true;
    // The changes go as one step, so that a crash keeps all or none.
    BeginStep();
    try {
        step_.reserve(step_.size() + changes.size());
        std::move(changes.begin(), changes.end(), std::back_inserter(step_));
    } catch (const std::bad_alloc&) {
        wholeListLost_ = true;
    }
    EndStep();
    return true;
}
