/*
 * Trims texts, swaps a path's extension and finds the running program's own path.
 */
#include "SysUtils.h"

#include "Exception.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// Takes control characters as well as the blank. The unsigned type matters: as a negative char, a
// UTF-8 byte above 127 would pass the test and be cut off.
bool isTrimmed(unsigned char c) { return c <= 32; }

} // namespace

std::string_view TrimmedView(std::string_view s)
{
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && isTrimmed(static_cast<unsigned char>(s[first])))
        ++first;
    while (last > first && isTrimmed(static_cast<unsigned char>(s[last - 1])))
        --last;
    return s.substr(first, last - first);
}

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
    // A dot in a folder name does not count: in "/a.b/c" the dot is at 2 and the name starts at 5,
    // so ".ini" is appended, giving "/a.b/c.ini".
    if (dot != std::string_view::npos && dot >= nameStart)
        result.resize(dot);
    result += ext;
    return result;
}

String ParamStr(int index)
{
    if (index != 0)
        return {};
    // argv[0] is whatever the starter chose; the kernel's link names the
    // file that actually runs, so the settings file cannot be moved by it.
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw Exception("Cannot find the program's own path: " + error.message());
    return path.string();
}
