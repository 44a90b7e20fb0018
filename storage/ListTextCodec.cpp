#include "storage/ListTextCodec.h"

#include "core/Exception.h"
#include "core/Strings.h"
#include "core/SysUtils.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <span>
#include <string>

namespace storage {

namespace {

std::size_t maxListItems = INT_MAX;

// n with a comma between each three digits, as the user reads a count.
String withCommas(std::size_t n)
{
    String digits = std::to_string(n);
    for (std::size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace

std::size_t MaxListItems()
{
    return maxListItems;
}

void SetMaxListItems(std::size_t count)
{
    maxListItems = std::min<std::size_t>(count, INT_MAX);
}

void TextToList(TStrings& items, SharedText text)
{
    // A list longer than a count can hold is refused whole: split, it
    // would wrap its count round and lose its items at the next save.
    const std::string_view bytes = text.View();
    const std::size_t pieces =
        bytes.empty() ? 0 : static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), ';')) + 1;
    if (pieces > maxListItems)
        throw Exception("The list holds more than " + withCommas(maxListItems)
                        + " items, more than the program can hold. It is left as it is, unread and unsaved.");
    // One change for the view, not one per item: a million items cost the
    // screen nothing until it shows the rows it needs.
    const TStringsUpdate batch(items);
    items.Clear();
    if (text.empty())
        return;
    // Room for every piece at once: the split allocates nothing per item.
    items.Reserve(static_cast<int>(pieces));
    // The list shares the text whole and keeps each trimmed piece where it
    // lies: the split copies no item's bytes.
    const std::string_view whole = items.Adopt(std::move(text));
    // The end of the text ends the last piece as a ";" would; no copy of
    // the text with one appended is needed. The pieces go to the list a
    // run at a time, which costs it a few steps a piece, not a call.
    std::array<std::string_view, 1024> run;
    std::size_t inRun = 0;
    const char* piece = whole.data();
    const char* const end = piece + whole.size();
    for (;;) {
        const auto* separator = static_cast<const char*>(std::memchr(piece, ';', static_cast<std::size_t>(end - piece)));
        const char* const pieceEnd = separator != nullptr ? separator : end;
        run[inRun++] = TrimmedView(std::string_view(piece, static_cast<std::size_t>(pieceEnd - piece)));
        if (inRun == run.size() || separator == nullptr) {
            items.AddStrings(std::span(run.data(), inRun));
            inRun = 0;
        }
        if (separator == nullptr)
            return;
        piece = separator + 1;
    }
}

String ListToText(const TStrings& items)
{
    return items.Joined(';');
}

std::size_t ListTextSource::Size() const
{
    return items_.JoinedLength();
}

void ListTextSource::Pieces(const std::function<void(std::string_view)>& take) const
{
    // A mebibyte a piece: few calls, and little memory beside the list.
    String buffer(1 << 20, '\0');
    TStrings::JoinCursor cursor;
    while (const std::size_t got = items_.ReadJoined(';', cursor, buffer.data(), buffer.size()))
        take(std::string_view(buffer.data(), got));
}

} // namespace storage
