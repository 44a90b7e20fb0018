/*
 * Feeds bytes piecewise into one XXH3-64 state, so how they are split does not change the hash.
 */
#include "ini/ContentHash.h"

#include <new>

ContentHash::ContentHash() : state_(XXH3_createState())
{
    if (state_ == nullptr)
        throw std::bad_alloc();
    // A newly created state must be reset before its first update.
    XXH3_64bits_reset(state_.get());
}

void ContentHash::Add(std::string_view bytes)
{
    XXH3_64bits_update(state_.get(), bytes.data(), bytes.size());
    size_ += bytes.size();
}
