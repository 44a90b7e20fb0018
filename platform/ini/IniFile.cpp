#include "ini/IniFile.h"

#include "core/Exception.h"
#include "ini/ContentHash.h"
#include "ini/FilePlace.h"
#include "ini/InPlaceBackup.h"
#include "ini/IniText.h"
#include "ini/SaveNotDurable.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

String readFailure(const String& path, const String& reason)
{
    return "Cannot read the settings file \"" + path + "\": " + reason;
}

String saveFailure(const String& path, const String& reason)
{
    return "Cannot save the settings file \"" + path + "\": " + reason;
}

// The file at place, open for reading, and what it was when opened; no
// descriptor where there is no file.
struct OldFile {
    std::optional<FileDescriptor> fd;
    struct stat status {};
};

OldFile openOldFile(const FilePlace& place)
{
    OldFile old;
    old.fd = place.OpenExisting(old.status);
    return old;
}

// The old file, for a save: without its bytes the rest of the file could
// not be kept.
OldFile readableOldFile(const FilePlace& place)
{
    try {
        return openOldFile(place);
    } catch (const FileFailure& failure) {
        throw FileFailure{"it cannot be read: " + failure.reason, failure.error};
    }
}

// How much of the file a read takes at once.
constexpr std::size_t readPiece = 1 << 20;

// The value of key in section, found in the whole of the file: the rest of
// it read behind text, its first bytes, which did not tell where the value
// begins; the text then cut down to the value in place.
std::optional<String> findInWholeFile(int fd, std::size_t size, String text, const String& section, const String& key)
{
    const std::size_t read = text.size();
    text.resize(size);
    text.resize(read + ReadOpenedFile(fd, text.data() + read, size - read));
    const auto value = IniText::Find(text, section, key);
    if (!value)
        return std::nullopt;
    const auto begin = static_cast<std::size_t>(value->data() - text.data());
    const std::size_t length = value->size();
    text.resize(begin + length);
    text.erase(0, begin);
    return text;
}

// The value of key in section in the file of size bytes open at fd, or
// nothing where it has none. The value is most of a long file, so that
// each of its bytes is read once and written once into the string that
// holds it: the file's first piece tells where the value begins, and from
// there on the pieces are appended, to the end of the value's line, to a
// string reserved for them, neither filled with zeros first nor moved to
// its front after. The pieces pass through one buffer that stays in the
// processor's cache, since a std::string cannot grow without filling what
// it grows by (C++23's resize_and_overwrite can). Only where the first
// piece does not tell (the key lies past it, or behind a line longer than
// it) is the whole file read to find the value.
std::optional<String> readValue(int fd, std::size_t size, const String& section, const String& key)
{
    String piece(std::min(size, readPiece), '\0');
    piece.resize(ReadOpenedFile(fd, piece.data(), piece.size()));
    std::size_t read = piece.size();
    bool more = read == readPiece && read < size;
    const IniText::Start start = IniText::FindStart(piece, more, section, key);
    if (start.Is == IniText::Start::Missing)
        return std::nullopt;
    if (start.Is == IniText::Start::Unsettled)
        return findInWholeFile(fd, size, std::move(piece), section, key);
    String value;
    value.reserve((more ? size : read) - start.Begin);
    std::string_view rest = std::string_view(piece).substr(start.Begin);
    for (;;) {
        const std::size_t line = IniText::LineLength(rest);
        value.append(rest.substr(0, line));
        if (line < rest.size() || !more)
            break;
        const std::size_t wanted = std::min(piece.size(), size - read);
        const std::size_t got = ReadOpenedFile(fd, piece.data(), wanted);
        read += got;
        more = got == wanted && read < size;
        rest = std::string_view(piece.data(), got);
    }
    value.resize(IniText::TrimmedLength(value));
    return value;
}

// The old file read in pieces, by position, as the editor scans it.
class FileSource : public IniText::Source {
public:
    explicit FileSource(const OldFile& file)
        : fd_(file.fd ? file.fd->get() : -1), size_(file.fd ? static_cast<std::size_t>(file.status.st_size) : 0)
    {
    }
    std::size_t Size() const override { return size_; }
    std::size_t Read(std::size_t at, char* out, std::size_t room) const override
    {
        room = std::min(room, size_ - std::min(at, size_));
        for (;;) {
            const ssize_t got = room == 0 ? 0 : ::pread(fd_, out, room, static_cast<off_t>(at));
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                ThrowSystemFailure("pread", errno);
        }
    }

private:
    int fd_;
    std::size_t size_;
};

