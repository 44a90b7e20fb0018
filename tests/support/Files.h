#pragma once

#include "Text.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

// Whole-file helpers for the tests: bytes in, bytes out, nothing decoded.
namespace testfiles {

inline String read(const String& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot open " + path);
    return String(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write(const String& path, const String& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

inline String dataFile(const String& name) { return String(ITEMLIST_TEST_DATA) + "/" + name; }

} // namespace testfiles
