#pragma once

#include "core/Text.h"
#include "ini/ContentHash.h"
#include "ini/FileDescriptor.h"
#include "ini/InPlaceBackup.h"

#include <stdexcept>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// What a save in place that a crash cut short leaves, made by hand: the
// backup of the settings file, kept as the save keeps it, and the file
// then written over as far as the crash let the save go.
namespace cutshort {

// Keeps the backup of the file at path, as a save in place that writes
// newBytes over it from keep on keeps it, and leaves it there, as a crash
// would, for the next start to find.
inline void KeepBackup(const String& path, std::string_view newBytes, std::size_t keep)
{
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0)
        throw std::runtime_error("cannot open " + path);
    const std::size_t from = InPlaceBackup::KeptFrom(keep);
    ContentHash next;
    next.Add(newBytes.substr(from));
    InPlaceBackup backup = InPlaceBackup::Lock(path);
    backup.Keep(file.get(), status, from, next);
}

// Writes bytes over the file at path from at on, in place, and gives it
// size bytes.
inline void Overwrite(const String& path, std::size_t at, std::string_view bytes, std::size_t size)
{
    const FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (file.get() < 0 || ::pwrite(file.get(), bytes.data(), bytes.size(), static_cast<off_t>(at))
            != static_cast<ssize_t>(bytes.size())
        || ::ftruncate(file.get(), static_cast<off_t>(size)) != 0)
        throw std::runtime_error("cannot write over " + path);
}

} // namespace cutshort
