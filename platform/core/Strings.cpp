#include "core/Strings.h"

#include "core/Exception.h"
#include "core/StringsObserver.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>

namespace {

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
// search takes a thread for each mebi-item, up to 8 (see IndexOf).
constexpr TStrings::StoreLimits defaultLimits = {std::size_t{16} << 10, std::size_t{1} << 20, maxBlocks, 4096,
                                                 std::size_t{1} << 20};
constexpr std::size_t maxSearchParts = 8;
constexpr std::size_t npos = static_cast<std::size_t>(-1);
TStrings::StoreLimits storeLimits = defaultLimits;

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

// The ends of the pieces of a text taken whole: one bit for each of its
// bytes, set at the last byte of each piece that is an item. Pieces are
// marked only in order and apart (each after the end of the one before),
// so that the first mark at or after a piece's first byte is its last.
// Marks once set never change, and the next one goes after the last one
// set by any list: lists copied from each other share one Ends, and each
// may go on marking the text's pieces.
class Ends {
    static_assert(std::endian::native == std::endian::little, "the marks are read 64 at a time");

public:
    // Room for the marks of size bytes, and 8 more bytes so that a read of
    // 64 marks from any byte stays inside.
    explicit Ends(std::size_t size) : marks_(std::make_unique<unsigned char[]>(size / 8 + 9)) {}

    // Whether a piece starting at offset may be marked.
    bool canMark(std::size_t offset) const { return offset >= next_; }

    // Marks the piece [offset, offset + length), length > 0, after canMark.
    void mark(std::size_t offset, std::size_t length)
    {
        const std::size_t last = offset + length - 1;
        marks_[last / 8] = static_cast<unsigned char>(marks_[last / 8] | 1u << (last % 8));
        next_ = offset + length;
    }

    // The marks, for a pass over many items that holds them in a local
    // (a write through a char pointer would make the compiler read them
    // from this object again for every item).
    const unsigned char* marks() const { return marks_.get(); }

    // The length of the marked piece that starts at offset.
    std::size_t length(std::size_t offset) const { return length(marks_.get(), offset); }

    static std::size_t length(const unsigned char* marks, std::size_t offset)
    {
        if (const std::uint64_t marked = window(marks, offset); marked != 0) [[likely]]
            return static_cast<std::size_t>(std::countr_zero(marked)) + 1;
        for (std::size_t byte = offset / 8 + 8;; byte += 8) {
            if (const std::uint64_t next = read(marks, byte); next != 0)
                return byte * 8 + static_cast<std::size_t>(std::countr_zero(next)) + 1 - offset;
        }
    }

    // The marks from offset on, at least 57 of them, in one read: a piece
    // of length up to 57 has its first mark at bit length - 1.
    static std::uint64_t window(const unsigned char* marks, std::size_t offset)
    {
        return read(marks, offset / 8) >> (offset % 8);
    }

private:
    static std::uint64_t read(const unsigned char* marks, std::size_t byte)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, marks + byte, sizeof word);
        return word;
    }

    std::unique_ptr<unsigned char[]> marks_;
    std::size_t next_ = 0;
};

// A piece of the index: up to pieceEntries entries in a row, all narrow or
// all wide.
class Piece {
public:
    std::size_t size() const { return wide_ ? wideEntries_.size() : narrowEntries_.size(); }
    std::size_t capacity() const { return wide_ ? wideEntries_.capacity() : narrowEntries_.capacity(); }
    Entry operator[](std::size_t at) const { return wide_ ? wideEntries_[at] : fromNarrow(narrowEntries_[at]); }

    // Calls work with the entries as they are held, narrow or wide.
    template <class Work>
    decltype(auto) visit(Work&& work) const
    {
        return wide_ ? work(wideEntries_) : work(narrowEntries_);
    }
    template <class Work>
    decltype(auto) visit(Work&& work)
    {
        return wide_ ? work(wideEntries_) : work(narrowEntries_);
    }

    // Whether entry can be put in without making the piece wide.
    bool holds(Entry entry) const { return wide_ || fitsNarrow(entry); }

    // The entries of a narrow piece, nullptr for a wide one.
    std::vector<std::uint32_t>* narrowEntries() { return wide_ ? nullptr : &narrowEntries_; }

