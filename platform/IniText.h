#pragma once

#include "Text.h"

#include <optional>
#include <string_view>

// The settings file's text, read and edited in memory, byte for byte.
//
// Written by hand because no well-kept INI library edits a file without
// rewriting it: QSettings quotes values that hold ";" and escapes the
// blanks in section names; SimpleIni regenerates the whole file; minIni and
// iniParser read "String=a;b" as "a" and cap the length of a line.
//
// The rules: lines end with LF, CRLF or a lone CR; a UTF-8 byte-order mark
// before the first line is kept and skipped. A section starts at a line
// "[name]"; a key line is "name=value" inside a section; lines whose first
// non-blank character is ";" or "#" are comments. Section and key names
// match regardless of ASCII letter case, blanks and tabs around a name or
// a value are not part of it, and the first matching section and the first
// matching key in it win. A value has no quoting and no escaping.
namespace IniText {

// Returns the value of key in the first section named section, or nothing
// when the section or the key in it is missing. Accepts any bytes.
std::optional<std::string_view> Find(std::string_view text, std::string_view section,
                                     std::string_view key);

// Returns text with the value of key in section set to value. Only the
// bytes of that one value change; a missing key is added at the end of its
// section, a missing section at the end of the text, each line ending as
// the text's first line does (LF when it has none). Throws Exception when
// value holds a CR or LF, which would end the line and change what the
// file means.
String Write(std::string_view text, std::string_view section, std::string_view key,
             std::string_view value);

} // namespace IniText
