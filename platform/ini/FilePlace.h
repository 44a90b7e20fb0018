#pragma once

#include "ini/FileDescriptor.h"
#include "core/Text.h"

#include <optional>
#include <string_view>

#include <sys/stat.h>

// Why a step on a file failed, in words for the user; error is the errno
// of the system call that failed, or 0 where none did.
struct FileFailure {
    String reason;
    int error = 0;
};

// The words for a failed system call: what it says, the call and the
// errno's name, as in "Permission denied (openat, EACCES)".
String SystemFailureText(const char* call, int error);

// Throws FileFailure for a failed system call, in those words.
[[noreturn]] void ThrowSystemFailure(const char* call, int error);

// A file reached through a descriptor of its folder and its own short
// name, never through its whole path: the calls work however long the path
// is, and the name's bytes go to the system as they are, in no encoding.
class FilePlace {
public:
    // Finds where path leads: its folder, and the file's own name there,
    // with symbolic links of the file's name followed to the name they
    // lead to, so that a save replaces the link's target and keeps the
    // link. Throws FileFailure when the folder cannot be opened (ENOENT
    // where it is missing) or the links go round.
    static FilePlace Locate(const String& path);

    // Returns what the name holds now, without following a link, or
    // nothing when there is nothing by that name. Throws FileFailure.
    std::optional<struct stat> Status() const;

    // Opens the file for reading, without blocking and only where it is a
    // regular file, as Locate found it: nothing else is opened at all, so that a FIFO, a
    // device or a socket can neither block the program nor feed it without
    // end. Returns nothing when there is no file. Throws FileFailure, whose
    // reason names what the name holds where it is no regular file.
    std::optional<FileDescriptor> OpenExisting(struct stat& status) const;

    // Opens the existing regular file for writing in place. Throws
    // FileFailure.
    FileDescriptor OpenForWriting() const;

    // The descriptor of the folder (O_PATH) and the file's name in it.
    const FileDescriptor& Folder() const { return folder_; }
    const String& Name() const { return name_; }

private:
    FilePlace(FileDescriptor folder, String name) : folder_(std::move(folder)), name_(std::move(name)) {}

    FileDescriptor folder_;
    String name_;
    std::optional<struct stat> found_; // what Locate found by the name
};

// Throws FileFailure unless status is that of a regular file; the reason
// says what it is instead ("it is a named pipe (FIFO), not a regular file").
void RequireRegularFile(const struct stat& status);

// Reads the next bytes of file, from where its reads stand, into out: n of
// them, or fewer where the file ends first (it was cut short while it was
// read). A caller asks for no more than the size the file had when it was
// opened, never "until the end", which a stream that does not end never
// reaches. Throws FileFailure.
std::size_t ReadOpenedFile(int fd, char* out, std::size_t n);

// Writes all of bytes into the file open at fd from offset at on, in as
// many writes as it takes. Throws FileFailure.
void WriteAt(int fd, std::string_view bytes, off_t at);

// Locks the whole file open at fd (flock), shared where exclusive is
// false, waiting while another holds it; the lock goes with the last
// descriptor of that opening. A start reads the settings file under the
// shared lock and a write in place writes it under the exclusive one, each
// only for that moment, so that no start reads a file that is half
// written. Where the file system has no such locks (ENOLCK, EOPNOTSUPP),
// the file goes unlocked, as it did before there were any. Throws
// FileFailure.
void LockFile(int fd, bool exclusive);