    // Makes room for extra more entries, and makes the piece wide where
    // entry needs it: what may fail for want of memory before a change.
    void prepare(std::size_t extra, Entry entry)
    {
        const std::size_t room = std::max(storeLimits.pieceEntries, size() + extra);
        if (!holds(entry)) {
            std::vector<Entry> wide;
            wide.reserve(room);
            for (const std::uint32_t narrow : narrowEntries_)
                wide.push_back(fromNarrow(narrow));
            wideEntries_ = std::move(wide);
            narrowEntries_ = {};
            wide_ = true;
            return;
        }
        visit([&](auto& entries) {
            if (entries.capacity() - entries.size() < extra)
                entries.reserve(room);
        });
    }

    // After prepare(0, entry).
    void set(std::size_t at, Entry entry)
    {
        if (wide_)
            wideEntries_[at] = entry;
        else
            narrowEntries_[at] = toNarrow(entry);
    }

    // After prepare(1, entry).
    void insert(std::size_t at, Entry entry)
    {
        if (wide_)
            wideEntries_.insert(wideEntries_.begin() + static_cast<std::ptrdiff_t>(at), entry);
        else
            narrowEntries_.insert(narrowEntries_.begin() + static_cast<std::ptrdiff_t>(at), toNarrow(entry));
    }

    // After prepare(1, entry).
    [[gnu::always_inline]] void push_back(Entry entry)
    {
        if (wide_)
            wideEntries_.push_back(entry);
        else
            narrowEntries_.push_back(toNarrow(entry));
    }

    // Moves the entries from at on into a new piece of the same form,
    // which it returns.
    std::shared_ptr<Piece> splitOff(std::size_t at)
    {
        auto second = std::make_shared<Piece>();
        second->wide_ = wide_;
        visit([&](auto& entries) {
            auto& into = second->entriesLike(entries);
            into.reserve(storeLimits.pieceEntries);
            into.assign(entries.begin() + static_cast<std::ptrdiff_t>(at), entries.end());
            entries.resize(at);
        });
        return second;
    }

    Piece() = default;

    // A copy with room for extra more entries.
    Piece(const Piece& other, std::size_t extra) : wide_(other.wide_)
    {
        other.visit([&](const auto& entries) {
            auto& into = entriesLike(entries);
            into.reserve(std::max(storeLimits.pieceEntries, entries.size() + extra));
            into.assign(entries.begin(), entries.end());
        });
    }

private:
    // This piece's entries of the same form as entries.
    std::vector<Entry>& entriesLike(const std::vector<Entry>&) { return wideEntries_; }
    std::vector<std::uint32_t>& entriesLike(const std::vector<std::uint32_t>&) { return narrowEntries_; }

    bool wide_ = false;
    std::vector<std::uint32_t> narrowEntries_;
    std::vector<Entry> wideEntries_;
};

// The index, in pieces of at most pieceEntries entries in a row. Lists
// copied from each other share the pieces until one of them changes a
// piece: only that piece is then copied (16 or 32 KiB), never the whole
// index, which at ten million items took some 55 ms to copy. Finding an
// item's piece is a binary search of the pieces' first items.
class Index {
public:
    Index() = default;
    // A copy shares the pieces, so neither may append to the last one
    // without asking whether it is still shared.
    Index(const Index& other) : pieces_(other.pieces_), starts_(other.starts_) { other.tail_ = nullptr; }
    Index(Index&& other) noexcept
        : pieces_(std::move(other.pieces_)), starts_(std::move(other.starts_)), tail_(std::exchange(other.tail_, nullptr))
    {
    }
    Index& operator=(const Index&) = delete;
    Index& operator=(Index&& other) noexcept
    {
        pieces_ = std::move(other.pieces_);
        starts_ = std::move(other.starts_);
        tail_ = std::exchange(other.tail_, nullptr);
        return *this;
    }

    std::size_t size() const { return starts_.back(); }

    Entry operator[](std::size_t item) const
    {
        const auto [piece, at] = locate(item);
        return (*pieces_[piece])[at];
    }

    // The entries piece by piece, for a pass over them all: a piece's
    // entries in order, from the item start(piece) on.
    std::size_t pieceCount() const { return pieces_.size(); }
    const Piece& piece(std::size_t piece) const { return *pieces_[piece]; }
    std::size_t start(std::size_t piece) const { return starts_[piece]; }
    // The piece that holds item, which must be in the index.
    std::size_t pieceOf(std::size_t item) const { return locate(item).first; }

