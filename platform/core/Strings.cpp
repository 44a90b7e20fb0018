#include "core/Strings.h"

#include "core/Exception.h"
#include "core/StringsObserver.h"

#include <algorithm>
#include <cstring>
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
// 2,442 pieces, few to find an item among and a small part to copy.
constexpr TStrings::StoreLimits defaultLimits = {std::size_t{16} << 10, std::size_t{1} << 20, maxBlocks, 4096};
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

// The index, in pieces of at most pieceEntries entries in a row. Lists copied
// from each other share the pieces until one of them changes a piece: only
// that piece is then copied (32 KiB), never the whole index, which at ten
// million items is 80 MB and took some 55 ms to copy. Finding an item's
// piece is a binary search of the pieces' first items.

class Index {
public:
    Index() = default;
    // A copy shares the pieces, so neither may append to the last one
    // without asking whether it is still shared.
    Index(const Index& other) : pieces_(other.pieces_), starts_(other.starts_) { other.tail_ = nullptr; }
    Index(Index&&) = default;
    Index& operator=(const Index&) = delete;
    Index& operator=(Index&&) = default;

    std::size_t size() const { return starts_.back(); }

    Entry operator[](std::size_t item) const
    {
        const auto [piece, at] = locate(item);
        return pieces_[piece]->entries[at];
    }

    // The entries piece by piece, for a pass over them all: a piece's
    // entries in order, from the item starts(piece) on.
    std::size_t pieceCount() const { return pieces_.size(); }
    const std::vector<Entry>& piece(std::size_t piece) const { return pieces_[piece]->entries; }
    std::size_t start(std::size_t piece) const { return starts_[piece]; }
    // The piece that holds item, which must be in the index.
    std::size_t pieceOf(std::size_t item) const { return locate(item).first; }

    // Makes the piece that holds item this index's own, with room for
    // extra more entries: what may fail for want of memory before a change
    // of that piece, so that the change itself cannot.
    void prepare(std::size_t item, std::size_t extra) { own(locate(item).first, extra); }

    // Makes room for one more entry at the end; push_back then cannot fail.
    // The split appends every item: most appends only test the room left
    // in the last piece, known to be this index's own.
    [[gnu::always_inline]] void prepareAppend()
    {
        if (tail_ == nullptr || tail_->size() >= tail_->capacity()) [[unlikely]]
            makeTail();
    }

    // After prepareAppend.
    [[gnu::always_inline]] void push_back(Entry entry)
    {
        tail_->push_back(entry);
        ++starts_.back();
    }

    // After prepare(item, 0).
    void set(std::size_t item, Entry entry)
    {
        const auto [piece, at] = locate(item);
        pieces_[piece]->entries[at] = entry;
    }

