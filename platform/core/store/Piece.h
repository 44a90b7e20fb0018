#pragma once

#include "core/store/Entry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace store {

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

} // namespace store