    // Makes the piece that holds item this index's own, with room for
    // extra more entries, and able to hold entry: what may fail for want
    // of memory before a change of that piece, so that the change itself
    // cannot.
    void prepare(std::size_t item, std::size_t extra, Entry entry)
    {
        const std::size_t piece = locate(item).first;
        own(piece, extra);
        pieces_[piece]->prepare(extra, entry);
    }

    // Makes room for entry at the end; push_back then cannot fail. The
    // split appends every item: most appends only test the room left in
    // the last piece, known to be this index's own.
    [[gnu::always_inline]] void prepareAppend(Entry entry)
    {
        if (tail_ == nullptr || tail_->size() >= tail_->capacity() || !tail_->holds(entry)) [[unlikely]]
            makeTail(entry);
    }

    // After prepareAppend(entry).
    [[gnu::always_inline]] void push_back(Entry entry)
    {
        tail_->push_back(entry);
        ++starts_.back();
    }

    // The last piece's entries when it is narrow, this index's own and with
    // room for one more at least, for a run of narrow entries appended to
    // it directly and then counted by appended; nullptr when it is wide.
    std::vector<std::uint32_t>* narrowTail()
    {
        prepareAppend(narrowTag);
        return tail_->narrowEntries();
    }
    void appended(std::size_t count) { starts_.back() += count; }

    // After prepare(item, 0, entry).
    void set(std::size_t item, Entry entry)
    {
        const auto [piece, at] = locate(item);
        pieces_[piece]->set(at, entry);
    }

    // After prepare(item, 0, 0). A piece left empty is dropped.
    void erase(std::size_t item)
    {
        const auto [piece, found] = locate(item);
        const std::size_t at = found;
        Piece& entries = *pieces_[piece];
        entries.visit([at](auto& held) { held.erase(held.begin() + static_cast<std::ptrdiff_t>(at)); });
        for (std::size_t next = piece + 1; next < starts_.size(); ++next)
            --starts_[next];
        if (entries.size() == 0) {
            if (&entries == tail_)
                tail_ = nullptr;
            pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(piece));
            starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(piece) + 1);
        }
    }

    // Makes what a move from from to to needs; move then cannot fail.
    void prepareMove(std::size_t from, std::size_t to)
    {
        prepare(from, 0, 0);
        prepare(to, 1, (*this)[from]);
    }

    // Takes the entry at from out and puts it in at to, after prepareMove.
    void move(std::size_t from, std::size_t to)
    {
        const auto [fromPiece, fromAt] = locate(from);
        const auto [toPiece, toAt] = locate(to);
        if (fromPiece == toPiece) {
            // Neighbours cost a swap, however long the list is.
            const auto a = static_cast<std::ptrdiff_t>(fromAt);
            const auto b = static_cast<std::ptrdiff_t>(toAt);
            pieces_[fromPiece]->visit([a, b](auto& held) {
                const auto first = held.begin();
                if (a < b)
                    std::rotate(first + a, first + a + 1, first + b + 1);
                else
                    std::rotate(first + b, first + a, first + a + 1);
            });
            return;
        }
        // Put in first, where the piece of to has its room, then taken out:
        // taken out first, the item at to would be another.
        pieces_[toPiece]->insert(toAt + (from < to ? 1 : 0), (*pieces_[fromPiece])[fromAt]);
        for (std::size_t next = toPiece + 1; next < starts_.size(); ++next)
            ++starts_[next];
        erase(from < to ? from : from + 1);
        splitIfLong(pieceOf(to));
    }

    // Makes room for the pieces of count more entries.
    void reserve(std::size_t count)
    {
        const std::size_t pieces = count / storeLimits.pieceEntries + 1;
        pieces_.reserve(pieces_.size() + pieces);
        starts_.reserve(starts_.size() + pieces);
    }

