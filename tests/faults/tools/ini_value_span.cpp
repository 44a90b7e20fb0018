// Prints where the value of "String" in the section "Last Used Items" lies
// in a settings file, as the program's own INI reader finds it: the offset
// of its first byte and of the byte after it, as "BEGIN END". Prints
// "none" when the file has no such value.
//
// Usage: ini_value_span FILE

#include "IniText.h"
#include "Settings.h"

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ini_value_span FILE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary | std::ios::ate);
    if (!in) {
        std::fprintf(stderr, "ini_value_span: cannot open %s\n", argv[1]);
        return 1;
    }
    // Files of a hundred megabytes: read in one go, not byte by byte.
    std::string text(static_cast<std::size_t>(in.tellg()), '\0');
    in.seekg(0);
    if (!in.read(text.data(), static_cast<std::streamsize>(text.size()))) {
        std::fprintf(stderr, "ini_value_span: cannot read %s\n", argv[1]);
        return 1;
    }
    const auto value = IniText::Find(text, storage::SettingsSection, storage::SettingsKey);
    if (!value) {
        std::printf("none\n");
        return 0;
    }
    const auto begin = static_cast<unsigned long long>(value->data() - text.data());
    std::printf("%llu %llu\n", begin, begin + static_cast<unsigned long long>(value->size()));
    return 0;
}
