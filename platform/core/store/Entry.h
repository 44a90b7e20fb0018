#pragma once

#include "core/Strings.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace store {

// An entry: block number (12 bits), offset of the bytes in the block (32
// bits) and length (20 bits). A length that does not fit is stored as 8
// bytes in front of the item's bytes, the entry holding longLength; such an
// item is a mebibyte or more, so the 8 bytes are nothing beside it.
using Entry = std::uint64_t;
constexpr int lengthBits = 20;
constexpr int offsetBits = 32;
constexpr Entry lengthMask = (Entry{1} << lengthBits) - 1;
constexpr Entry offsetMask = (Entry{1} << offsetBits) - 1;
constexpr std::size_t longLength = lengthMask;
constexpr std::size_t prefixSize = sizeof(std::uint64_t);
constexpr std::size_t maxBlocks = std::size_t{1} << (64 - lengthBits - offsetBits);
constexpr std::size_t maxOffset = std::size_t{1} << offsetBits;

// New blocks grow with the list, from 16 KiB, so that their number stays
// small; garbage below a mebibyte is never worth a compaction. A piece of
// the index holds 4,096 entries (32 KiB): at ten million items that is
// 2,442 pieces, few to find an item among and a small part to copy. A
// search takes a thread for each 256 Ki items, up to 16 where the cores
// are there (see IndexOf): a search for a text in every item of a hundred
// million took 137 to 142 ms (medians) in 8 parts, 61 to 77 ms in 16, on a
// machine of 15 cores; a paste's one pass over a million items, which
// hashes each, took 741 ms in one part and 638 ms in three (medians).
inline constexpr TStrings::StoreLimits defaultLimits = {std::size_t{16} << 10, std::size_t{1} << 20, maxBlocks, 4096,
                                                        std::size_t{1} << 18};
constexpr std::size_t maxSearchParts = 16;
constexpr std::size_t npos = static_cast<std::size_t>(-1);
// The sizes every list works by now; only a test changes them.
inline TStrings::StoreLimits storeLimits = defaultLimits;

std::size_t storedSize(std::size_t length)
{
    return length < longLength ? length : length + prefixSize;
}

// Most items are a few bytes: copied by fixed-size moves the compiler
// writes out in place, not by a call into the library for each. The join
// needs it to meet its goal of 1.2 times the baseline's time (bench/run.sh,
// 1,000,000 items of 1 to 16 bytes): 0.89 to 1.02 times with these moves,
// 1.13 to 1.18 times with std::memcpy, in runs of both side by side. At
// 10,000,000 items the save's join takes 84 to 87 ms with them, 103 to
// 108 ms with std::memcpy (medians of three runs of the two in one
// program).
// A join copies a short piece of the taken text as this many bytes.
constexpr std::size_t overCopy = 16;

void copyBytes(char* out, const char* in, std::size_t n)
{
    if (n > 16) {
        std::memcpy(out, in, n);
    } else if (n >= 8) {
        std::memcpy(out, in, 8);
        std::memcpy(out + n - 8, in + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(out, in, 4);
        std::memcpy(out + n - 4, in + n - 4, 4);
    } else if (n > 0) {
        out[0] = in[0];
        out[n / 2] = in[n / 2];
        out[n - 1] = in[n - 1];
    }
}

// An item that is a piece of the list text taken whole takes 4 bytes in
// the index, not 8: its offset in that text as a narrow entry, its length
// marked in the text's ends (Ends below). A split of ten million items
// then holds 40 MB of index and 8.5 MB of ends, not 80 MB of index. Every
// other item, and every item of a piece of the index that holds any other,
// is a wide entry. In the wide form a narrow entry is the block number
// narrowBlock with its offset; emptyNarrow is the empty item.
constexpr Entry narrowBlock = maxBlocks - 1;
constexpr Entry narrowTag = narrowBlock << (lengthBits + offsetBits);
constexpr std::uint32_t emptyNarrow = 0xFFFFFFFF;

bool isNarrow(Entry entry)
{
    return entry >> (lengthBits + offsetBits) == narrowBlock;
}

Entry fromNarrow(std::uint32_t narrow)
{
    return narrow == emptyNarrow ? 0 : narrowTag | Entry{narrow} << lengthBits;
}

// An entry in its wide form, from either form.
Entry fromEither(std::uint32_t narrow)
{
    return fromNarrow(narrow);
}

Entry fromEither(Entry entry)
{
    return entry;
}

std::uint32_t narrowOffset(Entry entry)
{
    return static_cast<std::uint32_t>((entry >> lengthBits) & offsetMask);
}

// The wide entry of length bytes at offset of block; a length of
// longLength or more says that the bytes begin with their real length.
Entry wideEntry(Entry block, std::size_t offset, std::size_t length)
{
    return block << (lengthBits + offsetBits) | static_cast<Entry>(offset) << lengthBits | static_cast<Entry>(length);
}

// Whether entry has a narrow form.
bool fitsNarrow(Entry entry)
{
    return entry == 0 || isNarrow(entry);
}

std::uint32_t toNarrow(Entry entry)
{
    return entry == 0 ? emptyNarrow : narrowOffset(entry);
}

} // namespace store