private:
    void makeTail(Entry entry)
    {
        tail_ = nullptr;
        if (pieces_.empty() || pieces_.back()->size() >= storeLimits.pieceEntries) {
            starts_.reserve(starts_.size() + 1);
            auto piece = std::make_shared<Piece>();
            piece->prepare(1, entry);
            pieces_.push_back(std::move(piece));
            starts_.push_back(starts_.back());
        } else {
            own(pieces_.size() - 1, 1);
            pieces_.back()->prepare(1, entry);
        }
        tail_ = pieces_.back().get();
    }

    std::pair<std::size_t, std::size_t> locate(std::size_t item) const
    {
        // The last piece whose first item is at most item; pieces left
        // empty for a moment have the same first item as the next one.
        const auto next = std::upper_bound(starts_.begin() + 1, starts_.end() - 1, item);
        const auto piece = static_cast<std::size_t>(next - starts_.begin()) - 1;
        return {piece, item - starts_[piece]};
    }

    void own(std::size_t piece, std::size_t extra)
    {
        std::shared_ptr<Piece>& shared = pieces_[piece];
        if (shared.use_count() > 1)
            shared = std::make_shared<Piece>(*shared, extra);
    }

    // A piece that a move made longer than the pieces' size is cut in two;
    // where memory runs out for that, it stays long, which costs only time.
    void splitIfLong(std::size_t piece) noexcept
    {
        Piece& entries = *pieces_[piece];
        if (entries.size() <= storeLimits.pieceEntries)
            return;
        if (&entries == tail_)
            tail_ = nullptr;
        try {
            starts_.reserve(starts_.size() + 1);
            pieces_.reserve(pieces_.size() + 1);
            const std::size_t half = entries.size() / 2;
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(piece) + 1, entries.splitOff(half));
            starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(piece) + 1, starts_[piece] + half);
        } catch (const std::bad_alloc&) {
        }
    }

    std::vector<std::shared_ptr<Piece>> pieces_;
    // The first item of each piece, then the number of items.
    std::vector<std::size_t> starts_{0};
    // The last piece while it is this index's alone and has room for one
    // more entry; otherwise nullptr.
    mutable Piece* tail_ = nullptr;
};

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

// A new index of index's entries in order, each through map, which is
// given an entry in its wide form and returns the one to hold instead.
template <class Map>
Index rebuilt(const Index& index, const Map& map)
{
    Index fresh;
    fresh.reserve(index.size());
    for (std::size_t piece = 0; piece < index.pieceCount(); ++piece) {
        index.piece(piece).visit([&](const auto& held) {
            for (const auto value : held) {
                const Entry entry = map(fromEither(value));
                fresh.prepareAppend(entry);
                fresh.push_back(entry);
            }
        });
    }
    return fresh;
}

} // namespace

struct TStrings::Block {
    // The bytes are left uninitialised: the pages of a large block cost
    // memory only once an item is written into them.
    explicit Block(std::size_t size) : owned(new char[size]), bytes(owned.get()), capacity(size) {}
    // A text taken whole, already full.
    explicit Block(SharedText&& text)
        : adopted(std::move(text)), bytes(adopted.View().data()), capacity(adopted.size()), used(adopted.size())
    {
    }

    std::unique_ptr<char[]> owned;
    SharedText adopted;
    const char* bytes;
    std::size_t capacity;
    std::size_t used = 0;
};

