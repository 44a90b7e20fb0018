#include "ini/InPlaceBackup.h"

#include "core/SysUtils.h"
#include "ini/FilePlace.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// The block the kept bytes and the backup's data are aligned to: a copy
// between files shares blocks (a reflink) only from block to block.
constexpr std::uint64_t block = 4096;

// How much of the backup a reader takes as its header at most: a path
// holds at most PATH_MAX bytes.
constexpr std::size_t headerLimit = 16 << 10;

// A name in the state folder that keeps changing under the locks is given
// up after this many tries.
constexpr int attempts = 100;

constexpr std::string_view magic = "itemlist in-place backup 1\n";

// What a backup's header says.
struct Header {
    String path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t from = 0;
    std::uint64_t length = 0;
    std::uint64_t dataHash = 0;
    std::uint64_t newSize = 0;
    std::uint64_t newHash = 0;
};

// The header's text. Its length does not depend on the hashes, which are
// written with all their digits: the data's place is known before the
// data's hash is.
String headerText(const Header& header)
{
    char fields[256];
    std::snprintf(fields, sizeof fields,
                  "file %" PRIu64 " %" PRIu64 "\nold %" PRIu64 " from %" PRIu64 " data %" PRIu64 " xxh3 %016" PRIx64
                  "\nnew %" PRIu64 " xxh3 %016" PRIx64 "\nend\n",
                  header.device, header.inode, header.oldSize, header.from, header.length, header.dataHash,
                  header.newSize, header.newHash);
    return String(magic) + "path " + std::to_string(header.path.size()) + "\n" + header.path + "\n" + fields;
}

std::uint64_t roundUp(std::uint64_t n)
{
    return (n + block - 1) / block * block;
}