// Reads the old file's bytes [at, at + n) into out, all of them.
void readExactly(const FileSource& old, std::size_t at, char* out, std::size_t n)
{
    for (std::size_t got = 0; got < n;) {
        const std::size_t piece = old.Read(at + got, out + got, n - got);
        if (piece == 0)
            throw FileFailure{"the file was cut short while it was saved", 0};
        got += piece;
    }
}

// Writes a file from an offset on, in order, through a buffer of its own:
// pieces of any number and size cost one write a mebibyte.
class Output {
public:
    Output(int fd, off_t at) : fd_(fd), at_(at) { buffer_.reserve(bufferSize); }

    void Append(std::string_view bytes)
    {
        if (buffer_.size() + bytes.size() > bufferSize)
            Flush();
        if (bytes.size() >= bufferSize) {
            write(bytes);
            return;
        }
        buffer_.append(bytes);
    }

    // Appends the bytes [from, to) of the old file.
    void CopyFrom(const FileSource& old, std::size_t from, std::size_t to)
    {
        Flush();
        buffer_.resize(bufferSize);
        while (from < to) {
            const std::size_t n = std::min(to - from, bufferSize);
            readExactly(old, from, buffer_.data(), n);
            write(std::string_view(buffer_.data(), n));
            from += n;
        }
        buffer_.clear();
    }

    void Flush()
    {
        write(buffer_);
        buffer_.clear();
    }

private:
    static constexpr std::size_t bufferSize = 1 << 20;

    void write(std::string_view bytes)
    {
        WriteAt(fd_, bytes, at_);
        at_ += static_cast<off_t>(bytes.size());
    }

    int fd_;
    off_t at_;
    String buffer_;
};

// Refuses a piece of the value that would end its line.
void requireOneLine(std::string_view piece)
{
    if (IniText::HoldsLineBreak(piece))
        throw FileFailure{"A settings value cannot hold a line break", 0};
}

// Writes the new value's pieces, refusing one that would end the line.
void appendValue(Output& out, const TTextSource& value)
{
    value.Pieces([&out](std::string_view piece) {
        requireOneLine(piece);
        out.Append(piece);
    });
}

