#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

// Qt asks the session bus, with no time limit, for what the start needs:
// the bus's own greeting, whether a screen reader's accessibility bus is
// there and on, its address, and that bus's greeting; a bus that accepts
// and never answers kept the window from showing for over a minute, with
// the stop signals waiting behind it. This check asks the same of the bus
// on a thread of its own, and then the desktop's appearance settings from
// its settings portal, and gives the start a deadline: a bus that has not
// answered what Qt asks by then is not used by this run at all; a portal
// that alone has not answered leaves the appearance unknown.
class SessionBusCheck {
public:
    // What the settings portal says of the desktop's appearance; a value it
    // does not give is missing.
    struct Appearance {
        std::optional<std::uint32_t> colorScheme;
        std::optional<std::uint32_t> contrast;
    };

    // Starts asking at once, on a second thread, the session bus that Qt
    // would use (DBUS_SESSION_BUS_ADDRESS, else the user's bus in
    // XDG_RUNTIME_DIR); none is asked where neither leads to one.
    SessionBusCheck();
    ~SessionBusCheck();

    SessionBusCheck(const SessionBusCheck&) = delete;
    SessionBusCheck& operator=(const SessionBusCheck&) = delete;

    // Waits for the answers until the deadline, counted from the start of
    // the check. Where what Qt asks has not been answered by then (or the
    // bus could not be reached), sets DBUS_SESSION_BUS_ADDRESS to an address that leads nowhere, so
    // that no part of Qt waits on the bus in this run. Returns whether the
    // bus answered; a second call returns the first one's result. Call it
    // on the main thread, before Qt first uses the bus and while no other
    // thread reads the environment.
    bool Settle();

    // What the portal said; empty before Settle, where the bus did not
    // answer in time or there is no portal.
    Appearance PortalAppearance() const;

    // How long the start waits for the bus at most.
    static constexpr std::chrono::milliseconds Deadline{500};

    // What the asking thread hands over, shared with it.
    struct State;

private:
    std::shared_ptr<State> state_;
    std::chrono::steady_clock::time_point started_;
    std::optional<bool> settled_;
    Appearance appearance_;
};
