#pragma once

#include "core/SharedText.h"
#include "core/Text.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

class StringsObserver;

// An ordered list of texts, index 0 first. It owns its items; views show
// them through a StringsObserver. Indexes are signed 32-bit values. An
// index outside 0..Count()-1 is a programming error and throws Exception.
//
// The items' bytes lie in a few large blocks and the list is an index of
// one entry per item: 32 bits for a piece of a text taken whole (its
// offset; its end is marked beside the text, a bit a byte), 64 for any
// other item (block, offset, length). Ten million items are ten million
// entries and no heap object each: a move shifts entries,
// a delete erases one, a change of text appends the new bytes and repoints
// its entry. Bytes no entry points at any more are compacted away once they
// outweigh the live ones, so that cost is paid rarely. The index lies in
// pieces of a few thousand entries. Copies made by Assign share the pieces
// and the blocks; a change copies only the one piece it touches, never the
// bytes.
class TStrings {
public:
    TStrings();
    ~TStrings();
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;

    // Returns the number of items.
    int Count() const;

    // Returns the bytes of the item at index, NUL and high bytes included.
    // The view stays valid until the list next changes.
    std::string_view Strings(int index) const;

    // Replaces the text of the item at index; the other items stay. text
    // may be a view of an item of this list.
    void SetStrings(int index, std::string_view text);

    // Appends text as the last item, equal or empty texts included, and
    // returns its index. text may be a view of an item of this list.
    int Add(std::string_view text);

    // Appends texts as the last items, in order, as one change for the
    // observer; texts may be views of items of this list. A failure for
    // want of memory leaves the texts before the one that failed appended. Pieces of a text taken by Adopt cost a few
    // steps each here, against a call of Add each.
    void AddStrings(std::span<const std::string_view> texts);

    // Puts texts in at index (0 to Count()), in order, the items from index
    // on moving down behind them, as one change for the observer, a reset.
    // A failure for want of memory leaves the list as it was. texts may be
    // views of items of this list. Costs AddStrings and, short of the end,
    // a move of each text into its place.
    void InsertStrings(int index, std::span<const std::string_view> texts);

    // Removes the count items from index on, as one change for the
    // observer, a reset; the last of them first, so that the items taken
    // from the end of the list cost only their own entries.
    void DeleteRange(int index, int count);

    // Shares text whole and returns a view of it: pieces of that view that
    // the next Adds and AddStrings are given become items where they lie,
    // their bytes not copied, so that a split copies nothing and the list
    // holds no second copy of a text that its caller keeps too. Changes no
    // item. The text is held until Clear, Assign or the next Adopt,
    // whatever is deleted.
    std::string_view Adopt(SharedText text);

    // Makes room in the index for count more items, so that a long run of
    // Adds allocates nothing per item. Changes no item.
    void Reserve(int count);

    // Returns the index of the first item equal to text, byte for byte,
    // or -1 when there is none. A long list is searched by a few threads
    // side by side, each reading the list only.
    int IndexOf(std::string_view text) const;

    // Returns the index of the first item from from to to - 1 (each
    // clamped to the list) that holds is true of, or -1 when there is none.
    // A long stretch is searched as IndexOf does: holds is called from a
    // few threads at once, and must only read.
    int IndexOfFirst(int from, int to, const std::function<bool(std::string_view)>& holds) const;

    // The same from the other end: the index of the last item from from
    // to to - 1 that holds is true of, or -1.
    int IndexOfLast(int from, int to, const std::function<bool(std::string_view)>& holds) const;

    // Returns the items in order with separator between each two, copied
    // into one buffer of the exact length; no items give the empty text.
    String Joined(char separator) const;

    // Where a join made piece by piece stands: the next item, and how many
    // bytes of it, counted with the separator before it, are copied.
    struct JoinCursor {
        int item = 0;
        std::size_t done = 0;
    };

    // Returns the length of the joined text, without making it.
    std::size_t JoinedLength() const;

    // Copies the next bytes of the joined text, at most room of them, into
    // out, from where cursor stands, and moves it on; returns how many it
    // copied, 0 once all are. The rest of the room may be written over.
    // The list must not change between the calls of one join. A save
    // writes a list of any length so, through a buffer, without a copy of
    // the list in memory.
    std::size_t ReadJoined(char separator, JoinCursor& cursor, char* out, std::size_t room) const;

    // Takes the item at from out and puts it in at to; all other items
    // keep their relative order. Costs only the entries between the two.
    void Move(int from, int to);

    // Removes the item at index; the items after it move up one place.
    void Delete(int index);

    // Removes every item.
    void Clear();

    // Makes this list a copy of source, in the same order. The two share
    // their items until either changes, so the copy itself costs nothing.
    void Assign(const TStrings& source);

    // Within BeginUpdate and its matching EndUpdate the observer hears of
    // all changes as one, so that a long run of Adds costs a view nothing.
    void BeginUpdate();
    void EndUpdate();

    // Sets the one observer told of every change; nullptr for none.
    void SetObserver(StringsObserver* observer) { observer_ = observer; }
    // Returns that observer, nullptr for none.
    StringsObserver* Observer() const { return observer_; }

    // The sizes the store works by: a new block holds at least minBlock
    // bytes, dead bytes below minGarbage are never compacted away, a store
    // of maxBlocks blocks compacts itself, a piece of the index that copies
    // share holds pieceEntries entries, and a search takes a thread for
    // each searchPartEntries items.
    struct StoreLimits {
        std::size_t minBlock;
        std::size_t minGarbage;
        std::size_t maxBlocks;
        std::size_t pieceEntries;
        std::size_t searchPartEntries;
    };

    // Returns the sizes the program works by.
    static StoreLimits DefaultStoreLimits();

    // Sets the sizes for every list from now on, each clamped to what the
    // entries can address. Only a test lowers them, so that a few short
    // items reach new blocks, shared blocks and compaction.
    static void SetStoreLimits(const StoreLimits& limits);

private:
    struct Store;

    void checkIndex(int index) const;
    [[noreturn]] static void outOfBounds(int index);
    bool notifying() const { return observer_ != nullptr && updateDepth_ == 0; }
    // The store, copied first when another list shares it.
    Store& own()
    {
        if (store_.use_count() > 1) [[unlikely]]
            unshare();
        return *store_;
    }
    void unshare();

    std::shared_ptr<Store> store_;
    StringsObserver* observer_ = nullptr;
    int updateDepth_ = 0;
};

// Holds a TStrings in one update for the lifetime of the guard, also when
// the work inside it throws.
class TStringsUpdate {
public:
    explicit TStringsUpdate(TStrings& strings) : strings_(strings) { strings_.BeginUpdate(); }
    ~TStringsUpdate() { strings_.EndUpdate(); }
    TStringsUpdate(const TStringsUpdate&) = delete;
    TStringsUpdate& operator=(const TStringsUpdate&) = delete;

private:
    TStrings& strings_;
};