// Reads a header written by headerText. The header is written last, into
// a hole of zeros: a header cut short by a crash ends in a zero byte or at
// the file's end before its last line, where ranOut is set. Any other
// difference from what headerText writes sets damaged.
class HeaderReader {
public:
    explicit HeaderReader(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    bool ranOut = false;
    bool damaged = false;

    void Expect(std::string_view literal)
    {
        if (failed())
            return;
        const std::string_view rest = text_.substr(at_);
        if (rest.size() < literal.size() && literal.substr(0, rest.size()) == rest) {
            ranOut = true;
            return;
        }
        if (rest.substr(0, literal.size()) != literal) {
            damaged = true;
            return;
        }
        at_ += literal.size();
    }

    // A number in decimal or, where hex, in 16 hexadecimal digits, up to
    // the byte after it, which must be end.
    std::uint64_t Number(char end, bool hex = false)
    {
        if (failed())
            return 0;
        const std::size_t stop = text_.find(end, at_);
        if (stop == std::string_view::npos) {
            ranOut = true;
            return 0;
        }
        const std::string_view digits = text_.substr(at_, stop - at_);
        const bool wellFormed = hex ? digits.size() == 16 && digits.find_first_not_of("0123456789abcdef") == digits.npos
                                    : !digits.empty() && digits.size() <= 20 && digits.find_first_not_of("0123456789") == digits.npos;
        if (!wellFormed) {
            damaged = true;
            return 0;
        }
        at_ = stop + 1;
        return std::strtoull(String(digits).c_str(), nullptr, hex ? 16 : 10);
    }

    String Bytes(std::uint64_t n)
    {
        if (failed())
            return {};
        if (text_.size() - at_ < n) {
            ranOut = true;
            return {};
        }
        const String bytes(text_.substr(at_, n));
        at_ += n;
        return bytes;
    }

    std::size_t End() const { return at_; }

private:
    bool failed() const { return ranOut || damaged; }

    std::string_view text_;
    std::size_t at_ = 0;
};

// What a backup's bytes say.
struct Reading {
    enum Kind { Unfinished, Damaged, Sound };
    Kind Is;
    String why; // where Damaged
    Header header;
    std::uint64_t dataAt = 0;
};

Reading unfinished()
{
    return {Reading::Unfinished, {}, {}, 0};
}

Reading damaged(String why)
{
    return {Reading::Damaged, std::move(why), {}, 0};
}

// Reads n bytes of fd from at, or as many as there are.
String readAt(int fd, std::uint64_t at, std::size_t n)
{
    String bytes(n, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t piece = ::pread(fd, bytes.data() + got, n - got, static_cast<off_t>(at + got));
        if (piece < 0 && errno == EINTR)
            continue;
        if (piece < 0)
            ThrowSystemFailure("pread", errno);
        if (piece == 0)
            break;
        got += static_cast<std::size_t>(piece);
    }
    bytes.resize(got);
    return bytes;
}

// The XXH3-64 of n bytes of fd from at; nothing where the file ends
// first.
std::optional<std::uint64_t> hashOf(int fd, std::uint64_t at, std::uint64_t n)
{
    ContentHash hash;
    constexpr std::size_t piece = 1 << 20;
    while (n > 0) {
        const String bytes = readAt(fd, at, static_cast<std::size_t>(std::min<std::uint64_t>(n, piece)));
        if (bytes.empty())
            return std::nullopt;
        hash.Add(bytes);
        at += bytes.size();
        n -= bytes.size();
    }
    return hash.Value();
}

// Reads the backup open at fd as the backup of the settings file at path.
Reading readBackup(int fd, const String& path)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        ThrowSystemFailure("fstat", errno);
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const String head = readAt(fd, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, headerLimit)));
    HeaderReader in(head);
    Header header;
    in.Expect(magic);
    in.Expect("path ");
    const std::uint64_t pathLength = in.Number('\n');
    header.path = in.Bytes(pathLength);
    in.Expect("\nfile ");
    header.device = in.Number(' ');
    header.inode = in.Number('\n');
    in.Expect("old ");
    header.oldSize = in.Number(' ');
    in.Expect("from ");
    header.from = in.Number(' ');
    in.Expect("data ");
    header.length = in.Number(' ');
    in.Expect("xxh3 ");
    header.dataHash = in.Number('\n', true);
    in.Expect("new ");
    header.newSize = in.Number(' ');
    in.Expect("xxh3 ");
    header.newHash = in.Number('\n', true);
    in.Expect("end\n");
    if (in.ranOut)
        return unfinished();
    if (in.damaged || header.from > header.oldSize || header.length != header.oldSize - header.from)
        return damaged("its header does not read as one");
    const std::uint64_t dataAt = roundUp(in.End());
    // The data is on the disk before the header is written: a backup
    // shorter than its header says was cut short before the file was
    // touched.
    if (size < dataAt + header.length)
        return unfinished();
    if (size > dataAt + header.length)
        return damaged("it is longer than its header says");
    if (header.path != path)
        return damaged("it was kept for \"" + header.path + "\"");
    if (hashOf(fd, dataAt, header.length) != header.dataHash)
        return damaged("its bytes do not match their checksum");
    return {Reading::Sound, {}, std::move(header), dataAt};
}

void say(const String& line)
{
    std::fprintf(stderr, "%s: %s\n", ProgramName().c_str(), line.c_str());
}

// Renames the backup name aside, where no start looks for it, and says
// what was wrong with it; returns false where it could not be moved.
bool setAside(const StateFolder& folder, const String& name, const String& path, const String& what)
{
    const String found = "the old content of the settings file \"" + path + "\" that a save in place kept in \""
        + folder.Path() + "/" + name + "\" is not put back: " + what;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::localtime(&now));
    const int at = folder.Folder().get();
    for (int n = 1; n <= attempts; ++n) {
        // Appended, not "-" + a temporary: GCC 12 at -O3 warns falsely of
        // an overlap (-Wrestrict) where a literal is added in front of one.
        String aside = name + ".damaged-" + stamp;
        if (n > 1)
            aside.append("-").append(std::to_string(n));
        if (::renameat2(at, name.c_str(), at, aside.c_str(), RENAME_NOREPLACE) == 0) {
            say(found + "; it is kept as \"" + folder.Path() + "/" + aside + "\"");
            return true;
        }
        if (errno != EEXIST) {
            say(found + "; it could not be set aside (" + SystemFailureText("renameat2", errno)
                + ") and is left where it is");
            return false;
        }
    }
    say(found + "; no name was free to set it aside, and it is left where it is");
    return false;
}

