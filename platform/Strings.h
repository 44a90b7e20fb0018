#pragma once

#include "Text.h"

#include <concepts>
#include <string_view>
#include <vector>

class StringsObserver;

// An ordered list of texts, index 0 first. It owns its items; views show
// them through a StringsObserver. Indexes are signed 32-bit values. An
// index outside 0..Count()-1 is a programming error and throws Exception.
class TStrings {
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;

    // Returns the number of items.
    int Count() const { return static_cast<int>(items_.size()); }

    // Returns the text of the item at index. Inline: a join of a million
    // items reads each through here.
    const String& Strings(int index) const
    {
        if (index < 0 || index >= Count())
            outOfBounds(index);
        return items_[static_cast<std::size_t>(index)];
    }

    // Replaces the text of the item at index; the other items stay.
    void SetStrings(int index, String text);

    // Appends text as the last item, equal or empty texts included, and
    // returns its index.
    int Add(String text);

    // The same for a view of a text, copied once, straight into the list:
    // a split of a million items makes no String of each first. Texts and
    // literals take the overload above.
    template <std::same_as<std::string_view> View>
    int Add(View text)
    {
        const int index = Count();
        if (notifying())
            beforeInsert(index);
        items_.emplace_back(text);
        if (notifying())
            afterInsert();
        return index;
    }

    // Returns the index of the first item equal to text, byte for byte,
    // or -1 when there is none.
    int IndexOf(const String& text) const;

    // Takes the item at from out and puts it in at to; all other items
    // keep their relative order. Costs only the items between the two.
    void Move(int from, int to);

    // Removes the item at index; the items after it move up one place.
    void Delete(int index);

    // Removes every item.
    void Clear();

    // Makes this list a copy of source, in the same order.
    void Assign(const TStrings& source);

    // Within BeginUpdate and its matching EndUpdate the observer hears of
    // all changes as one, so that a long run of Adds costs a view nothing.
    void BeginUpdate();
    void EndUpdate();

    // Sets the one observer told of every change; nullptr for none.
    void SetObserver(StringsObserver* observer) { observer_ = observer; }

private:
    void checkIndex(int index) const;
    [[noreturn]] static void outOfBounds(int index);
    void beforeInsert(int index);
    void afterInsert();
    bool notifying() const { return observer_ != nullptr && updateDepth_ == 0; }

    std::vector<String> items_;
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
