#pragma once

#include "core/Exception.h"

#include <functional>

// How the message loop runs the program's event handlers, for every control
// alike: a button's click, and any other event a control hands on.

// Runs handler; a failure that leaves it is shown in the error box, with an
// empty message for anything that is not an Exception, and the message loop
// goes on.
void DispatchEvent(const std::function<void()>& handler);

// Shows E's message in a modal error box under the platform's default title
// and returns once it has been dismissed; writes it to standard error
// instead once errors go there only.
void ShowErrorBox(const Exception& E);

// Writes E's message to standard error and shows it in the error box, the
// box left out once errors go to standard error only.
void ReportFailure(const Exception& E);

// Writes E's message as one line, the program's name and ": " before it, to
// standard error.
void WriteToStderr(const Exception& E);

// From now on failures are written to standard error only, and no box is
// shown: for when no display is left to show one on. Safe to call from a
// signal handler.
void ReportToStderrOnly();

// Whether failures go to standard error only.
bool ReportingToStderrOnly();
