#pragma once

#include "core/store/Piece.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace store {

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

} // namespace store
