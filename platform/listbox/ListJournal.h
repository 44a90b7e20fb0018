#pragma once

#include "core/SharedText.h"
#include "core/StringsRelay.h"
#include "core/Text.h"
#include "journal/JournalWriter.h"

#include <optional>
#include <vector>

class TStrings;

// Keeps the journal of a list's changes on the disk (JournalWriter) from
// the changes the list reports to its observer, as the undo history is
// kept: whatever changes the list is recorded, and nothing that changes it
// needs to know. It stands in front of the observer the list had and tells
// each change on. A change is handed to the journal's thread once the list
// reports it done, so that it costs a press a copy of the one text it put
// in; a reset of the list (a batch, an Assign) is recorded as the whole
// list.
class ListJournal : private StringsRelay {
public:
    // Records the changes of items from now on, in a journal of the list
    // read from settingsPath as the text base. items must outlive it.
    ListJournal(TStrings& items, String settingsPath, SharedText base);

    // The journal itself.
    JournalWriter& Writer() { return writer_; }

    // Between BeginStep and EndStep the changes of the list are one step,
    // which a journal cut short by a crash holds whole or not at all: an
    // Undo that puts an item back by an Add and a Move.
    void BeginStep() { ++stepDepth_; }
    void EndStep() noexcept;

    // Records the next reset of the list as the items it adds, side by
    // side from index on, each an insert of its own, rather than as the
    // whole list: a paste of a million lines into a hundred million items
    // costs the journal the lines alone.
    void ExpectInsertMany(int index);
    // Records the next reset as the removal of the items from index to
    // to - 1, taken from the last (TStrings::DeleteRange), each a removal
    // of its own.
    void ExpectRemoveMany(int index, int to);

private:
    // Holds the change about to happen; recorded once the list reports it.
    void ExpectEdit(Edit edit, int index, int to) override;
    // Records what was expected, with the text now at its place.
    void RecordEdit() override;
    void ExpectReset() override;
    // Records the reset as expected, or else the whole list.
    void RecordReset() override;
    // Records the whole list.
    void recordWhole();
    // Records a reset as what expected_ said it would do, where the list
    // then holds that; returns false where it does not.
    bool recordExpected();

    JournalWriter writer_;
    std::optional<journal::Change> pending_;
    bool wholeListLost_ = false; // a change could not be recorded
    int stepDepth_ = 0;
    // What the next reset does, as announced; the count is the list's
    // before it.
    struct Expectation {
        enum Kind { None, InsertMany, RemoveMany } kind = None;
        int index = 0;
        int to = 0;
        int count = 0;
    };
    Expectation expected_;
    std::vector<journal::Change> step_; // the changes of the open step
};
