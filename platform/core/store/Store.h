#pragma once

#include "core/SharedText.h"
#include "core/Strings.h"
#include "core/store/Block.h"
#include "core/store/Ends.h"
#include "core/store/Entry.h"
#include "core/store/Index.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace store {

// The index and the blocks it points into. Blocks are shared between the
// stores of lists that were copied from each other; bytes once written are
// never changed, and only a store that owns its last block appends to it.
struct Store {
    std::vector<std::shared_ptr<Block>> blocks;
    Index entries;
    std::size_t heldBytes = 0; // written into the blocks by this store or before its copy
    std::size_t liveBytes = 0; // of them, what the entries point at
    std::size_t itemBytes = 0; // the items' lengths added up, for the join's length
    bool ownsLastBlock = true;
    // The text last taken whole, whose pieces become items where they lie,
    // and the ends of those of them that are narrow entries.
    std::string_view adopted;
    Entry adoptedBlock = 0;
    std::shared_ptr<Ends> ends;

    // A narrow entry's text, from its 32-bit form.
    std::string_view narrowText(std::uint32_t narrow) const
    {
        if (narrow == emptyNarrow)
            return {};
        return {adopted.data() + narrow, ends->length(narrow)};
    }

    // An entry's text, in either form; a narrow one's without the round
    // trip through its wide form, for the searches' loops.
    std::string_view textOf(std::uint32_t narrow) const { return narrowText(narrow); }
    std::string_view textOf(Entry entry) const { return text(entry); }

    std::string_view text(Entry entry) const
    {
        if (isNarrow(entry))
            return narrowText(narrowOffset(entry));
        const std::size_t length = entry & lengthMask;
        if (length == 0)
            return {};
        const char* bytes = blocks[entry >> (lengthBits + offsetBits)]->bytes + ((entry >> lengthBits) & offsetMask);
        if (length < longLength)
            return {bytes, length};
        std::uint64_t realLength = 0;
        std::memcpy(&realLength, bytes, prefixSize);
        return {bytes + prefixSize, static_cast<std::size_t>(realLength)};
    }

    // The offset in the taken text of text, not empty, where it is a piece
    // of that text that an entry can point at; npos otherwise. The piece
    // must lie inside the taken text: a text that lies behind it in memory
    // is some other buffer, gone once Add returns, and one in front of it
    // wraps round to a large offset.
    [[gnu::always_inline]] std::size_t pieceOffset(std::string_view text) const
    {
        const std::size_t offset =
            reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(adopted.data());
        if (offset >= adopted.size() || text.size() > adopted.size() - offset || offset >= maxOffset ||
            text.size() >= longLength)
            return npos;
        return offset;
    }

    // Counts the bytes of pieces of the taken text made items as written
    // here, so that the rest of that text (separators, blanks) is never
    // taken for garbage to compact.
    void countPieces(std::size_t bytes)
    {
        heldBytes += bytes;
        liveBytes += bytes;
        itemBytes += bytes;
    }

    // Copies text into the blocks and returns its entry. Existing blocks
    // never move, so text may lie in one of them.
    Entry place(std::string_view text)
    {
        if (text.empty())
            return 0;
        if (const std::size_t offset = pieceOffset(text); offset != npos) {
            countPieces(text.size());
            if (ends != nullptr && ends->canMark(offset) && offset < emptyNarrow) [[likely]] {
                ends->mark(offset, text.size());
                return narrowTag | static_cast<Entry>(offset) << lengthBits;
            }
            return wideEntry(adoptedBlock, offset, text.size());
        }
        const std::size_t size = storedSize(text.size());
        Block& block = roomFor(size);
        const std::size_t offset = block.used;
        char* out = block.owned.get() + offset;
        if (text.size() >= longLength) {
            const auto realLength = static_cast<std::uint64_t>(text.size());
            std::memcpy(out, &realLength, prefixSize);
            out += prefixSize;
        }
        copyBytes(out, text.data(), text.size());
        block.used += size;
        heldBytes += size;
        liveBytes += size;
        itemBytes += text.size();
        const auto blockNumber = static_cast<Entry>(blocks.size() - 1);
        return wideEntry(blockNumber, offset, std::min(text.size(), longLength));
    }

    // Appends text as the last item. The work that may fail for want of
    // memory comes first; then before runs, then the entry goes in.
    template <class Before>
    [[gnu::always_inline]] void append(std::string_view text, Before&& before)
    {
        const std::size_t blockCount = blocks.size();
        const Entry entry = place(text);
        prepareFor(entry, [&] { entries.prepareAppend(entry); });
        before();
        entries.push_back(entry);
        if (blocks.size() != blockCount)
            compactIfWorthIt();
    }

