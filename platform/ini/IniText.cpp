#include "ini/IniText.h"

#include "core/Exception.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a Source by position: straight from memory where the text lies
// there, else through a window of it that moves with the reads, so that
// a file megabytes long is never held whole.
class Scanner {
public:
    explicit Scanner(const IniText::Source& source)
        : source_(source), size_(source.Size()), windowSize_(std::max<std::size_t>(1, source.WindowSize()))
    {
        const std::optional<std::string_view> memory = source.InMemory();
        inMemory_ = memory.has_value();
        memory_ = memory.value_or(std::string_view());
    }

    std::size_t size() const { return size_; }

    char at(std::size_t i) const
    {
        if (inMemory_)
            return memory_[i];
        if (i < windowAt_ || i >= windowAt_ + window_.size())
            load(i >= windowSize_ / 2 && i < windowAt_ ? i - windowSize_ / 2 : i);
        return window_[i - windowAt_];
    }

    // Returns the index of the first c in [from, to), or to.
    std::size_t find(char c, std::size_t from, std::size_t to) const
    {
        if (inMemory_) {
            const void* found = std::memchr(memory_.data() + from, c, to - from);
            return found ? static_cast<std::size_t>(static_cast<const char*>(found) - memory_.data()) : to;
        }
        while (from < to) {
            if (from < windowAt_ || from >= windowAt_ + window_.size())
                load(from);
            const std::size_t end = std::min(to, windowAt_ + window_.size());
            const char* base = window_.data() - windowAt_;
            if (const void* found = std::memchr(base + from, c, end - from))
                return static_cast<std::size_t>(static_cast<const char*>(found) - base);
            from = end;
        }
        return to;
    }

    // Whether [from, to) holds name, ASCII letters in any case.
    bool sameName(std::size_t from, std::size_t to, std::string_view name) const
    {
        if (to - from != name.size())
            return false;
        for (std::size_t i = 0; i < name.size(); ++i)
            if (lowerAscii(at(from + i)) != lowerAscii(name[i]))
                return false;
        return true;
    }

    // The first non-blank in [from, to), or to.
    std::size_t skipBlanks(std::size_t from, std::size_t to) const
    {
        while (from < to && isBlank(at(from)))
            ++from;
        return from;
    }

    // The end of [from, to) without its trailing blanks.
    std::size_t trimEnd(std::size_t from, std::size_t to) const
    {
        while (to > from && isBlank(at(to - 1)))
            --to;
        return to;
    }

    bool startsWith(std::string_view s) const
    {
        if (size_ < s.size())
            return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (at(i) != s[i])
                return false;
        return true;
    }

private:
    void load(std::size_t from) const
    {
        window_.resize(windowSize_);
        std::size_t got = 0;
        while (from + got < size_ && got < windowSize_) {
            const std::size_t n = source_.Read(from + got, window_.data() + got, windowSize_ - got);
            if (n == 0)
                throw Exception("The settings file ended before its size while it was read");
            got += n;
        }
        window_.resize(got);
        windowAt_ = from;
    }

    const IniText::Source& source_;
    std::size_t size_;
    std::size_t windowSize_;
    std::string_view memory_;
    bool inMemory_ = false;
    mutable String window_;
    mutable std::size_t windowAt_ = 0;
};

struct Line {
    std::size_t begin;      // first byte of the line
    std::size_t contentEnd; // first byte of its line ending
    std::size_t end;        // first byte after its line ending
};

// Walks the text line by line; a line ends at LF, CRLF or a lone CR.
class LineReader {
public:
    explicit LineReader(const Scanner& text) : text_(text)
    {
        if (text_.startsWith(byteOrderMark))
            pos_ = byteOrderMark.size();
    }