// The index and the blocks it points into. Blocks are shared between the
// stores of lists that were copied from each other; bytes once written are
// never changed, and only a store that owns its last block appends to it.
struct TStrings::Store {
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

TStrings::StoreLimits TStrings::DefaultStoreLimits()
{
    return defaultLimits;
}

void TStrings::SetStoreLimits(const StoreLimits& limits)
{
    // Four blocks at least: a compaction leaves the taken text and one
    // block to write into, and there must be room for more after it.
    storeLimits = {std::clamp<std::size_t>(limits.minBlock, 1, maxOffset), limits.minGarbage,
                   std::clamp<std::size_t>(limits.maxBlocks, 4, maxBlocks),
                   std::max<std::size_t>(limits.pieceEntries, 1), std::max<std::size_t>(limits.searchPartEntries, 1)};
}

TStrings::TStrings() : store_(std::make_shared<Store>()) {}
TStrings::~TStrings() = default;

void TStrings::unshare()
{
    // The other list may go on appending to the last block; this one
    // starts a block of its own.
    auto copy = std::make_shared<Store>(*store_);
    copy->ownsLastBlock = false;
    store_ = std::move(copy);
}

int TStrings::Count() const
{
    return static_cast<int>(store_->entries.size());
}

std::string_view TStrings::Strings(int index) const
{
    checkIndex(index);
    return store_->text(store_->entries[static_cast<std::size_t>(index)]);
}

void TStrings::SetStrings(int index, std::string_view text)
{
    checkIndex(index);
    if (notifying())
        observer_->BeforeChange(index);
    MemoryGuarded("change an item", [&] {
        Store& store = own();
        const auto item = static_cast<std::size_t>(index);
        const Entry entry = store.place(text);
        store.prepareFor(entry, [&] { store.entries.prepare(item, 0, entry); });
        const Entry old = store.entries[item];
        store.entries.set(item, entry);
        store.forget(old);
        store.compactIfWorthIt();
    });
    if (notifying())
        observer_->Changed(index);
}

int TStrings::Add(std::string_view text)
{
    // What may fail for want of memory comes before the observer hears of
    // the change, so that a view never waits for an insert that failed.
    return MemoryGuarded("add an item", [&] {
        Store& store = own();
        const int index = static_cast<int>(store.entries.size());
        const bool notify = notifying();
        store.append(text, [&] {
            if (notify)
                observer_->BeforeInsert(index);
        });
        if (notify)
            observer_->AfterInsert();
        return index;
    });
}

void TStrings::AddStrings(std::span<const std::string_view> texts)
{
    MemoryGuarded("add the items", [&] {
        const TStringsUpdate batch(*this);
        Store& store = own();
        while (!texts.empty()) {
            texts = texts.subspan(store.appendPieces(texts));
            if (texts.empty())
                return;
            store.append(texts.front(), [] {});
            texts = texts.subspan(1);
        }
    });
}

void TStrings::InsertStrings(int index, std::span<const std::string_view> texts)
{
    if (index < 0 || index > Count())
        outOfBounds(index);
    const TStringsUpdate batch(*this);
    const int end = Count();
    int moved = 0;
    try {
        AddStrings(texts);
        // A move fails, if at all, before it changes anything.
        for (; index < end && end + moved < Count(); ++moved)
            Move(end + moved, index + moved);
    } catch (...) {
        // What went in goes out again: those not yet moved from the end,
        // then those moved into their place. A delete needs memory only for
        // a piece of the index that a copy still shares.
        for (int i = Count() - 1; i >= end + moved; --i)
            Delete(i);
        for (int i = moved - 1; i >= 0; --i)
            Delete(index + i);
        throw;
    }
}

void TStrings::DeleteRange(int index, int count)
{
    if (count <= 0)
        return;
    checkIndex(index);
    checkIndex(index + count - 1);
    const TStringsUpdate batch(*this);
    for (int i = index + count - 1; i >= index; --i)
        Delete(i);
}

std::string_view TStrings::Adopt(SharedText text)
{
    return MemoryGuarded("take the list text", [&] {
        Store& store = own();
        store.adopt(std::move(text));
        return store.adopted;
    });
}

void TStrings::Reserve(int count)
{
    MemoryGuarded("make room for the items", [&] {
        Store& store = own();
        if (count > 0) {
            // The index takes its pieces one at a time as the items come. A
            // list too long for the memory left must fail here, at once, not
            // once its pieces have taken all of it and left none for the
            // rest of the program (the error box, the other threads): the
            // room its entries take at the least is asked for as one block
            // and given back. operator new itself, since a new-expression's
            // allocation may be left out when nothing uses it.
            ::operator delete(::operator new(static_cast<std::size_t>(count) * sizeof(std::uint32_t)));
            store.entries.reserve(static_cast<std::size_t>(count));
        }
        store.compactIfWorthIt();
    });
}

int TStrings::IndexOf(std::string_view text) const
{
    // Only items of the same length are compared: a wide entry holds its
    // length, and a narrow one has it in one read of its text's marks. The
    // scan reads the index and the marks, and touches the bytes of hardly
    // any item.
    const Store& store = *store_;
    const Entry wanted = std::min(text.size(), longLength);
    const bool markedInOneRead = text.size() > 0 && text.size() <= 57;
    // An item of text's length has its first mark at this bit of a window.
    const std::uint64_t windowMask = markedInOneRead ? (std::uint64_t{1} << text.size()) - 1 : 0;
    const std::uint64_t windowBit = markedInOneRead ? std::uint64_t{1} << (text.size() - 1) : 0;
    const char* const adopted = store.adopted.data();
    const unsigned char* const marks = store.ends != nullptr ? store.ends->marks() : nullptr;
    const auto find = [&](const auto& held, std::size_t from, std::size_t to) -> std::ptrdiff_t {
        for (std::size_t at = from; at < to; ++at) {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(held[at])>, std::uint32_t>) {
                const std::uint32_t narrow = held[at];
                if (narrow == emptyNarrow) {
                    if (text.empty())
                        return static_cast<std::ptrdiff_t>(at);
                    continue;
                }
                // The length, in one read of the marks for most texts, then
                // the first byte, then the rest.
                if (markedInOneRead) {
                    const std::uint64_t window = Ends::window(marks, narrow);
                    if ((window & windowMask) != windowBit)
                        continue;
                } else if (text.empty() || Ends::length(marks, narrow) != text.size()) {
                    continue;
                }
                if (adopted[narrow] == text.front() && std::memcmp(adopted + narrow, text.data(), text.size()) == 0)
                    return static_cast<std::ptrdiff_t>(at);
            } else {
                const Entry entry = held[at];
                if ((entry & lengthMask) != wanted && !isNarrow(entry))
                    continue;
                if (store.text(entry) == text)
                    return static_cast<std::ptrdiff_t>(at);
            }
        }
        return -1;
    };
    return firstInParts(store.entries, 0, store.entries.size(), find);
}

