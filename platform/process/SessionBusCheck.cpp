#include "process/SessionBusCheck.h"

#include <dbus/dbus.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

struct SessionBusCheck::State {
    std::mutex mutex;
    std::condition_variable finished;
    bool busAnswered = false;
    bool done = false;
    Appearance appearance;
};

namespace {

// libdbus is the library Qt's own bus connection is made with, so the check
// meets the bus as Qt would. Its blocking calls are used here, on a thread
// that the start does not wait for past the deadline, each with that time
// limit. The greeting (Hello) is sent as a call of its own rather than by
// dbus_bus_register, which holds a lock of the whole library while it
// waits, without a limit: every other connection of the process, Qt's and
// GTK's, would wait behind a bus that never answers.
constexpr int callTimeoutMs = static_cast<int>(SessionBusCheck::Deadline.count());

constexpr const char* a11yService = "org.a11y.Bus";
constexpr const char* a11yPath = "/org/a11y/bus";
constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalSettings = "org.freedesktop.portal.Settings";
constexpr const char* appearanceNamespace = "org.freedesktop.appearance";

// The session bus's address as libdbus finds it for Qt: the variable, else
// the user's bus in the runtime folder. Where neither is there, libdbus
// would launch a bus of its own for the display (dbus-launch), which
// outlives the program: the run does without one.
std::string sessionBusAddress()
{
    const char* given = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (given != nullptr && *given != '\0')
        return given;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return {};
    const std::string path = std::string(runtime) + "/bus";
    struct stat status = {};
    if (stat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode) || status.st_uid != getuid())
        return {};
    char* escaped = dbus_address_escape_value(path.c_str());
    if (escaped == nullptr)
        return {};
    std::string address = std::string("unix:path=") + escaped;
    dbus_free(escaped);
    return address;
}

// A reply, or why there is none: a bus that did not answer in time (or
// went away) fails the check; an error answered is an answer, as Qt takes
// it (no such service, no such property).
struct Reply {
    DBusMessage* message = nullptr;
    bool answered = false;

    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    ~Reply()
    {
        if (message != nullptr)
            dbus_message_unref(message);
    }
};

void call(DBusConnection* bus, DBusMessage* request, Reply& reply)
{
    DBusError error;
    dbus_error_init(&error);
    reply.message = dbus_connection_send_with_reply_and_block(bus, request, callTimeoutMs, &error);
    dbus_message_unref(request);
    reply.answered = reply.message != nullptr
        || !(dbus_error_has_name(&error, DBUS_ERROR_NO_REPLY) || dbus_error_has_name(&error, DBUS_ERROR_TIMEOUT)
             || dbus_error_has_name(&error, DBUS_ERROR_TIMED_OUT) || dbus_error_has_name(&error, DBUS_ERROR_DISCONNECTED)
             || dbus_error_has_name(&error, DBUS_ERROR_NO_MEMORY));
    dbus_error_free(&error);
}

DBusMessage* request(const char* service, const char* path, const char* interface, const char* method)
{
    return dbus_message_new_method_call(service, path, interface, method);
}

// The value of a reply's first argument, inside however many variants.
bool firstBool(const Reply& reply)
{
    DBusMessageIter it;
    if (reply.message == nullptr || !dbus_message_iter_init(reply.message, &it))
        return false;
    while (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&it, &inner);
        it = inner;
    }
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_BOOLEAN)
        return false;
    dbus_bool_t value = FALSE;
    dbus_message_iter_get_basic(&it, &value);
    return value != FALSE;
}

// One of org.a11y.Status's properties, which Qt reads to know whether a
// screen reader is on; nullopt where the bus did not answer.
std::optional<bool> a11yStatus(DBusConnection* bus, const char* property)
{
    DBusMessage* get = request(a11yService, a11yPath, DBUS_INTERFACE_PROPERTIES, "Get");
    const char* interface = "org.a11y.Status";
    dbus_message_append_args(get, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &property, DBUS_TYPE_INVALID);
    Reply reply;
    call(bus, get, reply);
    if (!reply.answered)
        return std::nullopt;
    return firstBool(reply);
}

