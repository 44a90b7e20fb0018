/*
 * Finds the journals that ended runs left for a settings file and turns them back into a list.
 * Find lists the state folder, locks each candidate, parses it and keeps its changes, along with
 * the places of its base text rather than the bytes. Rebuild then picks a starting list and
 * replays the changes on it in order. Discard and SetAside take the journal's name away. The lock
 * lives in file_, so it lasts until that descriptor is closed or handed over by TakeLock.
 */
#include "journal/EndedJournal.h"

#include "core/Strings.h"
#include "core/SysUtils.h"
#include "ini/FilePlace.h"
#include "ini/StateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <xxhash.h>

namespace {

// A journal's bytes, mapped for as long as they are read: a journal of
// any size costs no copy of it.
class Mapping {
public:
    Mapping(int fd, std::size_t size)
    {
        // mmap refuses a length of zero, so an empty journal is left unmapped and View gives an
        // empty view.
        if (size == 0)
            return;
        void* at = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (at == MAP_FAILED)
            ThrowSystemFailure("mmap", errno);
        at_ = static_cast<const char*>(at);
        size_ = size;
    }
    ~Mapping()
    {
        if (at_ != nullptr)
            ::munmap(const_cast<char*>(at_), size_);
    }
    Mapping(const Mapping&) = delete;
    Mapping& operator=(const Mapping&) = delete;
    std::string_view View() const { return {at_, size_}; }

private:
    const char* at_ = nullptr;
    std::size_t size_ = 0;
};

bool endsWith(const String& name, std::string_view end)
{
    // The length is tested first, as the subtraction would wrap for a name shorter than end.
    return name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
}

void say(const String& line)
{
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), line.c_str());
}

// The stamp goes after the old ending, so the new name no longer ends in ".journal" and Find
// passes over it.
String asideName(const String& name)
{
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    return name + ".damaged-" + stamp;
}

// Renames the journal name aside and says what was wrong with it.
void setAside(const StateFolder& folder, const String& name, const String& what)
{
    const String aside = asideName(name);
    if (::renameat(folder.Folder().get(), name.c_str(), folder.Folder().get(), aside.c_str()) != 0) {
        say("the journal \"" + folder.Path() + "/" + name + "\" " + what + "; it could not be set aside ("
            + SystemFailureText("renameat", errno) + ") and is left where it is");
        return;
    }
    say("the journal \"" + folder.Path() + "/" + name + "\" " + what + "; it is not used, and is kept as \""
        + folder.Path() + "/" + aside + "\"");
}

// Removes a journal that a run was making when it ended: it takes its name
// once its header is on the disk, before any change is written, so an
// unfinished one holds none. One that a live run is making is locked.
void removeUnfinished(const StateFolder& folder, const String& name)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; O_NOFOLLOW makes it
    // fail on a link.
    const FileDescriptor file(::openat(folder.Folder().get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    ::unlinkat(folder.Folder().get(), name.c_str(), 0);
}

} // namespace

EndedJournal::~EndedJournal() = default;

