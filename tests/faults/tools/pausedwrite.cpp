// Loaded into the program with LD_PRELOAD, holds a write over the settings
// file midway, so that a test can act while the file is half written: of
// the writes to the file named ITEMLIST_PAUSE_FILE (its own name, without
// its folder), the first that reaches past offset ITEMLIST_PAUSE_AT writes
// up to there, makes the file ITEMLIST_PAUSE_SIGNAL and waits until the
// test removes it (a minute at most) before it returns. The rest is then
// written as usual. Every other call goes to libc unchanged.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NamedFile.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool spent = false;

// Whether fd is open on the file whose write is held.
bool held(int fd)
{
    return openOnNamedFile(fd, "ITEMLIST_PAUSE_FILE");
}

// Says that the write is held, and waits until the test lets it go on.
void pause()
{
    const char* signal = std::getenv("ITEMLIST_PAUSE_SIGNAL");
    if (signal == nullptr)
        return;
    const int fd = ::open(signal, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0)
        ::close(fd);
    for (int waited = 0; waited < 6000 && ::access(signal, F_OK) == 0; ++waited)
        ::usleep(10000);
}

ssize_t pausedWrite(int fd, const void* bytes, size_t n, off_t at)
{
    using Call = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "pwrite"));
    const char* pauseAt = std::getenv("ITEMLIST_PAUSE_AT");
    if (spent || pauseAt == nullptr)
        return real(fd, bytes, n, at);
    const auto end = static_cast<off_t>(std::strtoll(pauseAt, nullptr, 10));
    if (at >= end || at + static_cast<off_t>(n) <= end || !held(fd))
        return real(fd, bytes, n, at);
    spent = true;
    const ssize_t wrote = real(fd, bytes, static_cast<size_t>(end - at), at);
    const int error = errno;
    pause();
    errno = error;
    return wrote;
}

} // namespace

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t n, off_t at)
{
    return pausedWrite(fd, bytes, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at)
{
    return pausedWrite(fd, bytes, n, at);
}