    // Appends texts from the first on for as long as each is the next
    // piece of the taken text, or empty, and the last piece of the index
    // is narrow and has room; returns how many it appended. The split of a
    // long list text comes through here: a few steps an item, none of
    // them a call.
    std::size_t appendPieces(std::span<const std::string_view> texts)
    {
        if (ends == nullptr)
            return 0;
        std::vector<std::uint32_t>* const tail = entries.narrowTail();
        if (tail == nullptr)
            return 0;
        Ends& marks = *ends;
        const std::size_t room = std::min(texts.size(), tail->capacity() - tail->size());
        std::size_t done = 0;
        std::size_t bytes = 0;
        for (; done < room; ++done) {
            const std::string_view text = texts[done];
            if (text.empty()) {
                tail->push_back(emptyNarrow);
                continue;
            }
            // npos lies past every offset a narrow entry holds.
            const std::size_t offset = pieceOffset(text);
            if (offset >= emptyNarrow || !marks.canMark(offset))
                break;
            marks.mark(offset, text.size());
            tail->push_back(static_cast<std::uint32_t>(offset));
            bytes += text.size();
        }
        entries.appended(done);
        countPieces(bytes);
        return done;
    }

    // The last block, with size bytes free at an offset an entry can hold.
    [[gnu::always_inline]] Block& roomFor(std::size_t size)
    {
        if (ownsLastBlock && !blocks.empty()) {
            Block& last = *blocks.back();
            if (last.capacity - last.used >= size && last.used < maxOffset) [[likely]]
                return last;
        }
        return newBlock(size);
    }

    Block& newBlock(std::size_t size)
    {
        // A block bigger than an offset reaches holds one item only.
        const std::size_t grown = std::clamp(heldBytes / 4, storeLimits.minBlock, maxOffset);
        blocks.push_back(std::make_shared<Block>(std::max(size, grown)));
        ownsLastBlock = true;
        return *blocks.back();
    }

    void forget(Entry entry)
    {
        const std::size_t length = text(entry).size();
        liveBytes -= storedSize(length);
        itemBytes -= length;
    }

    // Runs prepare, which makes room in the index for entry, just placed;
    // where it fails, entry's bytes are forgotten before the failure passes
    // on.
    template <class Prepare>
    [[gnu::always_inline]] void prepareFor(Entry entry, Prepare&& prepare)
    {
        try {
            prepare();
        } catch (...) {
            forget(entry);
            throw;
        }
    }

    // Takes text whole, as Adopt does. The narrow entries of the text taken
    // before are made wide first, which only a list that was not cleared
    // since needs.
    void adopt(SharedText&& text)
    {
        if (ends != nullptr && entries.size() > 0)
            widenNarrowEntries();
        const std::size_t size = text.size();
        auto block = std::make_shared<Block>(std::move(text));
        auto marks = size > 0 ? std::make_shared<Ends>(size) : nullptr;
        blocks.push_back(std::move(block));
        adopted = std::string_view(blocks.back()->bytes, size);
        adoptedBlock = static_cast<Entry>(blocks.size() - 1);
        ends = std::move(marks);
        // Texts taken one after the other without a Clear must not use up
        // the block numbers.
        compactIfWorthIt();
    }

    void widenNarrowEntries()
    {
        entries = rebuilt(entries, [&](Entry entry) {
            return isNarrow(entry) ? wideEntry(adoptedBlock, narrowOffset(entry), text(entry).size()) : entry;
        });
    }

    // Writes the live items into fresh blocks once the dead bytes outweigh
    // them, or once the block numbers run out; each byte written pays for
    // at most one later copy of a live byte.
    void compactIfWorthIt()
    {
        // Pieces of a taken text added twice are live twice.
        const std::size_t garbage = heldBytes > liveBytes ? heldBytes - liveBytes : 0;
        if (blocks.size() < storeLimits.maxBlocks - 1 && (garbage < storeLimits.minGarbage || garbage < liveBytes))
            [[likely]]
            return;
        try {
            compact();
        } catch (const std::bad_alloc&) {
            // The dead bytes wait for a later compaction; only once the
            // block numbers run out is there no going on without one.
            if (blocks.size() >= storeLimits.maxBlocks - 1)
                throw;
        }
    }

    // The taken text stays, and its pieces where they lie: a split may
    // still hold a view of it.
    void compact()
    {
        Store fresh;
        if (!adopted.empty()) {
            fresh.blocks.push_back(blocks[adoptedBlock]);
            fresh.adopted = adopted;
            fresh.ends = ends;
        }
        if (liveBytes > 0)
            fresh.roomFor(std::min(liveBytes, maxOffset));
        fresh.entries = rebuilt(entries, [&](Entry entry) { return keptEntry(entry, fresh); });
        *this = std::move(fresh);
    }

    // The entry in fresh of an item that compaction keeps: the taken text's
    // pieces where they lie, the other items copied.
    Entry keptEntry(Entry entry, Store& fresh) const
    {
        if (entry == 0)
            return 0;
        if (isNarrow(entry)) {
            fresh.countPieces(text(entry).size());
            return entry;
        }
        if (!adopted.empty() && entry >> (lengthBits + offsetBits) == adoptedBlock) {
            fresh.countPieces(entry & lengthMask);
            return entry & ((Entry{1} << (lengthBits + offsetBits)) - 1); // block 0
        }
        return fresh.place(text(entry));
    }
};

} // namespace store

// The list's store, by the name the list gives it.
struct TStrings::Store : store::Store {};