    // After prepare(item, 0). A piece left empty is dropped.
    void erase(std::size_t item)
    {
        const auto [piece, at] = locate(item);
        std::vector<Entry>& entries = pieces_[piece]->entries;
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(at));
        for (std::size_t next = piece + 1; next < starts_.size(); ++next)
            --starts_[next];
        if (entries.empty()) {
            if (&entries == tail_)
                tail_ = nullptr;
            pieces_.erase(pieces_.begin() + static_cast<std::ptrdiff_t>(piece));
            starts_.erase(starts_.begin() + static_cast<std::ptrdiff_t>(piece) + 1);
        }
    }

    // Makes what a move from from to to needs; move then cannot fail.
    void prepareMove(std::size_t from, std::size_t to)
    {
        prepare(from, 0);
        prepare(to, 1);
    }

    // Takes the entry at from out and puts it in at to, after prepareMove.
    void move(std::size_t from, std::size_t to)
    {
        const auto [fromPiece, fromAt] = locate(from);
        const auto [toPiece, toAt] = locate(to);
        if (fromPiece == toPiece) {
            // Neighbours cost a swap, however long the list is.
            const auto first = pieces_[fromPiece]->entries.begin();
            const auto a = static_cast<std::ptrdiff_t>(fromAt);
            const auto b = static_cast<std::ptrdiff_t>(toAt);
            if (a < b)
                std::rotate(first + a, first + a + 1, first + b + 1);
            else
                std::rotate(first + b, first + a, first + a + 1);
            return;
        }
        // Put in first, where the piece of to has its room, then taken out:
        // taken out first, the item at to would be another.
        const Entry entry = pieces_[fromPiece]->entries[fromAt];
        std::vector<Entry>& target = pieces_[toPiece]->entries;
        target.insert(target.begin() + static_cast<std::ptrdiff_t>(toAt + (from < to ? 1 : 0)), entry);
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
    struct Piece {
        std::vector<Entry> entries;
    };

    void makeTail()
    {
        tail_ = nullptr;
        if (pieces_.empty() || pieces_.back()->entries.size() >= storeLimits.pieceEntries) {
            starts_.reserve(starts_.size() + 1);
            auto piece = std::make_shared<Piece>();
            piece->entries.reserve(storeLimits.pieceEntries);
            pieces_.push_back(std::move(piece));
            starts_.push_back(starts_.back());
        } else {
            own(pieces_.size() - 1, 1);
        }
        tail_ = &pieces_.back()->entries;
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
        std::vector<Entry>& entries = shared->entries;
        if (shared.use_count() == 1) {
            if (entries.capacity() - entries.size() < extra)
                entries.reserve(entries.size() + extra);
            return;
        }
        auto copy = std::make_shared<Piece>();
        copy->entries.reserve(std::max(storeLimits.pieceEntries, entries.size() + extra));
        copy->entries.assign(entries.begin(), entries.end());
        shared = std::move(copy);
    }

    // A piece that a move made longer than the pieces' size is cut in two;
    // where memory runs out for that, it stays long, which costs only time.
    void splitIfLong(std::size_t piece) noexcept
    {
        std::vector<Entry>& entries = pieces_[piece]->entries;
        if (entries.size() <= storeLimits.pieceEntries)
            return;
        if (&entries == tail_)
            tail_ = nullptr;
        try {
            starts_.reserve(starts_.size() + 1);
            pieces_.reserve(pieces_.size() + 1);
            auto second = std::make_shared<Piece>();
            const std::size_t half = entries.size() / 2;
            second->entries.reserve(storeLimits.pieceEntries);
            second->entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(half), entries.end());
            entries.resize(half);
            pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(piece) + 1, std::move(second));
            starts_.insert(starts_.begin() + static_cast<std::ptrdiff_t>(piece) + 1, starts_[piece] + half);
        } catch (const std::bad_alloc&) {
        }
    }

    std::vector<std::shared_ptr<Piece>> pieces_;
    // The first item of each piece, then the number of items.
    std::vector<std::size_t> starts_{0};
    // The entries of the last piece while they are this index's alone,
    // with room for one more; otherwise nullptr.
    mutable std::vector<Entry>* tail_ = nullptr;
};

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
    bool ownsLastBlock = true;
    // The text last taken whole, whose pieces become items where they lie.
    std::string_view adopted;
    Entry adoptedBlock = 0;

    std::string_view text(Entry entry) const
    {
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

    // Copies text into the blocks and returns its entry. Existing blocks
    // never move, so text may lie in one of them.
    Entry place(std::string_view text)
    {
        if (text.empty())
            return 0;
        const auto piece = reinterpret_cast<std::uintptr_t>(text.data());
        const auto whole = reinterpret_cast<std::uintptr_t>(adopted.data());
        // The piece must start inside the taken text: a text that lies
        // behind it in memory is some other buffer, gone once Add returns.
        if (piece >= whole && piece - whole <= adopted.size() && piece - whole < maxOffset &&
            text.size() < longLength && text.size() <= adopted.size() - (piece - whole)) {
            // Counted as written here, so that the rest of the taken text
            // (separators, blanks) is never taken for garbage to compact.
            heldBytes += text.size();
            liveBytes += text.size();
            return adoptedBlock << (lengthBits + offsetBits) | static_cast<Entry>(piece - whole) << lengthBits |
                   static_cast<Entry>(text.size());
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
        const auto blockNumber = static_cast<Entry>(blocks.size() - 1);
        return blockNumber << (lengthBits + offsetBits) | static_cast<Entry>(offset) << lengthBits |
               static_cast<Entry>(std::min(text.size(), longLength));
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

    void forget(Entry entry) { liveBytes -= storedSize(text(entry).size()); }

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
        fresh.entries.reserve(entries.size());
        if (!adopted.empty()) {
            fresh.blocks.push_back(blocks[adoptedBlock]);
            fresh.adopted = adopted;
        }
        if (liveBytes > 0)
            fresh.roomFor(std::min(liveBytes, maxOffset));
        for (std::size_t piece = 0; piece < entries.pieceCount(); ++piece) {
            for (const Entry entry : entries.piece(piece)) {
                fresh.entries.prepareAppend();
                const std::size_t length = entry & lengthMask;
                if (length != 0 && !adopted.empty() && entry >> (lengthBits + offsetBits) == adoptedBlock) {
                    fresh.entries.push_back(entry & ((Entry{1} << (lengthBits + offsetBits)) - 1)); // block 0
                    fresh.heldBytes += length;
                    fresh.liveBytes += length;
                    continue;
                }
                fresh.entries.push_back(fresh.place(text(entry)));
            }
        }
        *this = std::move(fresh);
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
                   std::max<std::size_t>(limits.pieceEntries, 1)};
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
    MemoryGuarded("change an item", [&] {
        Store& store = own();
        const auto item = static_cast<std::size_t>(index);
        store.entries.prepare(item, 0);
        const Entry old = store.entries[item];
        store.entries.set(item, store.place(text));
        store.forget(old);
        store.compactIfWorthIt();
    });
    if (notifying())
        observer_->Changed(index);
}

int TStrings::Add(std::string_view text)
{
    // The split of the stored list comes through here once per item: the
    // observer is asleep in its batch, and the bytes fit the block reserved.
    // What may fail for want of memory comes before the observer hears of
    // the change, so that a view never waits for an insert that failed.
    return MemoryGuarded("add an item", [&] {
        Store& store = own();
        const int index = static_cast<int>(store.entries.size());
        store.entries.prepareAppend();
        const std::size_t blocks = store.blocks.size();
        const Entry entry = store.place(text);
        const bool notify = notifying();
        if (notify)
            observer_->BeforeInsert(index);
        store.entries.push_back(entry);
        if (store.blocks.size() != blocks)
            store.compactIfWorthIt();
        if (notify)
            observer_->AfterInsert();
        return index;
    });
}

std::string_view TStrings::Adopt(SharedText text)
{
    return MemoryGuarded("take the list text", [&] {
        Store& store = own();
        const std::size_t size = text.size();
        store.blocks.push_back(std::make_shared<Block>(std::move(text)));
        store.adopted = std::string_view(store.blocks.back()->bytes, size);
        store.adoptedBlock = static_cast<Entry>(store.blocks.size() - 1);
        return store.adopted;
    });
}

void TStrings::Reserve(int count)
{
    MemoryGuarded("make room for the items", [&] {
        Store& store = own();
        if (count > 0)
            store.entries.reserve(store.entries.size() + static_cast<std::size_t>(count));
        store.compactIfWorthIt();
    });
}

int TStrings::IndexOf(std::string_view text) const
{
    // Only entries of the same length are compared, and their length is in
    // the entry itself: the scan reads the index and touches the bytes of
    // hardly any item.
    const Store& store = *store_;
    const Entry wanted = std::min(text.size(), longLength);
    for (std::size_t piece = 0; piece < store.entries.pieceCount(); ++piece) {
        const std::vector<Entry>& entries = store.entries.piece(piece);
        for (std::size_t at = 0; at < entries.size(); ++at) {
            if ((entries[at] & lengthMask) != wanted)
                continue;
            if (store.text(entries[at]) == text)
                return static_cast<int>(store.entries.start(piece) + at);
        }
    }
    return -1;
}

std::size_t TStrings::JoinedLength() const
{
    const Store& store = *store_;
    if (store.entries.size() == 0)
        return 0;
    std::size_t length = store.entries.size() - 1;
    for (std::size_t piece = 0; piece < store.entries.pieceCount(); ++piece) {
        for (const Entry entry : store.entries.piece(piece))
            length += (entry & lengthMask) < longLength ? (entry & lengthMask) : store.text(entry).size();
    }
    return length;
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
        const std::vector<Entry>& entries = store.entries.piece(piece);
        for (std::size_t at = item - store.entries.start(piece); at < entries.size(); ++at, ++item) {
            const std::string_view text = store.text(entries[at]);
            const std::size_t unit = text.size() + (item > 0 ? 1 : 0);
            if (room - copied < unit) {
                cursor.done = room - copied;
                copyUnit(item, text, 0, cursor.done);
                cursor.item = static_cast<int>(item);
                return copied;
            }
            if (item > 0)
                out[copied++] = separator;
            copyBytes(out + copied, text.data(), text.size());
            copied += text.size();
        }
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
        owned.entries.prepare(item, 0);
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
