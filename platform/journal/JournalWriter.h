#pragma once

#include "core/SharedText.h"
#include "core/Text.h"
#include "ini/FileDescriptor.h"
#include "journal/JournalFormat.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class StateFolder;

// The journal of one run's changes to its list, kept on the disk as they
// happen so that a run that ends without its save (SIGKILL, the kernel's
// out-of-memory killer, a power cut) loses none of them: the next start
// offers them back (EndedJournal). A thread of its own writes and syncs
// them, so that a change never waits for the disk, and sleeps while there
// is nothing to write. Nothing is on the disk until the first change: the
// journal is then made in the user's state folder (StateFolder) with mode
// 0600 and locked for as long as the run keeps it, so that no other run
// takes it for an ended one; it holds a header, the list text the run
// read at its start (written behind the changes, since it is needed only
// where the settings file has changed before the journal is read), and
// the changes in order. Where the journal cannot be written, the changes
// are kept in memory, tried again with the next change, and the reason is
// written once to standard error.
class JournalWriter {
public:
    // A journal of the changes of the list that was read from settingsPath
    // as the list text base.
    JournalWriter(String settingsPath, SharedText base);
    // Writes what is recorded and not yet written, and closes the journal,
    // which stays on the disk for the next start.
    ~JournalWriter();
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    // Records change, as made now; returns at once.
    void Record(journal::Change change);

    // Records the changes of one step, as one: a journal that a crash cuts
    // short holds all of them or none.
    void RecordStep(std::vector<journal::Change> changes);

    // Whether the next change must be preceded by a Reset of the whole
    // list: the journal was removed after a save, so the list text read at
    // the start is no longer what the changes start from.
    bool NeedsWholeList() const { return wholeListNeeded_; }

    // Removes the journal and those handed to RemoveOnceDurable, once the
    // list is saved where they could only repeat it; the next change
    // starts a new journal. Waits for the writing thread.
    void Remove();

    // Removes the journal name in the state folder, held locked by lock,
    // once every change recorded so far is on the disk: an ended run's
    // journal whose list this run has taken over.
    void RemoveOnceDurable(String name, FileDescriptor lock);

    // Waits until every change recorded so far is on the disk, or has
    // failed to get there.
    void Flush();

    // The journal's path, empty while none is made.
    String Path() const;

private:
    struct Pending {
        journal::Change change;
        std::uint64_t timeMs;
        std::uint64_t sequence; // its place among the changes recorded, from 1
        bool continued;         // the next change belongs to the same step
    };
    struct Handover {
        String name;
        FileDescriptor lock;
        std::uint64_t after; // removed once the changes up to this one are durable
    };

    void run();
    // Makes the journal's file with its header, under a name of its own.
    void create();
    // Writes out at the journal's end, synced; false after reporting why
    // it could not.
    bool writeSynced(const String& out);
    void reportOnce(const String& reason);
    // Whether a journal handed over may go now; under the mutex.
    bool handoverDue() const;
    void stop();

    const String settingsPath_;
    SharedText base_;
    std::unique_ptr<StateFolder> folder_;
    FileDescriptor file_;
    String name_;                 // the journal's name, the writer's own
    String path_;                 // its path, under the mutex
    std::uint64_t end_ = 0;       // the bytes written and synced
    std::uint64_t batch_ = 0;
    std::uint64_t baseWritten_ = 0;
    bool reported_ = false;
    bool wholeListNeeded_ = false;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable durable_;
    std::vector<Pending> pending_;
    std::vector<Handover> handovers_;
    std::uint64_t recorded_ = 0;    // changes recorded, all told
    std::uint64_t settled_ = 0;     // the last one tried, on the disk or failed
    std::uint64_t durableUpTo_ = 0; // the last one on the disk
    bool stopping_ = false;
    std::thread thread_;
};
