#pragma once

#include <cerrno>
#include <cstdio>
#include <cstdlib>

// A check that must hold for every input of a fuzz target. A failed one is
// printed after the target's name, and the run aborts, which libFuzzer
// reports with the input that did it.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    std::abort();
}

inline void require(bool holds, const char* what)
{
    if (!holds)
        fail(what);
}
