#pragma once

#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include <unistd.h>

// Runs this test program anew under tests/support/harness.py (run
// --no-display) unless it runs there already. The harness gives it a
// private TMPDIR and XDG_RUNTIME_DIR, kept by a process outside its
// process tree that removes them however the program ends: a crash, or
// ctest's SIGKILL at its time limit, would leave a folder the program made
// itself in /tmp. Returns only where the program is kept already, or where
// the harness cannot be started, and then says so.
inline void RunUnderKeeper(char** argv)
{
    if (std::getenv("ITEMLIST_HARNESS") != nullptr)
        return;
    std::vector<char> self(4096);
    const ssize_t length = ::readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= self.size()) {
        std::perror("running the tests without their keeper: cannot find the test program");
        return;
    }
    self[static_cast<std::size_t>(length)] = '\0';
    std::string python = ITEMLIST_PYTHON;
    std::string harness = ITEMLIST_HARNESS_PY;
    std::string noSite = "-S";  // the harness needs nothing beyond the standard library
    std::string run = "run";
    std::string noDisplay = "--no-display";
    std::string end = "--";
    std::vector<char*> words = {python.data(), noSite.data(), harness.data(), run.data(), noDisplay.data(), end.data(), self.data()};
    for (char** arg = argv + 1; *arg != nullptr; ++arg)
        words.push_back(*arg);
    words.push_back(nullptr);
    ::execv(python.c_str(), words.data());
    std::perror("running the tests without their keeper: cannot start the harness");
}
