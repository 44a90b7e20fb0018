#include "ListTextCodec.h"

#include "Strings.h"
#include "SysUtils.h"

#include <cstring>

namespace storage {

void TextToList(TStrings& items, std::string_view text)
{
    // One change for the view, not one per item: a million items cost the
    // screen nothing until it shows the rows it needs.
    const TStringsUpdate batch(items);
    items.Clear();
    if (text.empty())
        return;
    // The end of the text ends the last piece as a ";" would; no copy of
    // the text with one appended is needed.
    const char* piece = text.data();
    const char* const end = piece + text.size();
    for (;;) {
        const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        const char* const pieceEnd = separator != nullptr ? separator : end;
        items.Add(TrimmedView(std::string_view(piece, static_cast<std::size_t>(pieceEnd - piece))));
        if (separator == nullptr)
            return;
        piece = separator + 1;
    }
}

String ListToText(const TStrings& items)
{
    std::size_t length = 0;
    for (int i = 0; i < items.Count(); ++i)
        length += items.Strings(i).size() + 1;

    String text;
    text.reserve(length);
    for (int i = 0; i < items.Count(); ++i) {
        text += items.Strings(i);
        text += ';';
    }
    if (!text.empty())
        text.pop_back(); // the separator behind the last item
    return text;
}

} // namespace storage