    bool next(Line& line)
    {
        const std::size_t size = text_.size();
        if (pos_ >= size)
            return false;
        line.begin = pos_;
        const std::size_t i = pos_;
        // Values can be megabytes long: memchr finds the line's end. The
        // next LF is remembered, so that a text of lone-CR lines is still
        // read in one pass.
        if (!lfSearched_ || nextLf_ < i) {
            nextLf_ = text_.find('\n', i, size);
            lfSearched_ = true;
        }
        const std::size_t cr = text_.find('\r', i, nextLf_);
        if (cr < nextLf_) {
            line.contentEnd = cr;
            line.end = cr + 1;
            if (line.end < size && text_.at(line.end) == '\n')
                ++line.end;
        } else {
            line.contentEnd = nextLf_;
            line.end = nextLf_ < size ? nextLf_ + 1 : nextLf_;
        }
        pos_ = line.end;
        return true;
    }

private:
    const Scanner& text_;
    std::size_t pos_ = 0;
    std::size_t nextLf_ = 0;
    bool lfSearched_ = false;
};

// Where a write goes: the value's bytes, or the place for a new line; or,
// in the first bytes of a text, nothing yet.
struct Location {
    enum Kind { Value, SectionEnd, TextEnd, Unsettled } kind = TextEnd;
    std::size_t begin = 0; // the value's first byte, or where to insert
    std::size_t end = 0;   // the byte after the value
    bool afterUnendedLine = false; // inserting after a line with no ending
};

// Whether the line is a section header, "[name]" between blanks; its name
// is then [nameBegin, nameEnd).
bool sectionHeader(const Scanner& text, const Line& line, std::size_t& nameBegin, std::size_t& nameEnd)
{
    const std::size_t first = text.skipBlanks(line.begin, line.contentEnd);
    if (first == line.contentEnd || text.at(first) != '[')
        return false;
    const std::size_t close = text.find(']', first + 1, line.contentEnd);
    if (close == line.contentEnd)
        return false;
    nameBegin = text.skipBlanks(first + 1, close);
    nameEnd = text.trimEnd(nameBegin, close);
    return true;
}

// Where the value of the key line begins, or nothing where the line is a
// comment or no line of key; first is its first non-blank.
std::optional<std::size_t> valueBegin(const Scanner& text, const Line& line, std::size_t first, std::string_view key)
{
    if (text.at(first) == ';' || text.at(first) == '#')
        return std::nullopt;
    const std::size_t equals = text.find('=', line.begin, line.contentEnd);
    if (equals == line.contentEnd || !text.sameName(first, text.trimEnd(first, equals), key))
        return std::nullopt;
    return text.skipBlanks(equals + 1, line.contentEnd);
}

// A line that runs to the end of the first bytes of a text may run on
// past them: it settles only as a line of key in the section whose value
// has begun. Its end is not known yet.
Location openLine(const Scanner& text, const Line& line, bool inSection, std::string_view key)
{
    const Location unsettled{Location::Unsettled};
    if (!inSection)
        return unsettled;
    const std::size_t first = text.skipBlanks(line.begin, line.contentEnd);
    // A "[" may yet be closed on the line, which makes it a section's.
    if (first == line.contentEnd || text.at(first) == '[')
        return unsettled;
    const std::optional<std::size_t> begin = valueBegin(text, line, first, key);
    if (!begin || *begin == line.contentEnd)
        return unsettled;
    return {Location::Value, *begin, line.contentEnd, false};
}

// more: the text is the first bytes of a longer one, so that where they
// do not settle the answer, it is Unsettled.
Location locate(const Scanner& text, std::string_view section, std::string_view key, bool more = false)
{
    LineReader reader(text);
    Line line{};
    bool inSection = false;
    Location sectionEnd;
    while (reader.next(line)) {
        if (more && line.contentEnd == text.size())
            return openLine(text, line, inSection, key);
        std::size_t nameBegin = 0;
        std::size_t nameEnd = 0;
        if (sectionHeader(text, line, nameBegin, nameEnd)) {
            if (inSection)
                return sectionEnd; // only the first matching section counts
            inSection = text.sameName(nameBegin, nameEnd, section);
        } else if (!inSection) {
            continue;
        } else {
            const std::size_t first = text.skipBlanks(line.begin, line.contentEnd);
            if (first == line.contentEnd)
                continue; // blank lines after a section belong before the next
            if (const std::optional<std::size_t> begin = valueBegin(text, line, first, key))
                return {Location::Value, *begin, text.trimEnd(*begin, line.contentEnd), false};
        }
        if (inSection) {
            sectionEnd.kind = Location::SectionEnd;
            sectionEnd.begin = line.end;
            sectionEnd.afterUnendedLine = line.end == line.contentEnd;
        }
    }
    if (more)
        return {Location::Unsettled};
    if (inSection)
        return sectionEnd;
    Location textEnd;
    const std::size_t size = text.size();
    textEnd.begin = size;
    const bool onlyMark = size == byteOrderMark.size() && text.startsWith(byteOrderMark);
    textEnd.afterUnendedLine = size > 0 && !onlyMark && text.at(size - 1) != '\n' && text.at(size - 1) != '\r';
    return textEnd;
}

