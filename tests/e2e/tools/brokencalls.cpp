// Loaded into the program with LD_PRELOAD, makes libc calls fail the way
// some file systems make them fail; ITEMLIST_BROKEN_CALLS names which,
// separated by commas:
//   no-fallocate  fallocate fails with EOPNOTSUPP, as on NFSv3 or an old ZFS
//   folder-sync   fsync of a folder fails with EIO, as on a failing disk
//   no-tmpfile    an open with O_TMPFILE fails with EOPNOTSUPP, as on FUSE
//   rename-busy   renameat onto a name that ends in ".ini" fails with EBUSY,
//                 as onto a settings file mounted on its own (a bind mount)
// Others put what another process might do at the moment a race allows,
// once, to the settings file whose path ITEMLIST_BROKEN_AT gives:
//   fifo-at-open        a FIFO takes its name just before it is opened
//   grow-while-read     bytes are appended to it just before its first read
//   fifo-before-rename  a FIFO takes its name once the new content that is
//                       to replace it has been synced, just before the rename
// And one that watches:
//   created-modes       the mode of every file made in the settings file's
//                       folder, as it was made, is appended in octal, a line
//                       each, to the file that ITEMLIST_CREATED_MODES names
// Every other call goes to libc unchanged.

// This file defines read() in libc's place (below); a hardened build's
// fortified headers would define an inline read() of their own.
#undef _FORTIFY_SOURCE

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <cstdarg>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool broken(std::string_view call)
{
    const char* names = std::getenv("ITEMLIST_BROKEN_CALLS");
    if (names == nullptr)
        return false;
    for (std::string_view rest(names); !rest.empty();) {
        const std::size_t comma = rest.find(',');
        if (rest.substr(0, comma) == call)
            return true;
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    }
    return false;
}

template <class Call>
Call real(const char* name)
{
    return reinterpret_cast<Call>(::dlsym(RTLD_NEXT, name));
}

// The settings file's path, or "" where none is given.
std::string_view settingsPath()
{
    const char* path = std::getenv("ITEMLIST_BROKEN_AT");
    return path != nullptr ? path : "";
}

std::string_view folderOf(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

// Whether path names a file in the settings file's own folder, not in one
// below it.
bool besideSettings(std::string_view path)
{
    const std::string_view folder = folderOf(settingsPath());
    return !folder.empty() && path.starts_with(folder) && path.substr(folder.size()).find('/') == std::string_view::npos;
}

// The path that fd was opened at, as the kernel has it.
std::string pathOf(int fd)
{
    char link[4096];
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t got = ::readlink(self.c_str(), link, sizeof link - 1);
    return got > 0 ? std::string(link, static_cast<std::size_t>(got)) : std::string();
}

// Whether a race of this name is to be run now: the first time only.
bool runRace(std::string_view name)
{
    static std::atomic<bool> ran{false};
    return broken(name) && !settingsPath().empty() && !ran.exchange(true);
}

void putFifoAtSettings()
{
    const std::string path(settingsPath());
    ::unlink(path.c_str());
    ::mkfifo(path.c_str(), 0600);
}

void noteCreated(int fd)
{
    const char* log = std::getenv("ITEMLIST_CREATED_MODES");
    struct stat status {};
    if (!broken("created-modes") || log == nullptr || fd < 0 || !besideSettings(pathOf(fd))
        || ::fstat(fd, &status) != 0)
        return;
    if (FILE* out = std::fopen(log, "a")) {
        std::fprintf(out, "%o\n", static_cast<unsigned>(status.st_mode & 07777));
        std::fclose(out);
    }
}

bool isTemporaryFile(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE;
}

} // namespace

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || isTemporaryFile(flags)) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if (isTemporaryFile(flags) && broken("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const std::string_view settings = settingsPath();
    const std::string_view name = settings.substr(folderOf(settings).size());
    if ((flags & O_CREAT) == 0 && !isTemporaryFile(flags) && !name.empty()
        && (path == settings || path == name) && runRace("fifo-at-open"))
        putFifoAtSettings();
    static const auto call = real<int (*)(int, const char*, int, ...)>("openat");
    const int fd = call(folder, path, flags, mode);
    if ((flags & O_CREAT) != 0 || isTemporaryFile(flags))
        noteCreated(fd);
    return fd;
}

// The same call by its other name, which a program built with large file
// offsets on a 32-bit system calls.
extern "C" int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

extern "C" ssize_t read(int fd, void* buffer, size_t size)
{
    if (broken("grow-while-read") && pathOf(fd) == settingsPath() && runRace("grow-while-read")) {
        const std::string path(settingsPath());
        const int appending = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        static constexpr char grown[] = ";grown";
        if (appending >= 0) {
            [[maybe_unused]] const ssize_t wrote = ::write(appending, grown, sizeof grown - 1);
            ::close(appending);
        }
    }
    static const auto call = real<ssize_t (*)(int, void*, size_t)>("read");
    return call(fd, buffer, size);
}

extern "C" int fallocate(int fd, int mode, off_t offset, off_t len)
{
    if (broken("no-fallocate")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto call = real<int (*)(int, int, off_t, off_t)>("fallocate");
    return call(fd, mode, offset, len);
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t len)
{
    return fallocate(fd, mode, offset, len);
}

extern "C" int fsync(int fd)
{
    struct stat status {};
    if (broken("folder-sync") && ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode)) {
        errno = EIO;
        return -1;
    }
    static const auto call = real<int (*)(int)>("fsync");
    const int result = call(fd);
    // The new content lies beside the settings file, under a temporary
    // name or none.
    if (broken("fifo-before-rename") && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        const std::string path = pathOf(fd);
        if (besideSettings(path) && path != settingsPath() && runRace("fifo-before-rename"))
            putFifoAtSettings();
    }
    return result;
}

extern "C" int renameat(int fromFolder, const char* from, int toFolder, const char* to)
{
    const std::string_view name(to);
    if (broken("rename-busy") && name.ends_with(".ini")) {
        errno = EBUSY;
        return -1;
    }
    static const auto call = real<int (*)(int, const char*, int, const char*)>("renameat");
    return call(fromFolder, from, toFolder, to);
}
