#pragma once

#include "Exception.h"

#include <functional>

// How the message loop runs the program's event handlers, for every control
// alike: a button's click, and any other event a control hands on.

// Runs handler; a failure that leaves it is shown in the error box, with an
// empty message for anything that is not an Exception, and the message loop
// goes on.
void DispatchEvent(const std::function<void()>& handler);

// Shows E's message in a modal error box under the platform's default title
// and returns once it has been dismissed.
void ShowErrorBox(const Exception& E);
