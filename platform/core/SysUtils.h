#pragma once

#include "core/Text.h"

#include <string_view>

// Returns s without its leading and trailing characters of code 0 to 32
// (the blank and the control characters). Codes 127 to 255 stay; a text
// made only of removable characters gives the empty text.
String Trim(std::string_view s);

// The same as a view into s, for a caller that copies it itself. Inline:
// the split of a long list text trims every piece.
inline std::string_view TrimmedView(std::string_view s)
{
    const auto trimmed = [](char c) { return static_cast<unsigned char>(c) <= 32; };
    std::size_t first = 0;
    std::size_t last = s.size();
    while (first < last && trimmed(s[first]))
        ++first;
    while (last > first && trimmed(s[last - 1]))
        --last;
    return s.substr(first, last - first);
}

// Returns path with the extension of its last component replaced by ext.
// The extension runs from the last "." of the file name to its end; a dot
// in a folder name does not count, and a name without a dot gets ext
// appended.
String ChangeFileExt(std::string_view path, std::string_view ext);

// Returns, for index 0, the full path of the file that holds the running
// program's code, read once as the process starts, so that neither how
// the program was started (a link, the dynamic loader) nor a file put in
// its place later moves it. The program reads no command-line arguments:
// any other index gives the empty text. Throws Exception when the path
// cannot be found, or where the program's file has no name on the disk (a
// file in memory, a deleted one).
String ParamStr(int index);

// Whether path leads to the file that holds the running program's code
// (that file itself, a link to it, another name of it). False where that
// file was not found.
bool IsProgramFile(const String& path);

// Returns the running executable's file name, with which the program's
// messages begin, as a command-line program's do: a copy named tool2
// says "tool2: ...".
String ProgramName();
