#pragma once

// A long value for an input field, as UTF-8: words of letters between
// blanks, with an "é" in every hundred characters, and a letter at either
// end, so that New keeps it as it is.

#include <cstddef>
#include <string>

inline std::string LongValue(std::size_t bytes)
{
    std::string text;
    text.reserve(bytes);
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i % 100 == 99 && text.size() + 2 <= bytes)
            text += "\xC3\xA9";
        else
            text += i % 11 == 10 ? ' ' : static_cast<char>('a' + i % 26);
    }
    if (!text.empty() && text.back() == ' ')
        text.back() = 'z';
    return text;
}
