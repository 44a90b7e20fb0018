#pragma once

#include "core/StringsRelay.h"
#include "core/Text.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

class TStrings;

// The undo history of a list, recorded from the changes the list reports
// to its observer, so that whatever changes the list is recorded and
// nothing that changes it needs to know. One change is one step. A step
// holds only what taking it back or doing it again needs: the places it
// changed, and the one text that is out of the list (a deleted item's, an
// edited item's other text, an added item's once undone); never a copy of
// the list. A change after an Undo drops the steps that Redo would have
// done. A reset of the list (Clear, Assign, a batch of changes) cannot be
// taken back step by step and empties the history, but for one announced
// as a replacement of the whole list (ExpectReplace), which is one step
// that holds the other list, sharing its items' store, or as items put in
// side by side (ExpectInsertMany), one step that holds them only once
// taken back.
class ListHistory : private StringsRelay {
public:
    enum class Kind { Insert, Remove, Change, Move, Replace, InsertMany };

    // What a step did to the list: an item put in at Index (Insert),
    // taken out of Index (Remove), its text replaced at Index (Change), or
    // moved from Index to To, its final place (Move), the whole list
    // replaced (Replace), or the items from Index to To - 1 put in
    // (InsertMany); and the bytes of the text it holds.
    struct Step {
        Kind kind;
        int Index;
        int To;
        std::size_t Bytes;
    };

    // Records the changes of items from now on and tells each on to the
    // observer items had, which the history stands in front of. items must
    // outlive the history; whoever sets the list's observer afterwards
    // silences the history.
    explicit ListHistory(TStrings& items);

    // Records the next reset of the list as one step that replaced the
    // whole list, instead of emptying the history.
    void ExpectReplace() { replaceNext_ = true; }

    // Records the next reset of the list as one step that put in the items
    // that it adds, side by side from index on, the list's other items
    // keeping their order. A reset that adds none records nothing and
    // keeps the history.
    void ExpectInsertMany(int index) { insertManyAt_ = index; }

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }

    // The step that Undo takes back, or Redo does again; only while
    // CanUndo, or CanRedo.
    Step NextUndo() const;
    Step NextRedo() const;

    // Takes the last step back, or does the last step taken back again,
    // and returns the index of the item it changed: where an item went
    // out, the item now at that place, or the last one; -1 when the list
    // is left empty or there was no step. A failure (memory running out)
    // leaves the list and the history as they were.
    int Undo();
    int Redo();

    // The bytes of the items' texts that the steps hold.
    std::size_t HeldBytes() const;

private:
    struct Record {
        Kind kind;
        int index;
        int to;
        String text; // the text that is out of the list
        // for a Replace, the list that is out; for an InsertMany taken
        // back, the list that held its items
        std::shared_ptr<TStrings> list;
    };

    // What record tells of its step.
    static Step stepOf(const Record& record);
    // Does step again, or its opposite when undo, keeps in it the text
    // that is then out of the list, and returns the index to select.
    int apply(Record& step, bool undo);
    // Applies the last step of from and moves it onto to.
    int replay(std::vector<Record>& from, std::vector<Record>& to, bool undo);
    // A copy of the item's text, for a step to hold.
    String takenText(int index) const;

    // Holds the change about to happen, as its step; it is recorded only
    // once the list reports it done.
    void ExpectEdit(Edit edit, int index, int to) override;
    void RecordEdit() override;
    void ExpectReset() override;
    void RecordReset() override;

    std::vector<Record> undo_;
    std::vector<Record> redo_;
    std::optional<Record> pending_;
    bool replaying_ = false;
    bool replaceNext_ = false;
    int insertManyAt_ = -1;
    int countBeforeReset_ = 0;
};
