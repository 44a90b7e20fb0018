#include "IniFile.h"

#include "Exception.h"
#include "IniText.h"
#include "SaveNotDurable.h"

#include <QByteArrayView>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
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

// Why a file could not be read; the caller says what it was reading for.
struct ReadFailure {
    String reason;
};

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Returns the file's bytes, or nothing when there is no file at path. Any
// other failure is an error: a missing file is an empty list, an
// unreadable one is not.
std::optional<String> readWholeFile(const String& path)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        throw ReadFailure{std::strerror(errno)};
    }
    struct stat status {};
    if (::fstat(file.get(), &status) != 0)
        throw ReadFailure{std::strerror(errno)};
    if (S_ISDIR(status.st_mode))
        throw ReadFailure{std::strerror(EISDIR)};

    String bytes;
    bytes.resize(static_cast<std::size_t>(status.st_size) + 1);
    std::size_t length = 0;
    for (;;) {
        if (length == bytes.size())
            bytes.resize(bytes.size() * 2); // the file grew while we read it
        const ssize_t got = ::read(file.get(), bytes.data() + length, bytes.size() - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            throw ReadFailure{std::strerror(errno)};
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    bytes.resize(length);
    return bytes;
}

// A rename is durable only once the folder that holds the name is on disk.
// The file has been replaced when this runs: a failure here is no failed
// save, and is reported as what it is.
void syncFolderOf(const String& path)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path folder = (error ? std::filesystem::path(path) : target).parent_path();
    const FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0)
        throw ESaveNotDurable("The list was saved to \"" + path + "\", but its folder could not be synced to disk: "
                              + std::strerror(errno) + ". A power loss before the system writes it out may undo the save.");
}

// The name Qt knows a file by. Qt names files by Unicode text, so a path
// whose bytes are not UTF-8 has no Qt name of its own: its folder is then
// reached through a descriptor, as /proc/self/fd/N, a name of plain ASCII.
struct QtName {
    QString path;
    std::unique_ptr<FileDescriptor> folder; // held open while the name is used
};

bool isUtf8(const String& s)
{
    return QByteArrayView(s.data(), static_cast<qsizetype>(s.size())).isValidUtf8();
}

QtName qtNameOf(const String& path)
{
    if (isUtf8(path))
        return {QString::fromStdString(path), nullptr};
    const std::filesystem::path whole(path);
    const String fileName = whole.filename().string();
    if (!isUtf8(fileName))
        throw Exception(saveFailure(path, "its name is not valid UTF-8"));
    const String folder = whole.has_parent_path() ? whole.parent_path().string() : String(".");
    auto descriptor = std::make_unique<FileDescriptor>(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (descriptor->get() < 0)
        throw Exception(saveFailure(path, std::strerror(errno)));
    const String reachable = "/proc/self/fd/" + std::to_string(descriptor->get()) + "/" + fileName;
    return {QString::fromStdString(reachable), std::move(descriptor)};
}

// A file that may be written in a folder that may not: no new file can be
// made beside it, so the save can only write the file itself.
bool writableOnlyInPlace(const String& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false; // no file to write in place
    const std::filesystem::path target(resolved);
    std::free(resolved);
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return false;
    const std::filesystem::path folder = target.parent_path();
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) != 0 && errno == EACCES;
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
// zeros, and synced, which a full disk refuses just the same; the file is
// then cut back to its old end. Room inside the old size is the file's own
// already.
void reserveRoom(int fd, const String& path, off_t size)
{
    if (size == 0 || ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0)
        return;
    if (errno != EOPNOTSUPP && errno != ENOSYS)
        throw Exception(saveFailure(path, std::strerror(errno)));
    struct stat status {};
    if (::fstat(fd, &status) != 0)
        throw Exception(saveFailure(path, std::strerror(errno)));
    if (status.st_size >= size)
        return;
    if (writeZeros(fd, status.st_size, size) && ::fsync(fd) == 0)
        return;
    const int reason = errno;
    // Only zeros lie beyond the old end: cutting them off restores the
    // file as it was.
    if (::ftruncate(fd, status.st_size) != 0 || ::fsync(fd) != 0)
        throw Exception(saveFailure(path, String(std::strerror(reason)) + "; the file may now end in zero bytes"));
    throw Exception(saveFailure(path, std::strerror(reason)));
}

// Writes text over the file's old content, its room reserved first: a
// write that empties the file first, as an open for truncation does, would
// lose the old content on a full disk. What no write in place can give is
// safety against a crash midway.
void writeInPlace(const String& path, const String& text)
{
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0)
        throw Exception(saveFailure(path, std::strerror(errno)));
    const auto size = static_cast<off_t>(text.size());
    reserveRoom(file.get(), path, size);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::pwrite(file.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            throw Exception(saveFailure(path, std::strerror(errno)));
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::ftruncate(file.get(), size) != 0 || ::fsync(file.get()) != 0)
        throw Exception(saveFailure(path, std::strerror(errno)));
}

} // namespace

String TIniFile::ReadString(const String& section, const String& key, const String& defaultValue) const
{
    std::optional<String> text;
    try {
        text = readWholeFile(fileName_);
    } catch (const ReadFailure& failure) {
        throw Exception(readFailure(fileName_, failure.reason));
    }
    if (!text)
        return defaultValue;
    const auto value = IniText::Find(*text, section, key);
    if (!value)
        return defaultValue;
    // The value is most of a long file: cut the text down to it in place
    // instead of copying it into a new buffer.
    const std::size_t begin = static_cast<std::size_t>(value->data() - text->data());
    const std::size_t length = value->size();
    text->resize(begin + length);
    text->erase(0, begin);
    return std::move(*text);
}

void TIniFile::WriteString(const String& section, const String& key, const String& value)
{
    std::optional<String> old;
    try {
        old = readWholeFile(fileName_);
    } catch (const ReadFailure& failure) {
        // Without the old bytes the rest of the file could not be kept.
        throw Exception(saveFailure(fileName_, "it cannot be read: " + failure.reason));
    }
    String text;
    try {
        text = IniText::Write(old ? *old : String(), section, key, value);
    } catch (const Exception& e) {
        throw Exception(saveFailure(fileName_, e.Message));
    }

    // Where the folder is not writable but the file is, the file is written
    // in place, as the file alone allows.
    if (writableOnlyInPlace(fileName_)) {
        writeInPlace(fileName_, text);
        return;
    }

    // QSaveFile writes a new file beside the old one, syncs it and renames
    // it over the old name; it writes through a symbolic link to its target
    // and keeps the file's permissions. Its own fallback for a folder that
    // is not writable is not used: it empties the file before it writes.
    const QtName name = qtNameOf(fileName_);
    QSaveFile file(name.path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(saveFailure(fileName_, file.errorString().toStdString()));
    errno = 0;
    const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
    // commit() flushes the buffer too, but Qt 6.4 renames the new file
    // over the old one even when that last write fails: flush first.
    if (written != static_cast<qint64>(text.size()) || !file.flush()) {
        const String reason = errno != 0 ? String(std::strerror(errno)) : file.errorString().toStdString();
        file.cancelWriting();
        throw Exception(saveFailure(fileName_, reason));
    }
    if (!file.commit())
        throw Exception(saveFailure(fileName_, file.errorString().toStdString()));
    syncFolderOf(fileName_);
}
