#pragma once

#include "core/SharedText.h"
#include "core/Text.h"
#include "ini/FileDescriptor.h"
#include "journal/JournalFormat.h"

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TStrings;

// The journal of a run of this settings file that ended before it could
// save (JournalWriter): its changes, which the next start offers back.
class EndedJournal {
public:
    // Finds the journals of the settings file at settingsPath that no live
    // run holds, in the user's state folder, the last changed first; each
    // is held locked until it goes, so that no other start is offered it
    // meanwhile. A journal that is no sound journal of this user (cut short
    // or damaged where no crash leaves it so, empty, a link, a FIFO, another
    // user's file, a header that does not read) is never used and never
    // deleted: it is renamed aside, and one line on standard error says
    // what was found and where it is kept. A sound journal that holds no
    // change is removed. Journals of other settings files are left alone.
    static std::vector<EndedJournal> Find(const String& settingsPath);

    EndedJournal(EndedJournal&&) noexcept = default;
    EndedJournal& operator=(EndedJournal&&) noexcept = default;
    ~EndedJournal();

    // The number of changes it holds.
    int Changes() const { return static_cast<int>(changes_.size()); }

    // When the last of them was made (ms since 1970).
    std::uint64_t LastChangeMs() const { return lastMs_; }

    // Where it lies.
    const String& Path() const { return path_; }

    // Rebuilds in items the list that the ended run last showed, from the
    // list text it had read (split into the list by split), and its
    // changes. That text is the journal's own copy where it holds all of
    // it, or else current, the settings file's text now, where that is
    // the same. Returns false, with items undefined and why saying so in
    // the user's words, where the journal cannot give the list with
    // certainty.
    bool Rebuild(const SharedText& current, const std::function<void(TStrings&, SharedText)>& split,
                 TStrings& items, String& why) const;

    // Removes the journal: the user dropped its changes.
    void Discard();

    // Renames the journal aside, where no start looks for it again, and
    // returns its new path.
    String SetAside();

    // The journal's name in the state folder and its lock, for a run that
    // takes its changes over and removes it once they are its own.
    String Name() const { return name_; }
    FileDescriptor TakeLock() { return std::move(file_); }

private:
    EndedJournal() = default;
    // The base text, read from the journal's pieces of it.
    String readBase() const;

    String path_;
    String name_;
    String folderPath_;
    FileDescriptor file_;
    std::vector<journal::Change> changes_;
    journal::Header header_;
    // Where the pieces of the base text lie in the journal (offset, length),
    // read only where a rebuild needs them; hasBase_ where they are all of
    // it, as its hash says.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> baseChunks_;
    bool hasBase_ = false;
    String damage_;        // why its changes are not certain, or empty
    std::uint64_t lastMs_ = 0;
};