int TStrings::IndexOfLast(int from, int to, const std::function<bool(std::string_view)>& holds) const
{
    const Store& store = *store_;
    const int first = std::clamp(from, 0, Count());
    const int last = std::clamp(to, first, Count());
    const auto find = [&](const auto& held, std::size_t fromAt, std::size_t toAt) -> std::ptrdiff_t {
        for (std::size_t at = toAt; at > fromAt; --at) {
            if (holds(store.textOf(held[at - 1])))
                return static_cast<std::ptrdiff_t>(at - 1);
        }
        return -1;
    };
    return firstInParts<true>(store.entries, static_cast<std::size_t>(first), static_cast<std::size_t>(last), find);
}

int TStrings::IndexOfFirst(int from, int to, const std::function<bool(std::string_view)>& holds) const
{
    const Store& store = *store_;
    const int first = std::clamp(from, 0, Count());
    const int last = std::clamp(to, first, Count());
    const auto find = [&](const auto& held, std::size_t fromAt, std::size_t toAt) -> std::ptrdiff_t {
        for (std::size_t at = fromAt; at < toAt; ++at) {
            if (holds(store.textOf(held[at])))
                return static_cast<std::ptrdiff_t>(at);
        }
        return -1;
    };
    return firstInParts(store.entries, static_cast<std::size_t>(first), static_cast<std::size_t>(last), find);
}

std::size_t TStrings::JoinedLength() const
{
    const Store& store = *store_;
    return store.entries.size() == 0 ? 0 : store.entries.size() - 1 + store.itemBytes;
}