// Whether the bus answers the greeting that every connection begins with.
bool greets(DBusConnection* bus)
{
    Reply hello;
    call(bus, request(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello"), hello);
    return hello.answered;
}

// Whether the bus at address, if it can be opened at all, greets this
// program in time; one that refuses at once is no wait.
bool greetsAt(const char* address)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = dbus_connection_open_private(address, &error);
    dbus_error_free(&error);
    if (bus == nullptr)
        return true;
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    const bool greeted = greets(bus);
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    return greeted;
}

// What Qt's accessibility bridge asks at start, in its order: whether the
// accessibility bus's launcher is on the bus; if so whether a screen reader
// is on (unless QT_LINUX_ACCESSIBILITY_ALWAYS_ON says so); if so the
// accessibility bus's address, and then that bus's greeting.
bool accessibilityAnswers(DBusConnection* bus, bool alwaysOn)
{
    DBusMessage* hasOwner = request(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "NameHasOwner");
    dbus_message_append_args(hasOwner, DBUS_TYPE_STRING, &a11yService, DBUS_TYPE_INVALID);
    Reply owned;
    call(bus, hasOwner, owned);
    if (!owned.answered)
        return false;
    if (!firstBool(owned))
        return true;
    if (!alwaysOn) {
        const std::optional<bool> reader = a11yStatus(bus, "ScreenReaderEnabled");
        if (!reader)
            return false;
        if (!*reader) {
            const std::optional<bool> enabled = a11yStatus(bus, "IsEnabled");
            if (!enabled)
                return false;
            if (!*enabled)
                return true;
        }
    }
    Reply address;
    call(bus, request(a11yService, a11yPath, a11yService, "GetAddress"), address);
    if (!address.answered)
        return false;
    const char* text = nullptr;
    if (address.message == nullptr
        || !dbus_message_get_args(address.message, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID))
        return true;
    return greetsAt(text);
}

// A number in a{sa{sv}}'s innermost variant, where it is one.
std::optional<std::uint32_t> number(DBusMessageIter value)
{
    while (dbus_message_iter_get_arg_type(&value) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&value, &inner);
        value = inner;
    }
    const int type = dbus_message_iter_get_arg_type(&value);
    if (type == DBUS_TYPE_UINT32) {
        dbus_uint32_t n = 0;
        dbus_message_iter_get_basic(&value, &n);
        return n;
    }
    if (type == DBUS_TYPE_INT32) {
        dbus_int32_t n = 0;
        dbus_message_iter_get_basic(&value, &n);
        if (n >= 0)
            return static_cast<std::uint32_t>(n);
    }
    return std::nullopt;
}

// The appearance keys of the portal's ReadAll reply: a{sa{sv}}, namespace
// to key to value.
SessionBusCheck::Appearance appearanceOf(DBusMessage* reply)
{
    SessionBusCheck::Appearance appearance;
    DBusMessageIter top, namespaces;
    if (!dbus_message_iter_init(reply, &top) || dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY)
        return appearance;
    for (dbus_message_iter_recurse(&top, &namespaces); dbus_message_iter_get_arg_type(&namespaces) == DBUS_TYPE_DICT_ENTRY;
         dbus_message_iter_next(&namespaces)) {
        DBusMessageIter entry, keys;
        dbus_message_iter_recurse(&namespaces, &entry);
        if (dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_STRING)
            continue;
        const char* name = nullptr;
        dbus_message_iter_get_basic(&entry, &name);
        if (std::strcmp(name, appearanceNamespace) != 0 || !dbus_message_iter_next(&entry)
            || dbus_message_iter_get_arg_type(&entry) != DBUS_TYPE_ARRAY)
            continue;
        for (dbus_message_iter_recurse(&entry, &keys); dbus_message_iter_get_arg_type(&keys) == DBUS_TYPE_DICT_ENTRY;
             dbus_message_iter_next(&keys)) {
            DBusMessageIter pair;
            dbus_message_iter_recurse(&keys, &pair);
            if (dbus_message_iter_get_arg_type(&pair) != DBUS_TYPE_STRING)
                continue;
            const char* key = nullptr;
            dbus_message_iter_get_basic(&pair, &key);
            if (!dbus_message_iter_next(&pair))
                continue;
            if (std::strcmp(key, "color-scheme") == 0)
                appearance.colorScheme = number(pair);
            else if (std::strcmp(key, "contrast") == 0)
                appearance.contrast = number(pair);
        }
    }
    return appearance;
}

