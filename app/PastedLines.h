#pragma once

#include "core/Text.h"

#include <cstddef>
#include <string_view>
#include <vector>

class TStrings;

// The characters that New and Edit refuse in a value, and a paste in a
// line: ";" separates the items of the stored list text, and CR, LF and
// NUL would end the settings file's one line and cut the list short at
// the next start.
inline constexpr std::string_view RefusedCharacters(";\r\n\0", 4);

// The lines of a text taken in turn as items of a list, each as New takes
// a value typed: tested as it stands, stored trimmed, and refused when it
// is empty, holds one of RefusedCharacters, is already an item (of the
// list, or added by an earlier line), or comes once the list is full.
class PastedLines {
public:
    enum class Refusal { Empty, Character, InList, Full };

    struct Refused {
        std::size_t Line; // counted from 1
        std::string_view Text;
        Refusal Why;
    };

    // How many refused lines the report names.
    static constexpr int NamedRefusals = 5;

    // Takes the lines of text, which end with LF, CRLF or CR; a last line
    // without an ending counts, and the empty text has no line. At most
    // room lines are added: the rest of those that could be are refused
    // as Full. Reads the list once, side by side in parts, whatever the
    // number of lines. Added and the refusals are views of text, which
    // must outlive them.
    PastedLines(const TStrings& items, std::string_view text, std::size_t room);

    // The trimmed texts of the lines that become items, in order.
    const std::vector<std::string_view>& Added() const { return added_; }

    // What the program says of a paste that refused lines: how many lines
    // were added, why the rest were not, and the first of them; the empty
    // text when every line was added.
    String Report() const;

private:
    void refuse(std::size_t line, std::string_view text, Refusal why);

    // Counted in std::size_t: a clipboard's text may hold more lines than
    // an int counts.
    std::size_t lines_ = 0;
    std::vector<std::string_view> added_;
    std::size_t refusedFor_[4] = {0, 0, 0, 0};
    std::vector<Refused> firstRefused_;
};
