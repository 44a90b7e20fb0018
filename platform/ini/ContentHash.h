#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include <xxhash.h>

// The XXH3-64 of bytes handed over piece by piece, and how many there
// were: what a save in place records of the old bytes it keeps and of the
// new content it writes, so that either can be recognised after a crash.
class ContentHash {
public:
    // Starts with no bytes. Throws std::bad_alloc.
    ContentHash();

    // Adds the next bytes.
    void Add(std::string_view bytes);

    // Returns how many bytes were added.
    std::uint64_t Size() const { return size_; }

    // Returns the XXH3-64 of the bytes added, in order.
    std::uint64_t Value() const { return XXH3_64bits_digest(state_.get()); }

private:
    struct Release {
        void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
    };
    std::unique_ptr<XXH3_state_t, Release> state_;
    std::uint64_t size_ = 0;
};
