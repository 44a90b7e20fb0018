#pragma once

#include "core/Text.h"

#include <cstddef>
#include <functional>
#include <string_view>

// A text handed over piece by piece: its length first, then its bytes in
// order. A save writes the list's value so, from the items where they lie,
// without a copy of the whole text in memory.
class TTextSource {
public:
    virtual ~TTextSource() = default;

    // Returns the text's length in bytes.
    virtual std::size_t Size() const = 0;

    // Hands the whole text to take, in order, in pieces of any size that
    // are valid only during the call; may be called again for a second
    // pass.
    virtual void Pieces(const std::function<void(std::string_view)>& take) const = 0;
};

// A text held whole, handed over as one piece.
class TStringSource : public TTextSource {
public:
    // Refers to text, which must outlive this object.
    explicit TStringSource(std::string_view text) : text_(text) {}
    std::size_t Size() const override { return text_.size(); }
    void Pieces(const std::function<void(std::string_view)>& take) const override { take(text_); }

private:
    std::string_view text_;
};
