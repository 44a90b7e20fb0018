// The INI reader and editor on any bytes. The whole input is the settings
// file's text; the value written is made from the input's last bytes.
//
// What must hold for every text:
// - Find never fails, and a value it finds lies inside the text;
// - names match regardless of ASCII letter case;
// - after Write, Find gives back exactly the value written;
// - Write changes nothing but that value: where the key was there, the
//   result is the text with the old value's bytes replaced; where it was
//   not, every byte of the text is still there, in order, with the new
//   lines inserted in one place;
// - writing the same value again changes nothing;
// - read through a window of a few bytes, as a file is read, the text
//   gives the same value and the same edit as held whole in memory;
// - the text's first bytes, as the settings file's first piece, say where
//   the value begins as the whole text does, or that more must be read;
//   and from its start to its line's end, less its trailing blanks, the
//   value is the one found.

#include "core/Exception.h"
#include "ini/IniText.h"
#include "fuzz/Require.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A value that can be read back as written: no line break in it and no
// blank or tab at either end, which the reader does not count as the
// value's.
std::string valueFrom(std::string_view input)
{
    const std::string_view tail = input.substr(input.size() > 24 ? input.size() - 24 : 0);
    std::string value;
    for (const char c : tail)
        if (c != '\r' && c != '\n')
            value += c;
    while (!value.empty() && isBlank(value.front()))
        value.erase(0, 1);
    while (!value.empty() && isBlank(value.back()))
        value.pop_back();
    return value;
}

// True when edited is text with one stretch of bytes inserted at one place.
bool isOneInsertion(std::string_view text, std::string_view edited)
{
    if (edited.size() <= text.size())
        return false;
    std::size_t prefix = 0;
    while (prefix < text.size() && text[prefix] == edited[prefix])
        ++prefix;
    std::size_t suffix = 0;
    while (suffix < text.size() - prefix
           && text[text.size() - 1 - suffix] == edited[edited.size() - 1 - suffix])
        ++suffix;
    return prefix + suffix == text.size();
}

void checkWrite(std::string_view text, std::string_view section, std::string_view key,
                std::string_view value)
{
    const auto old = IniText::Find(text, section, key);
    const std::string edited = IniText::Write(text, section, key, value);

    const auto found = IniText::Find(edited, section, key);
    require(found.has_value(), "the key written is not found");
    require(*found == value, "the value found is not the value written");

    if (old) {
        const std::size_t begin = static_cast<std::size_t>(old->data() - text.data());
        const std::string expected = std::string(text.substr(0, begin)) + std::string(value)
            + std::string(text.substr(begin + old->size()));
        require(edited == expected, "the write changed bytes outside the value");
    } else {
        require(isOneInsertion(text, edited), "the write of a new key changed the text around it");
    }

    require(IniText::Write(edited, section, key, value) == edited,
            "writing the same value twice changed the text");
}

// The text read in pieces through a window of a few bytes, as the editor
// reads a file, but for the window's size.
class WindowedSource : public IniText::Source {
public:
    WindowedSource(std::string_view text, std::size_t window) : text_(text), window_(window) {}
    std::size_t Size() const override { return text_.size(); }
    std::size_t Read(std::size_t at, char* out, std::size_t room) const override
    {
        // Fewer bytes than asked for, as a read may give.
        return IniText::MemorySource(text_).Read(at, out, room > 1 ? room - 1 : room);
    }
    std::size_t WindowSize() const override { return window_; }

private:
    std::string_view text_;
    std::size_t window_;
};

void checkWindowed(std::string_view text, std::string_view section, std::string_view key)
{
    const IniText::MemorySource whole(text);
    const std::size_t window = text.empty() ? 1 : 1 + static_cast<unsigned char>(text[0]) % 7;
    const WindowedSource windowed(text, window);
    require(IniText::FindSpan(windowed, section, key) == IniText::FindSpan(whole, section, key),
            "the text read through a window finds another value");
    require(IniText::Plan(windowed, section, key) == IniText::Plan(whole, section, key),
            "the text read through a window is edited elsewhere");
}

void checkStart(std::string_view text, std::string_view section, std::string_view key)
{
    const auto span = IniText::FindSpan(IniText::MemorySource(text), section, key);
    const IniText::Start whole = IniText::FindStart(text, false, section, key);
    require(whole == (span ? IniText::Start{IniText::Start::Found, span->Begin} : IniText::Start{IniText::Start::Missing}),
            "the whole text's start is not the value's");
    if (span) {
        const std::string_view rest = text.substr(span->Begin);
        require(IniText::TrimmedLength(rest.substr(0, IniText::LineLength(rest))) == span->End - span->Begin,
                "the value's line less its blanks is not the value");
    }
    // Every length of a short text; some sixty of a long one.
    const std::size_t step = text.size() / 64 + 1;
    for (std::size_t n = 0; n < text.size(); n += step) {
        const IniText::Start first = IniText::FindStart(text.substr(0, n), true, section, key);
        require(first.Is == IniText::Start::Unsettled || first == whole,
                "the text's first bytes settle on another start");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string_view section = "Last Used Items";
    const std::string_view key = "String";

    const auto found = IniText::Find(text, section, key);
    if (found) {
        require(found->data() >= text.data() && found->data() + found->size() <= text.data() + text.size(),
                "the value found lies outside the text");
        require(found->empty() || (!isBlank(found->front()) && !isBlank(found->back())),
                "the value found has blanks at its ends");
    }
    const auto otherCase = IniText::Find(text, "LAST used ITEMS", "sTrInG");
    require(otherCase.has_value() == found.has_value()
                && (!found || otherCase->data() == found->data()),
            "names in another letter case find another value");

    checkWindowed(text, section, key);
    checkStart(text, section, key);
    // A key line that begins as a section's header does.
    checkStart(text, section, "[k");
    checkWrite(text, section, key, valueFrom(text));
    checkWrite(text, section, key, "");

    bool refused = false;
    try {
        (void)IniText::Write(text, section, key, "a\nb");
    } catch (const Exception&) {
        refused = true;
    }
    require(refused, "a value with a line break was written");
    return 0;
}
