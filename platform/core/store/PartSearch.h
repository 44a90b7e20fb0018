#pragma once

#include "core/store/Index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace store {

// The first item of items [first, last) of index that find finds, as an
// int, or -1. find(held, from, to) is given a piece's entries as they are
// held and returns the place of the first it finds among [from, to), or
// -1. A stretch of many items is searched in parts side by side, a part a
// thread: a hundred million items' index, marks and the bytes of the items
// a search reads are more than one core reads in a press's time. A part
// ends its search once an earlier part has found an item, and the first
// find of the earliest part is the answer. Backward, the same from the
// last item: the pieces are taken from the last, and find returns the
// place of the last it finds.
template <bool Backward = false, class Find>
int firstInParts(const Index& index, std::size_t first, std::size_t last, const Find& find)
{
    if (first >= last)
        return -1;
    const std::size_t firstPiece = index.pieceOf(first);
    const std::size_t pieces = index.pieceOf(last - 1) + 1 - firstPiece;
    std::size_t parts = std::min({(last - first) / storeLimits.searchPartEntries, pieces, maxSearchParts});
    if (parts > 1) // asking for the cores is a system call or three: only for a long search
        parts = std::min<std::size_t>(parts, std::thread::hardware_concurrency());
    parts = std::max<std::size_t>(parts, 1);
    // The earliest piece that a part has found an item in.
    std::atomic<std::size_t> foundIn{npos};
    std::array<std::size_t, maxSearchParts> found;
    found.fill(npos);
    // The pieces counted in the order of the search, and foundIn so too.
    const auto pieceAt = [&](std::size_t k) { return Backward ? firstPiece + pieces - 1 - k : firstPiece + k; };
    const auto searchPart = [&](std::size_t part) {
        const std::size_t end = pieces * (part + 1) / parts;
        for (std::size_t k = pieces * part / parts; k < end && k < foundIn.load(std::memory_order_relaxed); ++k) {
            const std::size_t piece = pieceAt(k);
            const std::size_t start = index.start(piece);
            const std::ptrdiff_t at = index.piece(piece).visit([&](const auto& held) -> std::ptrdiff_t {
                return find(held, first > start ? first - start : 0, std::min(held.size(), last - start));
            });
            if (at < 0)
                continue;
            found[part] = start + static_cast<std::size_t>(at);
            std::size_t earliest = foundIn.load(std::memory_order_relaxed);
            while (k < earliest && !foundIn.compare_exchange_weak(earliest, k, std::memory_order_relaxed)) {
            }
            return;
        }
    };
    {
        std::vector<std::jthread> helpers;
        std::size_t part = 1;
        try {
            helpers.reserve(parts - 1);
            for (; part < parts; ++part)
                helpers.emplace_back(searchPart, part);
        } catch (const std::exception&) {
            // No thread to be had (a limit on processes, the memory): the
            // parts left are searched here, after the first.
        }
        searchPart(0);
        for (std::size_t rest = part; rest < parts; ++rest)
            searchPart(rest);
    }
    const auto earliest = std::find_if(found.begin(), found.end(), [](std::size_t at) { return at != npos; });
    return earliest == found.end() ? -1 : static_cast<int>(*earliest);
}

} // namespace store
