#pragma once

#include "core/Exception.h"

// A save that did reach the file, but that cannot be told to be on disk:
// the file was replaced, and syncing the folder that holds its new name
// failed. The list is saved for this system's run; a power loss before the
// system writes the folder out could still lose it.
class ESaveNotDurable : public Exception {
public:
    // Makes the report of such a save; message says which file and why.
    explicit ESaveNotDurable(String message) : Exception(std::move(message)) {}
};
