// Loaded into the program with LD_PRELOAD, makes libc calls fail the way
// some file systems make them fail; ITEMLIST_BROKEN_CALLS names which,
// separated by commas:
//   no-fallocate  fallocate fails with EOPNOTSUPP, as on NFSv3 or an old ZFS
//   folder-sync   fsync of a folder fails with EIO, as on a failing disk
//   no-tmpfile    openat with O_TMPFILE fails with EOPNOTSUPP, as on FUSE
//   rename-busy   renameat onto a name that ends in ".ini" fails with EBUSY,
//                 as onto a settings file mounted on its own (a bind mount)
// Every other call goes to libc unchanged.

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string_view>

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

} // namespace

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
    return call(fd);
}

extern "C" int openat(int folder, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list rest;
        va_start(rest, flags);
        mode = static_cast<mode_t>(va_arg(rest, int));
        va_end(rest);
    }
    if ((flags & O_TMPFILE) == O_TMPFILE && broken("no-tmpfile")) {
        errno = EOPNOTSUPP;
        return -1;
    }
    static const auto call = real<int (*)(int, const char*, int, ...)>("openat");
    return call(folder, path, flags, mode);
}

// The same call under its large-file name, which the headers may pick.
extern "C" int openat64(int folder, const char* path, int flags, ...) __attribute__((alias("openat")));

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
