#pragma once

#include "core/Text.h"

#include <functional>

// How a save that can be tried again reports its failure: the user may
// free space or fix a permission while the box is open, and Retry then
// saves after all.

// Runs save until it succeeds or the user gives it up. Each failure (an
// Exception) is written to standard error and shown in an error box that
// says why and offers Retry, the default, and Discard; Escape and closing
// the box answer Discard. Retry runs save again. Once failures go to
// standard error only, a failure is written there and given up at once. A
// save that reached the file but not the disk (ESaveNotDurable) is
// reported once, in the plain error box, and not tried again. Returns how
// the save ended; any other thrown value passes on. what names what save
// saves, in the user's words ("the list"), for the box's hint.
enum class TSaveEnd {
    Saved,      // save succeeded
    NotDurable, // save reached the file but not the disk
    Discarded,  // the user gave the save up, with Discard or Escape
    Failed,     // the save failed, and nobody chose to give it up: the box
                // was ended by a stop signal, or there was no box to show
};
TSaveEnd RunWithRetry(const String& what, const std::function<void()>& save);