// A rename is durable only once the folder that holds the name is on disk.
// The file has been replaced when this runs: a failure here is no failed
// save, and is reported as what it is.
void syncFolder(const FilePlace& place, const String& path)
{
    const FileDescriptor folder(::openat(place.Folder().get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0 || ::fsync(folder.get()) != 0)
        throw ESaveNotDurable("The settings file \"" + path + "\" was saved, but its folder could not be synced to disk: "
                              + SystemFailureText("fsync", errno)
                              + ". A power loss before the system writes it out may undo the save.");
}

bool writableInPlace(const FilePlace& place)
{
    return ::faccessat(place.Folder().get(), place.Name().c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) == 0;
}

// A file that may be written in a folder that may not: no new file can be
// made beside it, so the save can only write the file itself.
bool writableOnlyInPlace(const FilePlace& place)
{
    return writableInPlace(place) && ::faccessat(place.Folder().get(), ".", W_OK, AT_EACCESS) != 0
        && errno == EACCES;
}

// Whether the name is a mount of its own (a file bind-mounted, as
// container and sandbox set-ups mount a single file), which no rename can
// replace: the save writes it in place from the start rather than write a
// new file first that cannot take its name. A system that cannot tell says
// no, and the rename's EBUSY tells all the same.
bool mountedOnItsOwn(const FilePlace& place)
{
    struct statx status {};
    return ::statx(place.Folder().get(), place.Name().c_str(), AT_SYMLINK_NOFOLLOW, 0, &status) == 0
        && (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0
        && (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Writes size bytes of zeros into the file from offset on.
bool writeZeros(int fd, off_t offset, off_t size)
{
    static const char zeros[1 << 16] = {};
    while (offset < size) {
        const auto chunk = static_cast<std::size_t>(std::min<off_t>(size - offset, sizeof zeros));
        const ssize_t wrote = ::pwrite(fd, zeros, chunk, offset);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return false;
        offset += wrote;
    }
    return true;
}

// Makes sure the file has room for size bytes before a byte of its old
// content is overwritten, so that a full disk fails the save while the old
// content is still whole. fallocate reserves the room where the file
// system can; where it cannot, the room beyond the old end is written, as
// zeros, and synced, which a full disk refuses just the same (the file is
// then cut back to its old size with the rest of the old content). Room
// inside the old size is the file's own already. On a file system that
// copies on write (btrfs), an overwrite needs new room all the same, which
// nothing reserves: there a full disk fails the write midway.
void reserveRoom(int fd, off_t size)
{
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        ThrowSystemFailure("fallocate", errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        ThrowSystemFailure("fstat", errno);
    if (status.st_size >= size)
        return;
    if (!writeZeros(fd, status.st_size, size) || ::fsync(fd) != 0)
        ThrowSystemFailure("pwrite", errno);
}

String keptSafeFailure(const String& reason)
{
    return "the old content could not be kept safe while the file is written in place: " + reason;
}

// The backup of the settings file at path, locked, with what a save cut
// short left put back.
InPlaceBackup lockBackup(const String& path)
{
    try {
        return InPlaceBackup::Lock(path);
    } catch (const FileFailure& failure) {
        throw FileFailure{keptSafeFailure(failure.reason), failure.error};
    }
}

// Puts the old content back after the write in place failed, and throws
// that failure; where the old content cannot be put back, the backup stays
// for the next start, and the failure says so.
[[noreturn]] void putBackAndFail(InPlaceBackup& backup, int file, const FileFailure& failure)
{
    try {
        backup.PutBack(file);
    } catch (const FileFailure& putBack) {
        throw FileFailure{failure.reason + "; the old content could not be put back (" + putBack.reason
                              + "); it is kept in \"" + backup.Path() + "\", and the next start puts it back",
                          failure.error};
    }
    throw failure;
}

// Writes the new content over the file's old one, the old bytes it
// overwrites kept safe first (InPlaceBackup) and its room reserved: a write
// that empties the file first, as an open for truncation does, would lose
// the old content on a full disk. The bytes before the value stay where
// they are; those after it are read first, since the new value may be
// longer than the old. A write that fails midway puts the old content back
// at once, and a crash midway leaves it for the next start to put back.
// The file keeps its inode, and with it its owner, mode, access control
// list and extended attributes.
void writeInPlace(const FileDescriptor& file, const OldFile& old, const FileSource& oldBytes, const IniText::Edit& edit,
                  const TTextSource& value, InPlaceBackup& backup)
{
    const std::size_t from = InPlaceBackup::KeptFrom(edit.Keep);
    String head(edit.Keep - from, '\0');
    readExactly(oldBytes, from, head.data(), head.size());
    String tail(oldBytes.Size() - edit.Resume, '\0');
    readExactly(oldBytes, edit.Resume, tail.data(), tail.size());
    // The new content from the backup's start, which tells a save that ran
    // to its end from one cut short; a value that would end its line is
    // refused here, before a byte of the file is touched.
    ContentHash next;
    next.Add(head);
    next.Add(edit.Before);
    value.Pieces([&next](std::string_view piece) {
        requireOneLine(piece);
        next.Add(piece);
    });
    next.Add(edit.After);
    next.Add(tail);
    try {
        backup.Keep(old.fd->get(), old.status, from, next);
    } catch (const FileFailure& failure) {
        throw FileFailure{keptSafeFailure(failure.reason), failure.error};
    }
    const auto size = static_cast<off_t>(from + next.Size());
    Output out(file.get(), static_cast<off_t>(edit.Keep));
    try {
        reserveRoom(file.get(), size);
        out.Append(edit.Before);
        appendValue(out, value);
        out.Append(edit.After);
        out.Append(tail);
        out.Flush();
        if (::ftruncate(file.get(), size) != 0)
            ThrowSystemFailure("ftruncate", errno);
        if (::fsync(file.get()) != 0)
            ThrowSystemFailure("fsync", errno);
    } catch (const FileFailure& failure) {
        putBackAndFail(backup, file.get(), failure);
    }
    backup.Remove();
}

// Saves the file in place under its backup's lock, which is held from
// before the file is read to the end: a save in place of another copy of
// the program neither runs meanwhile nor is undone by this one, and what a
// save cut short earlier left is put back before the file is read. The
// file's own exclusive lock is held from before its old bytes are read to
// the end as well, so that a start, which reads under the shared one, of
// any user and with any state folder, reads the whole old content or the
// whole new one.
void saveInPlace(const FilePlace& place, const String& path, const String& section, const String& key,
                 const TTextSource& value)
{
    InPlaceBackup backup = lockBackup(path);
    if (!place.Status())
        throw FileFailure{"it was removed while it was saved", ENOENT};
    const FileDescriptor file = place.OpenForWriting();
    LockFile(file.get(), true);
    const OldFile old = readableOldFile(place);
    if (!old.fd)
        throw FileFailure{"it was removed while it was saved", ENOENT};
    struct stat opened {};
    if (::fstat(file.get(), &opened) != 0)
        ThrowSystemFailure("fstat", errno);
    if (opened.st_dev != old.status.st_dev || opened.st_ino != old.status.st_ino)
        throw FileFailure{"the file was replaced while it was saved", 0};
    const FileSource oldBytes(old);
    writeInPlace(file, old, oldBytes, IniText::Plan(oldBytes, section, key), value, backup);
}

// Saves in place a file that a new one cannot replace whole; where the
// file may not be written either, throws why: the reason given, and what
// the test of the file's access said.
void saveInPlaceInstead(const FilePlace& place, const String& path, const String& section, const String& key,
                        const TTextSource& value, const char* refused)
{
    if (!writableInPlace(place))
        throw FileFailure{String(refused) + ": " + SystemFailureText("faccessat", errno), errno};
    saveInPlace(place, path, section, key, value);
}

// Six letters or digits that no other save is likely to pick.
String randomLetters()
{
    static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    String result;
    for (int i = 0; i < 6; ++i)
        result += letters[random() % (sizeof letters - 1)];
    return result;
}

// What every temporary name of the file begins with: the file's name, cut
// as short as a name must be, and a dot.
String temporaryPrefix(const String& name)
{
    constexpr std::size_t nameMax = 255;
    return name.substr(0, nameMax - 7) + ".";
}

// A name beside the file for its new content: the file's name, a dot and
// six letters.
String temporaryName(const String& name)
{
    return temporaryPrefix(name) + randomLetters();
}

// Whether entry is named as temporaryName names the file's new content.
bool temporaryNameOf(const String& name, std::string_view entry)
{
    const String prefix = temporaryPrefix(name);
    return entry.size() == prefix.size() + 6 && entry.starts_with(prefix)
        && std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// When this run began, as the first save's code was loaded: a temporary
// file older than that is no save's of this run.
const struct timespec runStart = [] {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return now;
}();

bool olderThanTheRun(const struct timespec& t)
{
    return t.tv_sec < runStart.tv_sec || (t.tv_sec == runStart.tv_sec && t.tv_nsec < runStart.tv_nsec);
}

// Removes the temporary files beside the file that earlier saves left
// when they were cut short (killed, a power cut): on a file system
// without O_TMPFILE the new content is named from its start, so each such
// end left one. A save's own is told by its name, by being a regular file
// of one name, of this user or the file's owner, older than this run
// (changed last before it began) and locked by no save: a save holds its
// new file locked from its making to its rename, so that a copy of the
// program saving meanwhile keeps its hands off. Whatever fails to match is
// another program's and stays; a failure here leaves the file where it is,
// since the save itself is done.
void removeLeftovers(const FilePlace& place, uid_t owner)
{
    const int folder = place.Folder().get();
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? ::fdopendir(listing) : nullptr;
    if (dir == nullptr) {
        if (listing >= 0)
            ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const String name = entry->d_name;
        if (!temporaryNameOf(place.Name(), name))
            continue;
        struct stat named {};
        if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)
            || named.st_nlink != 1 || (named.st_uid != ::geteuid() && named.st_uid != owner)
            || !olderThanTheRun(named.st_mtim) || !olderThanTheRun(named.st_ctim))
            continue;
        const FileDescriptor file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || opened.st_dev != named.st_dev
            || opened.st_ino != named.st_ino || ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        ::unlinkat(folder, name.c_str(), 0);
    }
    ::closedir(dir);
}

// The new content's file in the folder, until it takes the old one's
// name. Made without a name where the file system can (O_TMPFILE), so
// that a save cut short leaves nothing behind; given a temporary name
// just before the rename. A named one is removed again when the save
// fails.
class NewFile {
public:
    NewFile(const FilePlace& place, mode_t mode) : place_(place)
    {
        const int folder = place.Folder().get();
        fd_ = FileDescriptor(::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
        if (fd_.get() >= 0) {
            lock();
            return;
        }
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            ThrowSystemFailure("openat", errno);
        for (int attempt = 0; fd_.get() < 0; ++attempt) {
            name_ = temporaryName(place.Name());
            fd_ = FileDescriptor(
                ::openat(folder, name_.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, mode));
            if (fd_.get() < 0 && (errno != EEXIST || attempt == 99)) {
                name_.clear();
                ThrowSystemFailure("openat", errno);
            }
        }
        lock();
    }
    ~NewFile()
    {
        if (!name_.empty())
            ::unlinkat(place_.Folder().get(), name_.c_str(), 0);
    }
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    int get() const { return fd_.get(); }

    // Gives the file the name of the old one, which it replaces, or makes
    // that name where there was no file. Returns false, the new file kept
    // unnamed or under its temporary name, where the old one's name is
    // busy (EBUSY: a mount point) and cannot be renamed over.
    bool Replace(bool oldExists)
    {
        const int folder = place_.Folder().get();
        if (name_.empty()) {
            const String self = "/proc/self/fd/" + std::to_string(fd_.get());
            if (!oldExists
                && ::linkat(AT_FDCWD, self.c_str(), folder, place_.Name().c_str(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            if (!oldExists && errno != EEXIST)
                ThrowSystemFailure("linkat", errno);
            for (int attempt = 0;; ++attempt) {
                const String name = temporaryName(place_.Name());
                if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                    name_ = name;
                    break;
                }
                if (errno != EEXIST || attempt == 99)
                    ThrowSystemFailure("linkat", errno);
            }
        }
        // The name may have been given to something else while the new
        // content was written: what is no regular file is never replaced.
        if (const std::optional<struct stat> now = place_.Status())
            RequireRegularFile(*now);
        if (::renameat(folder, name_.c_str(), folder, place_.Name().c_str()) != 0) {
            if (errno == EBUSY && oldExists)
                return false;
            ThrowSystemFailure("renameat", errno);
        }
        name_.clear();
        return true;
    }

private:
    // Held until the descriptor closes, so that another save's removal of
    // leftovers passes this file by while it has a temporary name. A file
    // system that locks nothing leaves it unlocked, and the removal then
    // passes every file by.
    void lock() { ::flock(fd_.get(), LOCK_EX | LOCK_NB); }

    const FilePlace& place_;
    FileDescriptor fd_;
    String name_; // the temporary name, while it has one
};

// A settings file the program makes is always its owner's to read and
// write, as the next start must read it: a umask that takes that away
// (umask 0777 made a file of mode 000) gives way for the owner alone.
void keepOwnersAccess(int fd)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        ThrowSystemFailure("fstat", errno);
    if ((status.st_mode & 0600) != 0600 && ::fchmod(fd, (status.st_mode & 07777) | 0600) != 0)
        ThrowSystemFailure("fchmod", errno);
}

// Gives the new file what makes the old one the user's, as cp -a does:
// its owner and group, its mode, its access control list and its other
// extended attributes. Returns why it could not, or nothing.
std::optional<String> carryOver(const OldFile& old, int to)
{
    const int from = old.fd->get();
    if (::fchown(to, old.status.st_uid, old.status.st_gid) != 0)
        return "its owner (user " + std::to_string(old.status.st_uid) + ", group "
            + std::to_string(old.status.st_gid) + ") cannot be given to a new file: " + SystemFailureText("fchown", errno);
    if (::fchmod(to, old.status.st_mode & 07777) != 0)
        return "its mode cannot be given to a new file: " + SystemFailureText("fchmod", errno);
    if (::acl_extended_fd(from) == 1) {
        const acl_t acl = ::acl_get_fd(from);
        const bool set = acl != nullptr && ::acl_set_fd(to, acl) == 0;
        const int error = errno;
        if (acl != nullptr)
            ::acl_free(acl);
        if (!set)
            return "its access control list cannot be given to a new file: " + SystemFailureText("acl_set_fd", error);
    }
    // The access control list is copied above; the default check leaves
    // it and the attributes that only the system may set out here.
    if (::attr_copy_fd(nullptr, from, nullptr, to, nullptr, nullptr) != 0)
        return "its extended attributes cannot be given to a new file: " + SystemFailureText("fsetxattr", errno);
    return std::nullopt;
}

} // namespace

// How often a read puts back what a save in place cut short left, found
// under the file's lock, before it reads what is there.
constexpr int recoveries = 3;

String TIniFile::ReadString(const String& section, const String& key, const String& defaultValue) const
{
    try {
        for (int recovered = 0;; ++recovered) {
            const FilePlace place = FilePlace::Locate(fileName_);
            OldFile old = openOldFile(place);
            if (!old.fd)
                return defaultValue;
            // Read under the file's shared lock, which a save in place
            // holds exclusively while it writes: what is read is the whole
            // old content or the whole new one, as of the moment the lock
            // is given, and its size is taken again then.
            LockFile(old.fd->get(), false);
            // A backup found under the lock is a save in place that was cut
            // short since the start looked for one: its old content goes
            // back first.
            if (recovered < recoveries && InPlaceBackup::Pending(fileName_)) {
                old.fd.reset();
                RecoverInPlaceSave();
                continue;
            }
            if (::fstat(old.fd->get(), &old.status) != 0)
                ThrowSystemFailure("fstat", errno);
            std::optional<String> value =
                readValue(old.fd->get(), static_cast<std::size_t>(old.status.st_size), section, key);
            return value ? std::move(*value) : defaultValue;
        }
    } catch (const FileFailure& failure) {
        // A missing folder holds no file: an empty list, like a missing file.
        if (failure.error == ENOENT)
            return defaultValue;
        throw Exception(readFailure(fileName_, failure.reason));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(readFailure(fileName_, "not enough memory to read it"));
    }
}

void TIniFile::RecoverInPlaceSave() const
{
    try {
        InPlaceBackup::Recover(fileName_);
    } catch (const FileFailure& failure) {
        throw Exception(readFailure(fileName_, failure.reason));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(readFailure(fileName_, "not enough memory to put back what a save in place cut short left"));
    }
}

void TIniFile::WriteString(const String& section, const String& key, const String& value)
{
    WriteString(section, key, TStringSource(value));
}

// The file is replaced by hand, not with QSaveFile: Qt names files by
// Unicode text, so a name whose bytes are not UTF-8 cannot be given to it;
// it works with whole paths, which fail near PATH_MAX; it keeps only the
// old file's mode, not its owner, access control list and extended
// attributes; it replaces whatever has the name, a device node too; and it
// takes the new content whole, where a long list is written in pieces.
void TIniFile::WriteString(const String& section, const String& key, const TTextSource& value)
{
    try {
        const FilePlace place = FilePlace::Locate(fileName_);
        const OldFile old = readableOldFile(place);

        // Where the folder is not writable but the file is, the file is
        // written in place, as the file alone allows; so is a file of more
        // than one name (a hard link), which a new file would take from
        // its other names, leaving them the old list.
        if (old.fd && old.status.st_nlink > 1) {
            saveInPlaceInstead(place, fileName_, section, key, value,
                               "it has more than one name (a hard link), which only a write in place keeps "
                               "together, and it may not be written");
            return;
        }
        if (old.fd && (writableOnlyInPlace(place) || (mountedOnItsOwn(place) && writableInPlace(place)))) {
            saveInPlace(place, fileName_, section, key, value);
            return;
        }
        NewFile file(place, old.fd ? 0600 : 0666);
        if (!old.fd)
            keepOwnersAccess(file.get());
        if (old.fd) {
            // A new file that cannot be made the user's own, as the old one
            // is, is not used: the old file is written in place, which
            // keeps all of it, where it can be.
            if (const std::optional<String> kept = carryOver(old, file.get())) {
                if (!writableInPlace(place))
                    throw FileFailure{*kept + ", and the file itself cannot be written", 0};
                saveInPlace(place, fileName_, section, key, value);
                return;
            }
        }
        const FileSource oldBytes(old);
        const IniText::Edit edit = IniText::Plan(oldBytes, section, key);
        Output out(file.get(), 0);
        out.CopyFrom(oldBytes, 0, edit.Keep);
        out.Append(edit.Before);
        appendValue(out, value);
        out.Append(edit.After);
        out.CopyFrom(oldBytes, edit.Resume, oldBytes.Size());
        out.Flush();
        if (::fsync(file.get()) != 0)
            ThrowSystemFailure("fsync", errno);
        // A name that cannot be renamed over, as a file mounted on its own
        // (a bind mount, as containers and sandboxes give one file), is
        // written in place; the new file goes unused.
        if (!file.Replace(old.fd.has_value())) {
            saveInPlaceInstead(place, fileName_, section, key, value,
                               "it cannot be replaced, since it is mounted on its own, and it cannot be written "
                               "in place either");
            return;
        }
        syncFolder(place, fileName_);
        removeLeftovers(place, old.fd ? old.status.st_uid : ::geteuid());
    } catch (const FileFailure& failure) {
        throw Exception(saveFailure(fileName_, failure.reason));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(saveFailure(fileName_, "not enough memory to write it"));
    }
}
