#pragma once

#include "core/SharedText.h"

#include <cstddef>
#include <memory>

namespace store {

// A block of item bytes: written by the store that owns it, or a text
// taken whole.
struct Block {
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

} // namespace store
