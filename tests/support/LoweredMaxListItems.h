#pragma once

#include "storage/ListTextCodec.h"

#include <cstddef>

// Lowers the most items a list holds for one test, so that a short list
// reaches it, and puts the program's own back at its end.
class LoweredMaxListItems {
public:
    explicit LoweredMaxListItems(std::size_t count) { storage::SetMaxListItems(count); }
    ~LoweredMaxListItems() { storage::SetMaxListItems(saved_); }
    LoweredMaxListItems(const LoweredMaxListItems&) = delete;
    LoweredMaxListItems& operator=(const LoweredMaxListItems&) = delete;

private:
    const std::size_t saved_ = storage::MaxListItems();
};
