// Loaded into the program with LD_PRELOAD, makes the disk full once, in
// the middle of a write over the settings file, as a file system that
// copies on write (btrfs) fails an overwrite once its room is gone, however
// much was reserved: of the writes to the file named ITEMLIST_FULL_FILE
// (its own name, without its folder), the first that reaches past offset
// ITEMLIST_FULL_AT writes up to there, and the next fails with ENOSPC.
// After that one failure there is room again, as where the user has freed
// some: a retry saves. Every other call goes to libc unchanged.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "NamedFile.h"

#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

bool spent = false;

// Whether fd is open on the file that fills the disk.
bool fills(int fd)
{
    return openOnNamedFile(fd, "ITEMLIST_FULL_FILE");
}

ssize_t fullWrite(int fd, const void* bytes, size_t n, off_t at)
{
    using Call = ssize_t (*)(int, const void*, size_t, off_t);
    static const auto real = reinterpret_cast<Call>(::dlsym(RTLD_NEXT, "pwrite"));
    const char* full = std::getenv("ITEMLIST_FULL_AT");
    if (!spent && full != nullptr) {
        const auto end = static_cast<off_t>(std::strtoll(full, nullptr, 10));
        if (at + static_cast<off_t>(n) > end && fills(fd)) {
            if (at >= end) {
                spent = true;
                errno = ENOSPC;
                return -1;
            }
            n = static_cast<size_t>(end - at);
        }
    }
    return real(fd, bytes, n, at);
}

} // namespace

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t n, off_t at)
{
    return fullWrite(fd, bytes, n, at);
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t n, off_t at)
{
    return fullWrite(fd, bytes, n, at);
}