// Why the name's file is no backup this user could have written, or
// nothing.
std::optional<String> unsound(const struct stat& status)
{
    if (S_ISLNK(status.st_mode))
        return String("it is a symbolic link");
    try {
        RequireRegularFile(status);
    } catch (const FileFailure& failure) {
        return failure.reason;
    }
    if (status.st_uid != ::geteuid())
        return "it belongs to user " + std::to_string(status.st_uid);
    if ((status.st_mode & 07777) != 0600) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return String("its mode is ") + mode + ", not 0600";
    }
    return std::nullopt;
}

// Removes the name and syncs the folder. The removal's own durability is
// not needed: a backup that comes back after a power loss finds the file
// it was put back into, or the new content whole, and goes again.
void removeName(const StateFolder& folder, const String& name)
{
    if (::unlinkat(folder.Folder().get(), name.c_str(), 0) != 0 && errno != ENOENT)
        ThrowSystemFailure("unlinkat", errno);
    try {
        folder.Sync();
    } catch (const FileFailure&) {
    }
}

// Sets a name that is no backup aside, as setAside does; returns whether
// it was moved. A save cannot make its backup while such a file keeps the
// name: where it stays, that throws FileFailure.
bool setAsideOrRefuse(const StateFolder& folder, const String& name, const String& path, const String& why,
                      bool forSave)
{
    if (setAside(folder, name, path, why))
        return true;
    if (forSave)
        throw FileFailure{"a file that is no backup, \"" + folder.Path() + "/" + name + "\", is in the way: " + why, 0};
    return false;
}

// The backup's name in folder, open and locked: made empty where create
// asks for it, else nothing where there is none. A name that holds no
// regular file of this user with mode 0600 is set aside; the lock is taken
// again where the name was given to another file while it was waited for.
std::optional<FileDescriptor> openLocked(const StateFolder& folder, const String& name, const String& path,
                                         bool create)
{
    const int at = folder.Folder().get();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        struct stat named {};
        if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT)
                ThrowSystemFailure("fstatat", errno);
            if (!create)
                return std::nullopt;
        } else if (const std::optional<String> why = unsound(named)) {
            if (!setAsideOrRefuse(folder, name, path, *why, create))
                return std::nullopt;
            continue;
        }
        FileDescriptor fd(::openat(at, name.c_str(),
                                   (create ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                                   0600));
        if (fd.get() < 0) {
            // A name made where the folder is gone: another run removed it,
            // empty, as it ended.
            if (errno == ENOENT && create)
                ThrowSystemFailure("openat", errno);
            if (errno == ENOENT || errno == ELOOP)
                continue; // the name changed since it was looked at
            ThrowSystemFailure("openat", errno);
        }
        while (::flock(fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR)
                ThrowSystemFailure("flock", errno);
        }
        // Whoever held the lock may have removed the name or given it to
        // another file meanwhile.
        struct stat opened {};
        if (::fstat(fd.get(), &opened) != 0)
            ThrowSystemFailure("fstat", errno);
        if (::fstatat(at, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_ino != opened.st_ino
            || named.st_dev != opened.st_dev)
            continue;
        if (const std::optional<String> why = unsound(opened)) {
            if (!setAsideOrRefuse(folder, name, path, *why, create))
                return std::nullopt;
            continue;
        }
        return fd;
    }
    throw FileFailure{"the backup \"" + folder.Path() + "/" + name + "\" kept changing while it was locked", 0};
}

bool sameFile(const struct stat& status, const Header& header)
{
    return static_cast<std::uint64_t>(status.st_dev) == header.device
        && static_cast<std::uint64_t>(status.st_ino) == header.inode;
}

