#pragma once

#include "core/Text.h"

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

// A settings text that the editor reads by position: one held in memory,
// or a file read in pieces, so that a save need not hold the file whole.
class Source {
public:
    virtual ~Source() = default;
    // Returns the text's length in bytes.
    virtual std::size_t Size() const = 0;
    // Copies up to room bytes from position at into out and returns how
    // many it copied: fewer only at the end, or where the source gives
    // less at once. Throws Exception when the bytes cannot be read.
    virtual std::size_t Read(std::size_t at, char* out, std::size_t room) const = 0;
    // Returns the whole text where it lies in memory, or nothing.
    virtual std::optional<std::string_view> InMemory() const { return std::nullopt; }
    // Returns how many bytes the editor reads at once from a text that is
    // not in memory: its window onto the text.
    virtual std::size_t WindowSize() const { return 1 << 16; }
};

// A text that lies in memory, as a Source.
class MemorySource : public Source {
public:
    explicit MemorySource(std::string_view text) : text_(text) {}
    std::size_t Size() const override { return text_.size(); }
    std::size_t Read(std::size_t at, char* out, std::size_t room) const override;
    std::optional<std::string_view> InMemory() const override { return text_; }

private:
    std::string_view text_;
};

// Where the value of key in section lies in a text: [Begin, End).
struct Span {
    std::size_t Begin;
    std::size_t End;
    bool operator==(const Span&) const = default;
};

// How setting the value of key in section changes a text: the bytes
// [0, Keep) stay, Before, the value and After follow them, and then the
// bytes [Resume, size) of the old text.
struct Edit {
    std::size_t Keep;
    String Before;
    String After;
    std::size_t Resume;
    bool operator==(const Edit&) const = default;
};

// Returns where the value of key in the first section named section lies,
// or nothing when the section or the key in it is missing. Accepts any
// bytes.
std::optional<Span> FindSpan(const Source& text, std::string_view section, std::string_view key);

// What the first bytes of a text say of where the value of key in section
// begins: Found, at Begin, where FindSpan gives that place for the whole
// text; Missing where the whole text holds no such value; Unsettled where
// only the bytes after them can tell.
struct Start {
    enum Kind { Found, Missing, Unsettled };
    Kind Is;
    std::size_t Begin = 0;
    bool operator==(const Start&) const = default;
};

// Returns where the value of key in section begins in a text whose first
// bytes are head: all of the text where more is false, else its beginning,
// with more bytes after it. A value whose line runs on past head is Found
// once its first byte lies in head; the value then runs to its line's end
// (LineLength) and without its trailing blanks (TrimmedLength), as
// FindSpan says. Accepts any bytes.
Start FindStart(std::string_view head, bool more, std::string_view section, std::string_view key);

// Returns how many of text's first bytes come before its first line
// ending (CR or LF): all of them where it holds none.
std::size_t LineLength(std::string_view text);

// Returns the length of value without the blanks and tabs at its end,
// which are no part of a value.
std::size_t TrimmedLength(std::string_view value);

// Returns how setting the value of key in section changes text: only the
// bytes of that one value change; a missing key is added at the end of its
// section, a missing section at the end of the text, each line ending as
// the text's first line does (LF when it has none).
Edit Plan(const Source& text, std::string_view section, std::string_view key);

// Whether value holds a CR or LF, which would end the line and change what
// the file means: such a value is never written.
bool HoldsLineBreak(std::string_view value);

// Returns the value of key in the first section named section, or nothing
// when the section or the key in it is missing. Accepts any bytes.
std::optional<std::string_view> Find(std::string_view text, std::string_view section,
                                     std::string_view key);

// Returns text with the value of key in section set to value, as Plan
// says. Throws Exception when value holds a CR or LF.
String Write(std::string_view text, std::string_view section, std::string_view key,
             std::string_view value);

} // namespace IniText
