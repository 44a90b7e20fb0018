#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace store {

// The ends of the pieces of a text taken whole: one bit for each of its
// bytes, set at the last byte of each piece that is an item. Pieces are
// marked only in order and apart (each after the end of the one before),
// so that the first mark at or after a piece's first byte is its last.
// Marks once set never change, and the next one goes after the last one
// set by any list: lists copied from each other share one Ends, and each
// may go on marking the text's pieces.
class Ends {
    static_assert(std::endian::native == std::endian::little, "the marks are read 64 at a time");

public:
    // Room for the marks of size bytes, and 8 more bytes so that a read of
    // 64 marks from any byte stays inside.
    explicit Ends(std::size_t size) : marks_(std::make_unique<unsigned char[]>(size / 8 + 9)) {}

    // Whether a piece starting at offset may be marked.
    bool canMark(std::size_t offset) const { return offset >= next_; }

    // Marks the piece [offset, offset + length), length > 0, after canMark.
    void mark(std::size_t offset, std::size_t length)
    {
        const std::size_t last = offset + length - 1;
        marks_[last / 8] = static_cast<unsigned char>(marks_[last / 8] | 1u << (last % 8));
        next_ = offset + length;
    }

    // The marks, for a pass over many items that holds them in a local
    // (a write through a char pointer would make the compiler read them
    // from this object again for every item).
    const unsigned char* marks() const { return marks_.get(); }

    // The length of the marked piece that starts at offset.
    std::size_t length(std::size_t offset) const { return length(marks_.get(), offset); }

    static std::size_t length(const unsigned char* marks, std::size_t offset)
    {
        if (const std::uint64_t marked = window(marks, offset); marked != 0) [[likely]]
            return static_cast<std::size_t>(std::countr_zero(marked)) + 1;
        for (std::size_t byte = offset / 8 + 8;; byte += 8) {
            if (const std::uint64_t next = read(marks, byte); next != 0)
                return byte * 8 + static_cast<std::size_t>(std::countr_zero(next)) + 1 - offset;
        }
    }

    // The marks from offset on, at least 57 of them, in one read: a piece
    // of length up to 57 has its first mark at bit length - 1.
    static std::uint64_t window(const unsigned char* marks, std::size_t offset)
    {
        return read(marks, offset / 8) >> (offset % 8);
    }

private:
    static std::uint64_t read(const unsigned char* marks, std::size_t byte)
    {
        std::uint64_t word = 0;
        std::memcpy(&word, marks + byte, sizeof word);
        return word;
    }

    std::unique_ptr<unsigned char[]> marks_;
    std::size_t next_ = 0;
};

} // namespace store
