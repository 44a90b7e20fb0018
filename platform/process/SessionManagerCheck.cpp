#include "process/SessionManagerCheck.h"

#include <X11/ICE/ICElib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

struct SessionManagerCheck::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
};

namespace {

// libICE, the library Qt's session management is made with, gives its
// connection no time limit the caller can set: the thread is left waiting
// where the session manager never answers.
void ask(const std::string& address, SessionManagerCheck::State& state)
{
    char error[256] = {};
    std::string ids = address;
    // libICE hands a connection that is open to the same manager with the
    // same context to the next one who opens one: a context of its own
    // keeps Qt from being given this one as it closes.
    static char context;
    IceConn connection = IceOpenConnection(ids.data(), &context, False, 0, sizeof error, error);
    if (connection != nullptr) {
        IceSetShutdownNegotiation(connection, False);
        IceCloseConnection(connection);
    }
    const std::lock_guard lock(state.mutex);
    state.done = true;
    state.finished.notify_all();
}

} // namespace

SessionManagerCheck::SessionManagerCheck() : started_(std::chrono::steady_clock::now())
{
    const char* address = std::getenv("SESSION_MANAGER");
    if (address == nullptr || *address == '\0')
        return;
    state_ = std::make_shared<State>();
    std::thread([address = std::string(address), state = state_] { ask(address, *state); }).detach();
}

bool SessionManagerCheck::Settle()
{
    if (state_ == nullptr)
        return true;
    bool answered = false;
    {
        std::unique_lock lock(state_->mutex);
        answered = state_->finished.wait_until(lock, started_ + Deadline, [this] { return state_->done; });
    }
    if (!answered)
        unsetenv("SESSION_MANAGER");
    state_ = nullptr;
    return answered;
}
