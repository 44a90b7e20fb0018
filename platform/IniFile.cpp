#include "IniFile.h"

#include "Exception.h"
#include "IniText.h"

#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
void syncFolderOf(const String& path)
{
    std::error_code error;
    const std::filesystem::path target = std::filesystem::weakly_canonical(path, error);
    const std::filesystem::path folder = (error ? std::filesystem::path(path) : target).parent_path();
    const FileDescriptor dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0 || ::fsync(dir.get()) != 0)
        throw Exception(saveFailure(path, String("cannot sync its folder: ") + std::strerror(errno)));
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
    return value ? String(*value) : defaultValue;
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

    // QSaveFile writes a new file beside the old one, syncs it and renames
    // it over the old name; it writes through a symbolic link to its target
    // and keeps the file's permissions. Where the folder is not writable but
    // the file is, it writes the file in place, as the file alone allows.
    QSaveFile file(QFile::decodeName(QByteArray::fromStdString(fileName_)));
    file.setDirectWriteFallback(true);
    if (!file.open(QIODevice::WriteOnly))
        throw Exception(saveFailure(fileName_, file.errorString().toStdString()));
    const qint64 written = file.write(text.data(), static_cast<qint64>(text.size()));
    if (written != static_cast<qint64>(text.size())) {
        const String reason = file.errorString().toStdString();
        file.cancelWriting();
        throw Exception(saveFailure(fileName_, reason));
    }
    if (!file.commit())
        throw Exception(saveFailure(fileName_, file.errorString().toStdString()));
    syncFolderOf(fileName_);
}
