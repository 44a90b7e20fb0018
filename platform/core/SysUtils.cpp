#include "core/SysUtils.h"

#include "core/Exception.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <errno.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

String Trim(std::string_view s)
{
    return String(TrimmedView(s));
}

String ChangeFileExt(std::string_view path, std::string_view ext)
{
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    String result(path);
    if (dot != std::string_view::npos && dot >= nameStart)
        result.resize(dot);
    result += ext;
    return result;
}

namespace {

// The file that holds the program's code as it was when the process
// started, by its path and by what stat says of it, or why it could not be
// found.
struct StartPath {
    String path;
    dev_t device = 0;
    ino_t inode = 0;
    String failure;
};

constexpr std::string_view deletedMark = " (deleted)";

StartPath failed(String why)
{
    StartPath start;
    start.failure = std::move(why);
    return start;
}

// A file mapped into the process, as a line of /proc/self/maps gives it.
struct Mapping {
    String path;
    dev_t device = 0;
    ino_t inode = 0;
};

// The file mapped at address, from /proc/self/maps ("start-end perms
// offset major:minor inode path"; the kernel writes a line feed in a path
// as "\012").
bool mappingAt(std::uintptr_t address, Mapping& found)
{
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps == nullptr)
        return false;
    bool hit = false;
    char* line = nullptr;
    std::size_t room = 0;
    while (!hit && ::getline(&line, &room, maps) > 0) {
        unsigned long from = 0, to = 0, inode = 0;
        unsigned major = 0, minor = 0;
        int pathAt = 0;
        if (std::sscanf(line, "%lx-%lx %*s %*x %x:%x %lu %n", &from, &to, &major, &minor, &inode, &pathAt) != 5
            || address < from || address >= to)
            continue;
        // The kernel writes a newline in a name as \012. The name is built
        // by appending, since GCC 12 at -O3 takes a replace in place for
        // an overlapping copy (a false -Wrestrict).
        std::string_view raw(line + pathAt);
        if (raw.ends_with('\n'))
            raw.remove_suffix(1);
        String path;
        for (std::size_t at; (at = raw.find("\\012")) != std::string_view::npos;) {
            path.append(raw.substr(0, at));
            path.push_back('\n');
            raw.remove_prefix(at + 4);
        }
        path.append(raw);
        found = {path, makedev(major, minor), static_cast<ino_t>(inode)};
        hit = true;
    }
    std::free(line);
    std::fclose(maps);
    return hit;
}

// Where the running program's own program headers lie: the first object
// that the dynamic loader lists is the program.
std::uintptr_t programHeaders()
{
    std::uintptr_t headers = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* result) {
            *static_cast<std::uintptr_t*>(result) = reinterpret_cast<std::uintptr_t>(info->dlpi_phdr);
            return 1;
        },
        &headers);
    return headers;
}

// Where the kernel ran the program itself, /proc/self/exe is its file, and
// the kernel gave it the dynamic loader as its interpreter, whose address
// it passes as AT_BASE. Started through the loader ("ld-linux-x86-64.so.2
// ./itemlist"), the kernel ran the loader, which mapped the program's file
// itself: AT_BASE is 0 and /proc/self/exe is the loader, so the program's
// file is the one mapped where its program headers lie.
StartPath readStartPath()
{
    const bool throughLoader = ::getauxval(AT_BASE) == 0;
    Mapping code;
    if (throughLoader) {
        if (!mappingAt(programHeaders(), code))
            return failed("Cannot find the program's own file among the files it has mapped");
    } else {
        std::error_code error;
        const auto link = std::filesystem::read_symlink("/proc/self/exe", error);
        if (error)
            return failed("Cannot find the program's own path: " + error.message());
        struct stat running {};
        if (::stat("/proc/self/exe", &running) != 0)
            return failed(String("Cannot find the program's own file: ") + std::strerror(errno));
        code = {link.string(), running.st_dev, running.st_ino};
    }
    // The kernel appends " (deleted)" to the name of a file that has none
    // on the disk: a file in memory (a memfd run with fexecve) or one that
    // was removed before the program could read its path. Such a program
    // has no folder of its own to keep its list in. A file may also really
    // be named so, which its own name then leads to.
    struct stat named {};
    const bool reachable = ::stat(code.path.c_str(), &named) == 0;
    if (code.path.ends_with(deletedMark)
        && !(reachable && named.st_dev == code.device && named.st_ino == code.inode)) {
        const String shown = code.path.substr(0, code.path.size() - deletedMark.size());
        return failed("The program runs from \"" + shown
                      + "\", which is not a file on the disk (a file in memory, or one that was deleted): there is "
                        "no folder beside it to keep the settings file in. Start the program from its file.");
    }
    StartPath start;
    start.path = code.path;
    // What stat says of the file under its name, as the settings path is
    // compared with it; under the loader the kernel's device number of a
    // mapping may differ from it (btrfs), and the name leads to the file.
    start.device = throughLoader && reachable ? named.st_dev : code.device;
    start.inode = throughLoader && reachable ? named.st_ino : code.inode;
    return start;
}

// Read once: like Windows' module file name, the path the program was
// started from stays its path for the whole run, however its file is
// renamed, deleted or replaced meanwhile.
const StartPath& startPath()
{
    static const StartPath once = readStartPath();
    return once;
}

// The first read happens while the process starts, before main and so
// before anything can have replaced the executable.
[[maybe_unused]] const StartPath& readAtStart = startPath();

} // namespace

String ProgramName()
{
    const StartPath& start = startPath();
    if (start.failure.empty())
        return std::filesystem::path(start.path).filename().string();
    return program_invocation_short_name;
}

String ParamStr(int index)
{
    if (index != 0)
        return {};
    if (!startPath().failure.empty())
        throw Exception(startPath().failure);
    return startPath().path;
}

bool IsProgramFile(const String& path)
{
    const StartPath& start = startPath();
    struct stat named {};
    return start.failure.empty() && ::stat(path.c_str(), &named) == 0 && named.st_dev == start.device
        && named.st_ino == start.inode;
}
