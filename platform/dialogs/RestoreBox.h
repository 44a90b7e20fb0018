#pragma once

#include "core/Text.h"

// What the user answers to the offer of an ended run's changes.
enum class TRestoreAnswer {
    Restore, // put them back
    Discard, // drop them
    Keep,    // decide later: they stay where they are kept
};

// Shows a modal question box with text, which says what happened, and the
// hint under it, and returns the answer. Where canRestore, it offers
// Restore, the default (Enter), and Discard; otherwise Keep, the default,
// and Discard. Escape, closing the box and a stop signal answer Keep, so
// that nothing is dropped without the user's choice.
TRestoreAnswer AskToRestore(const String& text, const String& hint, bool canRestore);
