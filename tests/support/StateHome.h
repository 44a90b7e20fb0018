#pragma once

#include "core/Text.h"
#include "support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

// A state home of a test's own (XDG_STATE_HOME) while it lives, removed
// with what the program kept there; the one before comes back after it, so
// that no test finds what another one left in the state folder.
class StateHome {
public:
    StateHome()
    {
        if (const char* before = std::getenv("XDG_STATE_HOME"))
            before_ = before;
        ::setenv("XDG_STATE_HOME", dir_.Path().c_str(), 1);
    }
    ~StateHome()
    {
        if (before_)
            ::setenv("XDG_STATE_HOME", before_->c_str(), 1);
        else
            ::unsetenv("XDG_STATE_HOME");
    }
    StateHome(const StateHome&) = delete;
    StateHome& operator=(const StateHome&) = delete;

    // The home's path.
    const String& Path() const { return dir_.Path(); }

    // The program's state folder in it.
    String Folder() const { return dir_.Path() + "/itemlist"; }

    // The names in the state folder, sorted; none where it has none.
    std::vector<String> Names() const
    {
        std::vector<String> names;
        std::error_code missing;
        for (const auto& entry : std::filesystem::directory_iterator(Folder(), missing))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    testfiles::TempFolder dir_;
    std::optional<String> before_;
};