// Copies n bytes from the file from, at fromAt, to the file to, at toAt:
// in the kernel where it can (copy_file_range shares the blocks where the
// file system can), else, from where that failed on, by reads and writes.
void copyRange(int from, std::uint64_t fromAt, int to, std::uint64_t toAt, std::uint64_t n)
{
    bool inKernel = true;
    String buffer;
    while (n > 0) {
        std::size_t got = 0;
        if (inKernel) {
            auto in = static_cast<off_t>(fromAt);
            auto out = static_cast<off_t>(toAt);
            const ssize_t copied = ::copy_file_range(from, &in, to, &out, n, 0);
            if (copied < 0 && errno == EINTR)
                continue;
            if (copied < 0) {
                // Across file systems, or where the system has no such
                // call: the same bytes by hand, whose failure then says why.
                inKernel = false;
                continue;
            }
            got = static_cast<std::size_t>(copied);
        } else {
            buffer = readAt(from, fromAt, static_cast<std::size_t>(std::min<std::uint64_t>(n, 1 << 20)));
            WriteAt(to, buffer, static_cast<off_t>(toAt));
            got = buffer.size();
        }
        if (got == 0)
            throw FileFailure{"the file was cut short while it was copied", 0};
        fromAt += got;
        toAt += got;
        n -= got;
    }
}

void sync(int fd)
{
    if (::fsync(fd) != 0)
        ThrowSystemFailure("fsync", errno);
}

// Writes the length bytes kept at dataAt in backup back into file at
// from, cuts it to its old size and syncs it.
void writeBack(int backup, std::uint64_t dataAt, std::uint64_t from, std::uint64_t length, std::uint64_t oldSize,
               int file)
{
    copyRange(backup, dataAt, file, from, length);
    if (::ftruncate(file, static_cast<off_t>(oldSize)) != 0)
        ThrowSystemFailure("ftruncate", errno);
    sync(file);
}

// Whether the file open at fd holds the whole new content the backup
// names: the save ran to its end, and only the backup's removal was lost.
bool holdsNewContent(int fd, const Header& header)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        ThrowSystemFailure("fstat", errno);
    return static_cast<std::uint64_t>(status.st_size) == header.newSize && header.newSize >= header.from
        && hashOf(fd, header.from, header.newSize - header.from) == header.newHash;
}

// Puts back what the backup locked at fd holds, or removes it where it
// holds nothing to put back, or sets it aside where it is no sound backup
// of the settings file at path.
void settle(const StateFolder& folder, const String& name, const FileDescriptor& fd, const String& path)
{
    const Reading kept = readBackup(fd.get(), path);
    if (kept.Is == Reading::Unfinished) {
        removeName(folder, name);
        return;
    }
    if (kept.Is == Reading::Damaged) {
        setAside(folder, name, path, kept.why);
        return;
    }
    const String replaced = "the settings file is no longer the file it was kept from";
    std::optional<FilePlace> place;
    try {
        place = FilePlace::Locate(path);
    } catch (const FileFailure& failure) {
        if (failure.error != ENOENT)
            throw;
        setAside(folder, name, path, replaced);
        return;
    }
    struct stat status {};
    const std::optional<FileDescriptor> reader = place->OpenExisting(status);
    if (!reader || !sameFile(status, kept.header)) {
        setAside(folder, name, path, replaced);
        return;
    }
    if (holdsNewContent(reader->get(), kept.header)) {
        removeName(folder, name);
        return;
    }
    const FileDescriptor writer = place->OpenForWriting();
    if (::fstat(writer.get(), &status) != 0)
        ThrowSystemFailure("fstat", errno);
    if (!sameFile(status, kept.header)) {
        setAside(folder, name, path, replaced);
        return;
    }
    LockFile(writer.get(), true);
    writeBack(fd.get(), kept.dataAt, kept.header.from, kept.header.length, kept.header.oldSize, writer.get());
    removeName(folder, name);
}

// settle, whose failure says where the backup is kept.
void settleOrSay(const StateFolder& folder, const String& name, const FileDescriptor& fd, const String& path)
{
    try {
        settle(folder, name, fd, path);
    } catch (const FileFailure& failure) {
        throw FileFailure{"a save in place of it was cut short, and its old content, kept in \"" + folder.Path() + "/"
                              + name + "\" until it can be put back, cannot be put back: " + failure.reason,
                          failure.error};
    }
}

} // namespace

String InPlaceBackup::NameOf(const String& path)
{
    return StateFolder::KeyOf(path) + ".inplace";
}

std::size_t InPlaceBackup::KeptFrom(std::size_t keep)
{
    return keep / block * block;
}

