#include "core/SysUtils.h"

#include "core/Exception.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <errno.h>
#include <sys/stat.h>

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

// The executable's path as it was when the process started, or why it
// could not be found.
struct StartPath {
    String path;
    String failure;
};

constexpr std::string_view deletedMark = " (deleted)";

// The kernel's link names the file that runs, and appends " (deleted)"
// once that file has lost its name, as `install` does when it unlinks the
// old executable and renames a new one into its place. A file may also
// really be named so: the mark is taken off only when the name as it
// stands does not lead to the running file.
StartPath readStartPath()
{
    std::error_code error;
    const auto link = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {String(), "Cannot find the program's own path: " + error.message()};
    String path = link.string();
    if (!path.ends_with(deletedMark))
        return {path, String()};
    struct stat running {};
    struct stat named {};
    const bool same = ::stat("/proc/self/exe", &running) == 0 && ::stat(path.c_str(), &named) == 0
        && running.st_dev == named.st_dev && running.st_ino == named.st_ino;
    if (!same)
        path.resize(path.size() - deletedMark.size());
    return {path, String()};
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
