#pragma once

#include <chrono>
#include <memory>

// Qt connects to the X session manager (SESSION_MANAGER) while the
// QApplication is made, and waits for its answer some twenty seconds: a
// session manager that accepts and never answers kept the window from
// showing that long. This check opens an ICE connection to it, the first
// step of Qt's, on a thread of its own, and gives the start a deadline.
class SessionManagerCheck {
public:
    // Starts the check where SESSION_MANAGER is set.
    SessionManagerCheck();

    SessionManagerCheck(const SessionManagerCheck&) = delete;
    SessionManagerCheck& operator=(const SessionManagerCheck&) = delete;

    // Waits until the session manager has answered, or refused, or the
    // deadline has passed, counted from the start of the check; in the
    // last case unsets SESSION_MANAGER, so that Qt does not connect and the
    // run goes on without session management (the stop signals still save
    // the list at the session's end). Returns whether it answered. Call it
    // on the main thread before the QApplication is made.
    bool Settle();

    // How long the start waits for the session manager at most.
    static constexpr std::chrono::milliseconds Deadline{500};

    // What the asking thread hands over, shared with it.
    struct State;

private:
    std::shared_ptr<State> state_;
    std::chrono::steady_clock::time_point started_;
};