std::string_view lineEnding(const Scanner& text)
{
    const std::size_t lf = text.find('\n', 0, text.size());
    const std::size_t cr = text.find('\r', 0, lf);
    if (cr == lf)
        return "\n";
    return cr + 1 < text.size() && text.at(cr + 1) == '\n' ? "\r\n" : "\r";
}

} // namespace

namespace IniText {

std::size_t MemorySource::Read(std::size_t at, char* out, std::size_t room) const
{
    if (at >= text_.size())
        return 0;
    const std::size_t n = std::min(room, text_.size() - at);
    std::memcpy(out, text_.data() + at, n);
    return n;
}

std::optional<Span> FindSpan(const Source& text, std::string_view section, std::string_view key)
{
    const Location at = locate(Scanner(text), section, key);
    if (at.kind != Location::Value)
        return std::nullopt;
    return Span{at.begin, at.end};
}

Edit Plan(const Source& source, std::string_view section, std::string_view key)
{
    const Scanner text(source);
    const Location at = locate(text, section, key);
    if (at.kind == Location::Value)
        return {at.begin, {}, {}, at.end};
    const std::string_view eol = lineEnding(text);
    // A text that ended without a line ending still does afterwards.
    const std::string_view lead = at.afterUnendedLine ? eol : std::string_view();
    // Appended, not "[" + a temporary: GCC 12 at -O3 warns falsely of an
    // overlap (-Wrestrict) where a literal is added in front of one.
    String header;
    if (at.kind == Location::TextEnd)
        header.append("[").append(section).append("]").append(eol);
    return {at.begin, String(lead) + header + String(key) + "=", String(at.afterUnendedLine ? "" : eol), at.begin};
}

Start FindStart(std::string_view head, bool more, std::string_view section, std::string_view key)
{
    const Location at = locate(Scanner(MemorySource(head)), section, key, more);
    if (at.kind == Location::Value)
        return {Start::Found, at.begin};
    return {at.kind == Location::Unsettled ? Start::Unsettled : Start::Missing};
}

// find_first_of tests each byte against the set in a call of its own:
// with values megabytes long, two memchr scans are many times faster.
std::size_t LineLength(std::string_view text)
{
    const std::size_t lf = std::min(text.find('\n'), text.size());
    return std::min(text.substr(0, lf).find('\r'), lf);
}

std::size_t TrimmedLength(std::string_view value)
{
    std::size_t length = value.size();
    while (length > 0 && isBlank(value[length - 1]))
        --length;
    return length;
}

bool HoldsLineBreak(std::string_view value)
{
    return LineLength(value) != value.size();
}

std::optional<std::string_view> Find(std::string_view text, std::string_view section,
                                     std::string_view key)
{
    const std::optional<Span> span = FindSpan(MemorySource(text), section, key);
    if (!span)
        return std::nullopt;
    return text.substr(span->Begin, span->End - span->Begin);
}

String Write(std::string_view text, std::string_view section, std::string_view key,
             std::string_view value)
{
    if (HoldsLineBreak(value))
        throw Exception("A settings value cannot hold a line break");
    const Edit edit = Plan(MemorySource(text), section, key);
    // Built in one buffer: a value megabytes long is copied once.
    String result;
    result.reserve(edit.Keep + edit.Before.size() + value.size() + edit.After.size() + text.size() - edit.Resume);
    result.append(text.substr(0, edit.Keep)).append(edit.Before).append(value).append(edit.After);
    result.append(text.substr(edit.Resume));
    return result;
}

} // namespace IniText