std::vector<EndedJournal> EndedJournal::Find(const String& settingsPath)
{
    std::vector<EndedJournal> found;
    std::optional<StateFolder> folder;
    try {
        folder = StateFolder::OpenExisting();
    } catch (const FileFailure& failure) {
        say("the changes of an earlier run cannot be looked for: " + failure.reason);
        return found;
    }
    if (!folder)
        return found;
    const String prefix = StateFolder::KeyOf(settingsPath) + "-";
    std::vector<String> names;
    {
        // The folder is opened a second time because fdopendir takes over the descriptor and
        // closedir closes it; the one in folder must stay open for the calls below.
        const int listed = ::openat(folder->Folder().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listed < 0 ? nullptr : ::fdopendir(listed);
        if (dir == nullptr) {
            if (listed >= 0)
                ::close(listed);
            say("the changes of an earlier run cannot be looked for: " + SystemFailureText("opendir", errno));
            return found;
        }
        while (const dirent* entry = ::readdir(dir)) {
            const String name = entry->d_name;
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            // Journals are only noted here and are opened after the listing has ended. Names with
            // another ending, such as those set aside, are left alone.
            if (endsWith(name, ".journal"))
                names.push_back(name);
            else if (endsWith(name, ".new"))
                removeUnfinished(*folder, name);
        }
        ::closedir(dir);
    }
    for (const String& name : names) {
        EndedJournal journal;
        journal.name_ = name;
        journal.folderPath_ = folder->Path();
        journal.path_ = folder->Path() + "/" + name;
        const int at = folder->Folder().get();
        journal.file_ = FileDescriptor(::openat(at, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (journal.file_.get() < 0) {
            // O_NOFOLLOW reports a link as ELOOP. ENOENT means that the name went after it was
            // listed, which is no cause for a message.
            if (errno == ELOOP)
                setAside(*folder, name, "is a symbolic link");
            else if (errno != ENOENT)
                say("the journal \"" + journal.path_ + "\" cannot be read: " + SystemFailureText("openat", errno));
            continue;
        }
        struct stat status {};
        if (::fstat(journal.file_.get(), &status) != 0)
            continue;
        if (!S_ISREG(status.st_mode)) {
            setAside(*folder, name, "is no regular file");
            continue;
        }
        if (status.st_uid != ::geteuid()) {
            setAside(*folder, name, "belongs to user " + std::to_string(status.st_uid));
            continue;
        }
        // A live run holds its journal locked.
        if (::flock(journal.file_.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // The name may have gone (removed by the run that held it) while
        // it was locked; what is now under it is looked at next time.
        struct stat now {};
        // The inode ties the name to the file that was locked. The second fstat, made under the
        // lock, refreshes the size, since the run that held the journal may have added to it after
        // the first one.
        if (::fstatat(at, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != status.st_ino
            || ::fstat(journal.file_.get(), &status) != 0)
            continue;
        try {
            // The parsed records are views into this mapping, which ends with the try block. What
            // outlives it must be copied, as the changes are, or kept as offsets, as the base
            // pieces are.
            const Mapping bytes(journal.file_.get(), static_cast<std::size_t>(status.st_size));
            const journal::Parsed parsed = journal::ParseRecords(bytes.View());
            std::optional<journal::Header> header;
            if (!parsed.records.empty() && parsed.records.front().kind == journal::Kind::Header)
                header = journal::ReadHeader(parsed.records.front().payload);
            // This comes before the path is compared, because a journal without a readable header
            // cannot say whose it is; the shared key in its name is then enough to set it aside.
            if (!header || header->version != 1) {
                setAside(*folder, name, status.st_size == 0 ? "is empty" : "does not begin as a journal does");
                continue;
            }
            if (header->settingsPath != settingsPath)
                continue; // another settings file's, whose name shares the key
            if (header->uid != ::geteuid()) {
                setAside(*folder, name, "was written by user " + std::to_string(header->uid));
                continue;
            }
            journal.header_ = *header;
            // The base text is checked where it lies, not copied: the
            // settings file's own text is most often the same.
            const std::unique_ptr<XXH3_state_t, decltype(&XXH3_freeState)> hash(XXH3_createState(), &XXH3_freeState);
            if (hash == nullptr)
                throw std::bad_alloc();
            // The hash is fed piece by piece, and its digest equals the one that HashBase computes
            // over the same bytes in one go.
            XXH3_128bits_reset(hash.get());
            std::uint64_t baseEnd = 0;
            std::size_t unfinished = 0; // the changes of a step not yet whole
            for (std::size_t i = 1; i < parsed.records.size(); ++i) {
                const journal::Record& record = parsed.records[i];
                if (record.kind == journal::Kind::BaseChunk) {
                    const auto chunk = journal::ReadBaseChunk(record.payload);
                    // A piece counts only where it starts at the end of the last one taken: pieces
                    // at 0 of 100 bytes and at 100 of 50 bring baseEnd to 150. A repeated piece is
                    // skipped without harm; after a gap the later pieces are skipped too, and the
                    // length test below fails.
                    if (chunk && chunk->first == baseEnd) {
                        XXH3_128bits_update(hash.get(), chunk->second.data(), chunk->second.size());
                        // Kept as an offset from the start of the file, so that readBase can fetch
                        // the bytes with pread once the mapping is gone.
                        journal.baseChunks_.emplace_back(chunk->second.data() - bytes.View().data(),
                                                         chunk->second.size());
                        baseEnd += chunk->second.size();
                    }
                    continue;
                }
                std::optional<journal::Change> change = journal::ReadChange(record);
                // This also catches a second header or a kind that is not known. The changes read
                // so far stay, but damage_ makes Rebuild refuse them.
                if (!change) {
                    journal.damage_ = "a change in it does not read";
                    break;
                }
                journal.changes_.push_back(std::move(*change));
                // A continued record has more of its step to come; the first one without the flag
                // completes the step. With flags no, yes, no, yes, yes, unfinished ends at 2 and
                // the first three changes are kept. lastMs_ moves only with whole steps.
                if (record.continued) {
                    ++unfinished;
                } else {
                    unfinished = 0;
                    journal.lastMs_ = record.timeMs;
                }
            }
            // A step that the crash cut short is dropped whole.
            journal.changes_.resize(journal.changes_.size() - unfinished);
            // A torn tail alone is not counted as damage: the records before it are still used.
            if (parsed.damaged)
                journal.damage_ = "it is damaged: some of its changes do not read";
            const XXH128_hash_t baseHash = XXH3_128bits_digest(hash.get());
            // Both the length and the hash must agree with the header before the journal's own
            // copy may stand in for the text that the run read.
            journal.hasBase_ = baseEnd == header->baseLength && baseHash.low64 == header->baseHashLow
                && baseHash.high64 == header->baseHashHigh;
            if (!journal.hasBase_)
                journal.baseChunks_.clear();
        } catch (const FileFailure& failure) {
            say("the journal \"" + journal.path_ + "\" cannot be read: " + failure.reason);
            continue;
        } catch (const std::bad_alloc&) {
            say("the journal \"" + journal.path_ + "\" cannot be read: not enough memory");
            continue;
        }
        // A damaged journal is kept even when it has no changes, so that the caller gets it and
        // Rebuild can say why it is of no use.
        if (journal.changes_.empty() && journal.damage_.empty()) {
            journal.Discard(); // nothing in it to lose
            continue;
        }
        found.push_back(std::move(journal));
    }
    // A journal in which no step was completed has a time of 0 and sorts last.
    std::sort(found.begin(), found.end(),
              [](const EndedJournal& a, const EndedJournal& b) { return a.lastMs_ > b.lastMs_; });
    return found;
}

bool EndedJournal::Rebuild(const SharedText& current, const std::function<void(TStrings&, SharedText)>& split,
                           TStrings& items, String& why) const
{
    if (!damage_.empty()) {
        why = damage_;
        return false;
    }
    // The last whole list makes what came before it of no account.
    std::size_t first = 0;
    // With Insert, Reset, Remove, first becomes 1 and the replay covers the last two. Without a
    // Reset it stays 0.
    for (std::size_t i = 0; i < changes_.size(); ++i)
        if (changes_[i].kind == journal::Kind::Reset)
            first = i;
    // An index of 0 may mean a Reset in first place or none at all; looking at the kind tells them
    // apart. With a Reset the base text is not needed, because applying it replaces the whole
    // list.
    const bool fromWhole = !changes_.empty() && changes_[first].kind == journal::Kind::Reset;
    if (!fromWhole) {
        std::uint64_t low = 0, high = 0;
        journal::HashBase(current.View(), low, high);
        const bool currentIsBase = current.size() == header_.baseLength && low == header_.baseHashLow
            && high == header_.baseHashHigh;
        // The settings file's text, where it is the same, is the one the
        // window holds already: the list rebuilt shares its bytes.
        if (currentIsBase) {
            split(items, current);
        } else if (hasBase_) {
            try {
                split(items, SharedText(readBase()));
            } catch (const FileFailure& failure) {
                why = "its copy of the list text that run started from cannot be read: " + failure.reason;
                return false;
            }
        } else {
            why = "the settings file has changed since that run read it, and the journal does not hold the list "
                  "that run started from";
            return false;
        }
    }
    // Each index refers to the list as the change before it left it, so the order must be kept. A
    // change that does not fit stops the replay with the earlier ones already applied to items.
    for (std::size_t i = first; i < changes_.size(); ++i)
        if (!journal::Apply(changes_[i], items)) {
            why = "a change in it does not fit the list it was made to";
            return false;
        }
    return true;
}

String EndedJournal::readBase() const
{
    // Called only where hasBase_ is set: the lengths of the pieces then add up to exactly
    // baseLength, so the reads below fill the buffer and do not run past it.
    String base(header_.baseLength, '\0');
    std::size_t at = 0;
    for (const auto& [offset, length] : baseChunks_) {
        // A short read counts as a failure too, with EIO given where errno holds nothing.
        if (::pread(file_.get(), base.data() + at, length, static_cast<off_t>(offset)) != static_cast<ssize_t>(length))
            ThrowSystemFailure("pread", errno == 0 ? EIO : errno);
        at += length;
    }
    return base;
}

// The name is removed while the lock is still held, and closing file_ at the end releases it. A
// start that opened the file earlier finds the name gone when it compares inodes. A name already
// missing counts as removed; another failure is reported and not thrown, and the lock is let go
// all the same.
void EndedJournal::Discard()
{
    try {
        const StateFolder folder = StateFolder::Open();
        if (::unlinkat(folder.Folder().get(), name_.c_str(), 0) != 0 && errno != ENOENT)
            ThrowSystemFailure("unlinkat", errno);
        folder.Sync();
    } catch (const FileFailure& failure) {
        say("the journal \"" + path_ + "\" could not be removed: " + failure.reason);
    }
    file_ = FileDescriptor();
}

String EndedJournal::SetAside()
{
    const String aside = asideName(name_);
    try {
        const StateFolder folder = StateFolder::Open();
        if (::renameat(folder.Folder().get(), name_.c_str(), folder.Folder().get(), aside.c_str()) != 0)
            ThrowSystemFailure("renameat", errno);
        folder.Sync();
    } catch (const FileFailure& failure) {
        say("the journal \"" + path_ + "\" could not be set aside: " + failure.reason);
        // The journal still has its old name here, so the lock is kept and the old path returned.
        return path_;
    }
    file_ = FileDescriptor();
    return folderPath_ + "/" + aside;
}
