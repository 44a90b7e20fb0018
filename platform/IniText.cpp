#include "IniText.h"

#include "Exception.h"

#include <cstring>

namespace {

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s)
{
    while (!s.empty() && isBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    return true;
}

struct Line {
    std::size_t begin;      // first byte of the line
    std::size_t contentEnd; // first byte of its line ending
    std::size_t end;        // first byte after its line ending
};

// Walks the text line by line; a line ends at LF, CRLF or a lone CR.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text)
    {
        if (text_.starts_with(byteOrderMark))
            pos_ = byteOrderMark.size();
    }

    bool next(Line& line)
    {
        if (pos_ >= text_.size())
            return false;
        line.begin = pos_;
        const std::size_t i = pos_;
        const char* data = text_.data();
        // Values can be megabytes long: let memchr find the line's end. The
        // next LF is remembered, so that a text of lone-CR lines is still
        // read in one pass.
        if (!lfSearched_ || nextLf_ < i) {
            nextLf_ = find('\n', i, text_.size());
            lfSearched_ = true;
        }
        const std::size_t cr = find('\r', i, nextLf_);
        if (cr < nextLf_) {
            line.contentEnd = cr;
            line.end = cr + 1;
            if (line.end < text_.size() && data[line.end] == '\n')
                ++line.end;
        } else {
            line.contentEnd = nextLf_;
            line.end = nextLf_ < text_.size() ? nextLf_ + 1 : nextLf_;
        }
        pos_ = line.end;
        return true;
    }

private:
    // Returns the index of the first c in [from, to), or to.
    std::size_t find(char c, std::size_t from, std::size_t to) const
    {
        const void* at = std::memchr(text_.data() + from, c, to - from);
        return at ? static_cast<std::size_t>(static_cast<const char*>(at) - text_.data()) : to;
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t nextLf_ = 0;
    bool lfSearched_ = false;
};

// Where a write goes: the value's bytes, or the place for a new line.
struct Location {
    enum Kind { Value, SectionEnd, TextEnd } kind = TextEnd;
    std::size_t begin = 0; // the value's first byte, or where to insert
    std::size_t end = 0;   // the byte after the value
    bool afterUnendedLine = false; // inserting after a line with no ending
};

bool sectionHeader(std::string_view content, std::string_view& name)
{
    const std::string_view trimmed = trimBlanks(content);
    if (!trimmed.starts_with('['))
        return false;
    const std::size_t close = trimmed.find(']');
    if (close == std::string_view::npos)
        return false;
    name = trimBlanks(trimmed.substr(1, close - 1));
    return true;
}

Location locate(std::string_view text, std::string_view section, std::string_view key)
{
    LineReader reader(text);
    Line line{};
    bool inSection = false;
    Location sectionEnd;
    while (reader.next(line)) {
        const std::string_view content = text.substr(line.begin, line.contentEnd - line.begin);
        std::string_view name;
        if (sectionHeader(content, name)) {
            if (inSection)
                return sectionEnd; // only the first matching section counts
            inSection = sameName(name, section);
        } else if (!inSection) {
            continue;
        } else {
            const std::string_view trimmed = trimBlanks(content);
            if (trimmed.empty())
                continue; // blank lines after a section belong before the next
            const bool comment = trimmed.front() == ';' || trimmed.front() == '#';
            const std::size_t equals = content.find('=');
            if (!comment && equals != std::string_view::npos
                && sameName(trimBlanks(content.substr(0, equals)), key)) {
                std::size_t begin = line.begin + equals + 1;
                std::size_t end = line.contentEnd;
                while (begin < end && isBlank(text[begin]))
                    ++begin;
                while (end > begin && isBlank(text[end - 1]))
                    --end;
                return {Location::Value, begin, end, false};
            }
        }
        if (inSection) {
            sectionEnd.kind = Location::SectionEnd;
            sectionEnd.begin = line.end;
            sectionEnd.afterUnendedLine = line.end == line.contentEnd;
        }
    }
    if (inSection)
        return sectionEnd;
    Location textEnd;
    textEnd.begin = text.size();
    textEnd.afterUnendedLine = !text.empty() && text != byteOrderMark && text.back() != '\n'
        && text.back() != '\r';
    return textEnd;
}

// find_first_of tests each byte against the set in a call of its own:
// with values megabytes long, two memchr scans are many times faster.
bool holdsLineBreak(std::string_view s)
{
    return s.find('\n') != std::string_view::npos || s.find('\r') != std::string_view::npos;
}

std::string_view lineEnding(std::string_view text)
{
    const std::size_t lf = text.find('\n');
    const std::size_t at = text.substr(0, lf).find('\r');
    if (at == std::string_view::npos)
        return "\n";
    return at + 1 < text.size() && text[at + 1] == '\n' ? "\r\n" : "\r";
}

} // namespace

namespace IniText {

std::optional<std::string_view> Find(std::string_view text, std::string_view section,
                                     std::string_view key)
{
    const Location at = locate(text, section, key);
    if (at.kind != Location::Value)
        return std::nullopt;
    return text.substr(at.begin, at.end - at.begin);
}

String Write(std::string_view text, std::string_view section, std::string_view key,
             std::string_view value)
{
    if (holdsLineBreak(value))
        throw Exception("A settings value cannot hold a line break");
    const Location at = locate(text, section, key);
    const std::string_view eol = lineEnding(text);

    // Built in one buffer: a value megabytes long is copied once.
    const std::size_t tail = at.kind == Location::Value ? at.end : at.begin;
    String result;
    result.reserve(text.size() - (tail - at.begin) + section.size() + key.size() + value.size()
                   + 3 * eol.size() + 3);
    result.append(text.substr(0, at.begin));
    if (at.kind == Location::Value) {
        result.append(value);
    } else {
        // A text that ended without a line ending still does afterwards.
        if (at.afterUnendedLine)
            result += eol;
        if (at.kind == Location::TextEnd)
            result.append("[").append(section).append("]").append(eol);
        result.append(key).append("=").append(value);
        if (!at.afterUnendedLine)
            result += eol;
    }
    result.append(text.substr(tail));
    return result;
}

} // namespace IniText