std::size_t TStrings::ReadJoined(char separator, JoinCursor& cursor, char* out, std::size_t room) const
{
    const Store& store = *store_;
    const std::size_t count = store.entries.size();
    auto item = static_cast<std::size_t>(cursor.item);
    if (item >= count)
        return 0;
    std::size_t copied = 0;
    // Copies bytes [from, from + n) of an item's unit: the separator before
    // it (none before the first), then its bytes.
    const auto copyUnit = [&](std::size_t index, std::string_view text, std::size_t from, std::size_t n) {
        if (n == 0)
            return;
        if (index > 0 && from == 0) {
            out[copied++] = separator;
            --n;
        } else if (index > 0) {
            --from;
        }
        copyBytes(out + copied, text.data() + from, n);
        copied += n;
    };
    std::size_t piece = store.entries.pieceOf(item);
    // The rest of an item that the last call cut short.
    if (cursor.done > 0) {
        const std::string_view text = store.text(store.entries.piece(piece)[item - store.entries.start(piece)]);
        const std::size_t unit = text.size() + (item > 0 ? 1 : 0);
        const std::size_t n = std::min(unit - cursor.done, room);
        copyUnit(item, text, cursor.done, n);
        cursor.done += n;
        if (cursor.done < unit)
            return copied;
        ++item;
        cursor.done = 0;
    }
    // Whole items while they fit, each copied in one go, piece by piece.
    for (; item < count; ++piece) {
        const bool full = store.entries.piece(piece).visit([&](const auto& held) {
            // Held in locals: the writes through out could change anything
            // else, as far as the compiler knows.
            const auto* const values = held.data();
            const std::size_t size = held.size();
            const char* const adopted = store.adopted.data();
            const std::size_t adoptedSize = store.adopted.size();
            const unsigned char* const marks = store.ends != nullptr ? store.ends->marks() : nullptr;
            for (std::size_t at = item - store.entries.start(piece); at < size; ++at, ++item) {
                std::string_view text;
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(values[at])>, std::uint32_t>) {
                    const std::uint32_t offset = values[at];
                    if (offset != emptyNarrow) {
                        const std::size_t length = Ends::length(marks, offset);
                        // A short piece, with the separator, in two moves of
                        // a fixed size and no branch on its length: the 16
                        // bytes from its start lie inside the taken text, and
                        // those past its end land where the next item goes,
                        // inside the room.
                        if (length <= overCopy && adoptedSize - offset >= overCopy && room - copied > overCopy) {
                            if (item > 0)
                                out[copied++] = separator;
                            std::memcpy(out + copied, adopted + offset, overCopy);
                            copied += length;
                            continue;
                        }
                        text = {adopted + offset, length};
                    }
                } else {
                    text = store.text(values[at]);
                }
                const std::size_t unit = text.size() + (item > 0 ? 1 : 0);
                if (room - copied < unit) {
                    cursor.done = room - copied;
                    copyUnit(item, text, 0, cursor.done);
                    return true;
                }
                if (item > 0)
                    out[copied++] = separator;
                copyBytes(out + copied, text.data(), text.size());
                copied += text.size();
            }
            return false;
        });
        if (full)
            break;
    }
    cursor.item = static_cast<int>(item);
    return copied;
}

String TStrings::Joined(char separator) const
{
    // Written through a pointer into a text of the final length: appends
    // would test the room and call the library for every item.
    String text = MemoryGuarded("join the list", [&] { return String(JoinedLength(), '\0'); });
    JoinCursor cursor;
    ReadJoined(separator, cursor, text.data(), text.size());
    return text;
}

void TStrings::Move(int from, int to)
{
    checkIndex(from);
    checkIndex(to);
    if (from == to)
        return;
    Store& store = MemoryGuarded("move an item", [&]() -> Store& {
        Store& owned = own();
        owned.entries.prepareMove(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
        return owned;
    });
    if (notifying())
        observer_->BeforeMove(from, to);
    store.entries.move(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
    if (notifying())
        observer_->AfterMove();
}

void TStrings::Delete(int index)
{
    checkIndex(index);
    const auto item = static_cast<std::size_t>(index);
    Store& store = MemoryGuarded("delete an item", [&]() -> Store& {
        Store& owned = own();
        owned.entries.prepare(item, 0, 0);
        return owned;
    });
    if (notifying())
        observer_->BeforeRemove(index);
    store.forget(store.entries[item]);
    store.entries.erase(item);
    if (notifying())
        observer_->AfterRemove();
    MemoryGuarded("delete an item", [&] { store.compactIfWorthIt(); });
}

void TStrings::Clear()
{
    auto empty = MemoryGuarded("clear the list", [] { return std::make_shared<Store>(); });
    if (notifying())
        observer_->BeforeReset();
    store_ = std::move(empty);
    if (notifying())
        observer_->AfterReset();
}

void TStrings::Assign(const TStrings& source)
{
    if (&source == this)
        return;
    if (notifying())
        observer_->BeforeReset();
    store_ = source.store_;
    if (notifying())
        observer_->AfterReset();
}

void TStrings::BeginUpdate()
{
    if (updateDepth_ == 0 && observer_ != nullptr)
        observer_->BeforeReset();
    ++updateDepth_;
}

void TStrings::EndUpdate()
{
    if (updateDepth_ == 0)
        return;
    --updateDepth_;
    if (updateDepth_ == 0 && observer_ != nullptr)
        observer_->AfterReset();
}

void TStrings::checkIndex(int index) const
{
    if (index < 0 || index >= Count())
        outOfBounds(index);
}

void TStrings::outOfBounds(int index)
{
    throw Exception("List index out of bounds (" + std::to_string(index) + ")");
}
