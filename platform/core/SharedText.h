#pragma once

#include "core/Text.h"

#include <cstddef>
#include <memory>
#include <string_view>
#include <utility>

// A text whose copies share its bytes: they are made once and never
// change, and a copy costs a reference count, not the bytes. The list text
// read at start is one, so that the window's copy of it and the list split
// from it hold the one copy of its bytes.
class SharedText {
public:
    // The empty text, which holds nothing.
    SharedText() = default;

    // Takes over text's bytes: pass it with std::move to spare a copy.
    SharedText(String text)
        : bytes_(text.empty() ? nullptr : std::make_shared<const String>(std::move(text)))
    {
    }

    // Copies text's bytes.
    SharedText(const char* text) : SharedText(String(text)) {}

    // Returns the bytes, valid while this text or a copy of it lives.
    std::string_view View() const { return bytes_ ? std::string_view(*bytes_) : std::string_view(); }

    // Returns the number of bytes.
    std::size_t size() const { return View().size(); }

    // Returns whether the text has no bytes.
    bool empty() const { return bytes_ == nullptr; }

private:
    std::shared_ptr<const String> bytes_;
};
