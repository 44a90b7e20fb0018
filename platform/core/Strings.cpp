#include "core/Strings.h"

#include "core/Exception.h"
#include "core/StringsObserver.h"
#include "core/store/PartSearch.h"
#include "core/store/Store.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// The store's parts, in core/store/, are this file's alone.
using namespace store;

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
        // Texts may be views of this list's items, and a compaction on the
        // way writes the items into fresh blocks and lets the old go: those
        // the batch found stay until its end, a few pointers.
        const auto found = store.blocks;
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