void InPlaceBackup::Recover(const String& path)
{
    std::optional<StateFolder> folder;
    try {
        folder = StateFolder::OpenExisting();
    } catch (const FileFailure& failure) {
        say("a save in place of \"" + path + "\" that was cut short cannot be looked for: " + failure.reason);
        return;
    }
    if (!folder)
        return;
    const String name = NameOf(path);
    const std::optional<FileDescriptor> fd = openLocked(*folder, name, path, false);
    if (fd)
        settleOrSay(*folder, name, *fd, path);
}

bool InPlaceBackup::Pending(const String& path)
{
    std::optional<StateFolder> folder;
    try {
        folder = StateFolder::OpenExisting();
    } catch (const FileFailure&) {
        return false;
    }
    struct stat status {};
    return folder && ::fstatat(folder->Folder().get(), NameOf(path).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && status.st_size > 0;
}

InPlaceBackup InPlaceBackup::Lock(const String& path)
{
    const String name = NameOf(path);
    for (int attempt = 0; attempt < attempts; ++attempt) {
        StateFolder folder = StateFolder::Open();
        FileDescriptor fd;
        try {
            fd = std::move(*openLocked(folder, name, path, true));
        } catch (const FileFailure& failure) {
            if (failure.error == ENOENT)
                continue; // the folder is made anew
            throw;
        }
        struct stat status {};
        if (::fstat(fd.get(), &status) != 0)
            ThrowSystemFailure("fstat", errno);
        if (status.st_size == 0)
            return InPlaceBackup(std::move(folder), path, name, std::move(fd));
        // A save cut short left it: its old content goes back before this
        // save reads the file.
        settleOrSay(folder, name, fd, path);
    }
    throw FileFailure{"the backup \"" + name + "\" in the state folder kept coming back", 0};
}

void InPlaceBackup::Keep(int file, const struct stat& status, std::size_t from, const ContentHash& next)
{
    Header header;
    header.path = path_;
    header.device = static_cast<std::uint64_t>(status.st_dev);
    header.inode = static_cast<std::uint64_t>(status.st_ino);
    header.oldSize = static_cast<std::uint64_t>(status.st_size);
    header.from = from;
    header.length = header.oldSize - header.from;
    header.newSize = header.from + next.Size();
    header.newHash = next.Value();
    const std::uint64_t dataAt = roundUp(headerText(header).size());
    try {
        copyRange(file, header.from, file_.get(), dataAt, header.length);
        const std::optional<std::uint64_t> hash = hashOf(file_.get(), dataAt, header.length);
        if (!hash)
            throw FileFailure{"the copy was cut short while it was made", 0};
        header.dataHash = *hash;
        // The data first, then the header that says it is whole. The header
        // takes the whole of its block, in one aligned write: on a disk of
        // 4 KiB sectors it reaches the disk whole or not at all.
        sync(file_.get());
        String block = headerText(header);
        block.resize(dataAt, '\0');
        WriteAt(file_.get(), block, 0);
        sync(file_.get());
        folder_.Sync();
    } catch (const FileFailure&) {
        discard();
        throw;
    }
    kept_ = true;
    oldSize_ = header.oldSize;
    from_ = header.from;
    length_ = header.length;
    dataAt_ = dataAt;
}

void InPlaceBackup::PutBack(int file)
{
    writeBack(file_.get(), dataAt_, from_, length_, oldSize_, file);
    Remove();
}

void InPlaceBackup::Remove()
{
    try {
        removeName(folder_, name_);
        folder_.RemoveIfEmpty();
    } catch (const FileFailure&) {
        // An empty backup is removed unused by the next start.
        if (::ftruncate(file_.get(), 0) == 0)
            ::fsync(file_.get());
    }
    kept_ = false;
    file_ = FileDescriptor();
}

String InPlaceBackup::Path() const
{
    return folder_.Path() + "/" + name_;
}

InPlaceBackup::~InPlaceBackup()
{
    if (!kept_)
        discard();
}

void InPlaceBackup::discard() noexcept
{
    if (file_.get() < 0)
        return;
    ::unlinkat(folder_.Folder().get(), name_.c_str(), 0);
    folder_.RemoveIfEmpty();
    file_ = FileDescriptor();
}
