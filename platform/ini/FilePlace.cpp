/*
 * Resolves a path once to an open folder descriptor and a name in it, then does its later lookups
 * and opens relative to that descriptor. Locate runs first and stores the status it found, which
 * OpenExisting relies on, while OpenForWriting looks only at what it opens. Both check the opened
 * descriptor itself, since the name can change hands between lookup and open. Failures of system
 * calls leave as FileFailure with their errno, and the free functions below work on descriptors
 * that the caller keeps open.
 */
#include "ini/FilePlace.h"

#include <cerrno>
#include <cstring>
#include <tuple>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Linux's own bound on the links that one path may go through.
constexpr int maxLinks = 40;

// Splits a path into its folder ("." for a bare name, "/" at the root)
// and the name after its last slash.
std::pair<String, String> split(const String& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == String::npos)
        return {".", path};
    const String name = path.substr(slash + 1);
    // "/a" gives "/" and "a"; "a/b/" gives "a/b" and ".", so a trailing slash names the folder
    // itself.
    return {slash == 0 ? String("/") : path.substr(0, slash), name.empty() ? String(".") : name};
}

FileDescriptor openFolder(int at, const String& folder)
{
    // O_PATH is enough for the *at calls and needs no read permission on the folder.
    FileDescriptor fd(::openat(at, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        ThrowSystemFailure("openat", errno);
    return fd;
}

String readLinkAt(int folder, const String& name)
{
    String target(256, '\0');
    for (;;) {
        const ssize_t got = ::readlinkat(folder, name.c_str(), target.data(), target.size());
        if (got < 0)
            ThrowSystemFailure("readlinkat", errno);
        // readlinkat cuts a long target silently, so a completely filled buffer may hold only part
        // of it: 256 bytes got into 256 count as cut, and the next try has 512.
        if (static_cast<std::size_t>(got) < target.size()) {
            target.resize(static_cast<std::size_t>(got));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

String kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISFIFO(mode))
        return "a named pipe (FIFO)";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "something other than a file";
}

} // namespace

String SystemFailureText(const char* call, int error)
{
    // The name is null for an errno the C library does not know; the number stands in its place.
    const char* name = ::strerrorname_np(error);
    return String(std::strerror(error)) + " (" + call + ", " + (name != nullptr ? name : std::to_string(error)) + ")";
}

void ThrowSystemFailure(const char* call, int error)
{
    throw FileFailure{SystemFailureText(call, error), error};
}

void RequireRegularFile(const struct stat& status)
{
    if (!S_ISREG(status.st_mode))
        throw FileFailure{"it is " + kindOf(status.st_mode) + ", not a regular file", 0};
}

FilePlace FilePlace::Locate(const String& path)
{
    auto [folder, name] = split(path);
    FilePlace place(openFolder(AT_FDCWD, folder), name);
    for (int links = 0;; ++links) {
        place.found_ = place.Status();
        if (!place.found_ || !S_ISLNK(place.found_->st_mode))
            return place;
        // Forty links are followed; a forty-first, or a loop, ends here with ELOOP.
        if (links == maxLinks)
            ThrowSystemFailure("readlinkat", ELOOP);
        const String target = readLinkAt(place.folder_.get(), place.name_);
        std::tie(folder, name) = split(target);
        // A relative target counts from the folder holding the link, not from the working
        // directory. The old folder stays open until openat has used it.
        place.folder_ = openFolder(target.starts_with('/') ? AT_FDCWD : place.folder_.get(), folder);
        place.name_ = name;
    }
}

std::optional<struct stat> FilePlace::Status() const
{
    struct stat status {};
    if (::fstatat(folder_.get(), name_.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return status;
    if (errno == ENOENT)
        return std::nullopt;
    ThrowSystemFailure("fstatat", errno);
}

std::optional<FileDescriptor> FilePlace::OpenExisting(struct stat& status) const
{
    // This is the status from Locate, so a file created since then still counts as none.
    if (!found_)
        return std::nullopt;
    RequireRegularFile(*found_);
    // The name may have been given to something else since: O_NOFOLLOW
    // and O_NONBLOCK keep that from leading anywhere or blocking, and
    // what was opened is checked again.
    FileDescriptor fd(
        ::openat(folder_.get(), name_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        ThrowSystemFailure("openat", errno);
    }
    // The caller's status comes from the descriptor, so its size and inode belong to the file that
    // will be read.
    if (::fstat(fd.get(), &status) != 0)
        ThrowSystemFailure("fstat", errno);
    RequireRegularFile(status);
    return fd;
}

FileDescriptor FilePlace::OpenForWriting() const
{
    // Without O_CREAT a missing file is a failure, and without O_TRUNC the old bytes stay until
    // they are overwritten.
    FileDescriptor fd(
        ::openat(folder_.get(), name_.c_str(), O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        ThrowSystemFailure("openat", errno);
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0)
        ThrowSystemFailure("fstat", errno);
    RequireRegularFile(status);
    return fd;
}

std::size_t ReadOpenedFile(int fd, char* out, std::size_t n)
{
    std::size_t length = 0;
    while (length < n) {
        const ssize_t got = ::read(fd, out + length, n - length);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemFailure("read", errno);
        }
        if (got == 0)
            break; // the file was cut short while it was read
        length += static_cast<std::size_t>(got);
    }
    return length;
}

void WriteAt(int fd, std::string_view bytes, off_t at)
{
    // A short write goes on where it stopped: 4 of 10 bytes written at 100 leave 6 for 104. pwrite
    // leaves the descriptor's own offset alone.
    while (!bytes.empty()) {
        const ssize_t wrote = ::pwrite(fd, bytes.data(), bytes.size(), at);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            ThrowSystemFailure("pwrite", errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
        at += wrote;
    }
}

void LockFile(int fd, bool exclusive)
{
    while (::flock(fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
        if (errno == ENOLCK || errno == EOPNOTSUPP)
            return;
        // After a signal the loop condition asks for the lock again.
        if (errno != EINTR)
            ThrowSystemFailure("flock", errno);
    }
}