// The portal's appearance settings, in one call; none where there is no
// portal. The call does start a portal that the bus can start, as any
// program's first call to it does.
std::optional<SessionBusCheck::Appearance> readAppearance(DBusConnection* bus)
{
    DBusMessage* readAll = request(portalService, portalPath, portalSettings, "ReadAll");
    DBusMessageIter args, names;
    dbus_message_iter_init_append(readAll, &args);
    dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &names);
    dbus_message_iter_append_basic(&names, DBUS_TYPE_STRING, &appearanceNamespace);
    dbus_message_iter_close_container(&args, &names);
    Reply reply;
    call(bus, readAll, reply);
    if (!reply.answered)
        return std::nullopt;
    if (reply.message == nullptr)
        return SessionBusCheck::Appearance{};
    return appearanceOf(reply.message);
}

void finish(SessionBusCheck::State& state, bool busAnswered, const SessionBusCheck::Appearance& appearance = {})
{
    const std::lock_guard lock(state.mutex);
    state.busAnswered = busAnswered;
    state.appearance = appearance;
    state.done = true;
    state.finished.notify_all();
}

void ask(const std::string& address, bool alwaysOn, SessionBusCheck::State& state)
{
    DBusError error;
    dbus_error_init(&error);
    DBusConnection* bus = address.empty() ? nullptr : dbus_connection_open_private(address.c_str(), &error);
    dbus_error_free(&error);
    if (bus == nullptr) {
        finish(state, false);
        return;
    }
    dbus_connection_set_exit_on_disconnect(bus, FALSE);
    if (!greets(bus) || !accessibilityAnswers(bus, alwaysOn)) {
        finish(state, false);
    } else {
        // The bus is usable from here on, whether or not the portal answers.
        {
            const std::lock_guard lock(state.mutex);
            state.busAnswered = true;
        }
        const std::optional<SessionBusCheck::Appearance> read = readAppearance(bus);
        finish(state, true, read.value_or(SessionBusCheck::Appearance{}));
    }
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
}

} // namespace

SessionBusCheck::SessionBusCheck() : state_(std::make_shared<State>()), started_(std::chrono::steady_clock::now())
{
    // Read here, on the main thread, before any other thread runs.
    std::string address = sessionBusAddress();
    const bool alwaysOn = std::getenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON") != nullptr;
    // Detached: a bus that never answers keeps this thread waiting, and the
    // run goes on without it. The state it writes is shared, so it outlives
    // this object.
    std::thread([address = std::move(address), alwaysOn, state = state_] { ask(address, alwaysOn, *state); })
        .detach();
}

SessionBusCheck::~SessionBusCheck() = default;

bool SessionBusCheck::Settle()
{
    if (settled_)
        return *settled_;
    bool answered = false;
    {
        std::unique_lock lock(state_->mutex);
        state_->finished.wait_until(lock, started_ + Deadline, [this] { return state_->done; });
        answered = state_->busAnswered;
        // A portal that has not answered by then leaves the scheme light.
        if (state_->done)
            appearance_ = state_->appearance;
    }
    if (!answered)
        setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    settled_ = answered;
    return answered;
}

SessionBusCheck::Appearance SessionBusCheck::PortalAppearance() const
{
    return appearance_;
}
