// The list text codec on any bytes, split into a string list.
//
// The input is the list text as it is, NUL bytes included: the codec works
// on bytes and gives NUL no meaning of its own (it is one of the bytes that
// trimming removes at an item's ends).
//
// What must hold for every text:
// - the split gives one item per ";" plus one (none for the empty text),
//   none holding ";" or starting or ending with a byte of code 32 or less;
// - a text whose pieces have no such bytes at their ends joins back as it
//   was;
// - after one split and join, another split and join changes nothing.

#include "storage/ListTextCodec.h"
#include "core/Strings.h"
#include "fuzz/Require.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// One list for the whole run, as the program keeps one.
TStrings items;

bool trimmedByte(char c) { return static_cast<unsigned char>(c) <= 32; }

bool piecesAreTrimmed(std::string_view text)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(text.find(';', start), text.size());
        const std::string_view piece = text.substr(start, end - start);
        if (!piece.empty() && (trimmedByte(piece.front()) || trimmedByte(piece.back())))
            return false;
        if (end == text.size())
            return true;
        start = end + 1;
    }
}

void checkItems(std::string_view text)
{
    const int expected = text.empty() ? 0 : static_cast<int>(std::count(text.begin(), text.end(), ';')) + 1;
    require(items.Count() == expected, "the split gave the wrong number of items");
    for (int i = 0; i < items.Count(); ++i) {
        const std::string_view item = items.Strings(i);
        require(item.find(';') == std::string::npos, "an item holds a separator");
        require(item.empty() || (!trimmedByte(item.front()) && !trimmedByte(item.back())),
                "an item was not trimmed");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    storage::TextToList(items, String(text));
    checkItems(text);
    const std::string once = storage::ListToText(items);
    if (piecesAreTrimmed(text))
        require(once == text, "a text of trimmed pieces did not join back as it was");

    storage::TextToList(items, once);
    checkItems(once);
    const std::string twice = storage::ListToText(items);
    require(twice == once, "a second split and join changed the text");
    return 0;
}
