// A session manager of one client, speaking XSMP as a desktop's does at
// logout, for the end-to-end tests. It listens on loopback TCP only (no
// socket file in /tmp), prints "SESSION_MANAGER=<address>" for the
// program's environment, and then, line by line on standard output, what
// the client did: "registered", "saved 1" or "saved 0" (its
// SaveYourselfDone), "closed". Commands on standard input, one a line:
// "logout" sends SaveYourself as a logout does (global, shutdown, no
// interaction), "die" sends Die. Ends when the client's connection closes,
// or standard input does. A connection that closes before a client
// registers on it (a program that only checks that the manager answers) is
// dropped, as a desktop's session manager drops it, and the next one is
// accepted.

#include <X11/ICE/ICElib.h>
#include <X11/SM/SMlib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// libICE listens on every transport it knows; the local one would make
// /tmp/.ICE-unix. Exported by libICE but declared in none of its headers.
extern "C" int _IceTransNoListen(const char* protocol);

namespace {

SmsConn client = nullptr;
IceConn connection = nullptr;
bool closed = false;

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Whether the connection comes from the loopback address: the listener
// takes every address, and only the tests' program may connect.
bool fromLoopback(IceConn ice)
{
    sockaddr_in peer = {};
    socklen_t size = sizeof peer;
    return getpeername(IceConnectionNumber(ice), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
           peer.sin_family == AF_INET && (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

// The peer was checked at the accept.
Bool acceptHost(char*)
{
    return True;
}

// A broken connection is reported as closed, not ended with exit().
void keepGoing(IceConn) {}

Status registerClient(SmsConn smsConn, SmPointer, char*)
{
    char* id = SmsGenerateClientID(smsConn);
    const Status status = SmsRegisterClientReply(smsConn, id);
    std::free(id);
    say("registered");
    return status;
}

void saveYourselfDone(SmsConn, SmPointer, Bool success)
{
    say(success ? "saved 1" : "saved 0");
}

void closeConnection(SmsConn smsConn, SmPointer, int count, char** reasons)
{
    SmFreeReasons(count, reasons);
    IceConn ice = SmsGetIceConnection(smsConn);
    SmsCleanUp(smsConn);
    IceSetShutdownNegotiation(ice, False);
    IceCloseConnection(ice);
    closed = true;
}

void setProperties(SmsConn, SmPointer, int count, SmProp** props)
{
    for (int i = 0; i < count; ++i)
        SmFreeProperty(props[i]);
    std::free(props);
}

void deleteProperties(SmsConn, SmPointer, int count, char** names)
{
    for (int i = 0; i < count; ++i)
        std::free(names[i]);
    std::free(names);
}

void getProperties(SmsConn smsConn, SmPointer)
{
    SmsReturnProperties(smsConn, 0, nullptr);
}

void interactRequest(SmsConn smsConn, SmPointer, int)
{
    SmsInteract(smsConn);
}

void ignoreInteractDone(SmsConn, SmPointer, Bool) {}
void ignoreSaveRequest(SmsConn, SmPointer, int, Bool, int, Bool, Bool) {}
void phase2Request(SmsConn smsConn, SmPointer) { SmsSaveYourselfPhase2(smsConn); }

Status newClient(SmsConn smsConn, SmPointer, unsigned long* mask, SmsCallbacks* callbacks, char**)
{
    client = smsConn;
    *mask = SmsRegisterClientProcMask | SmsInteractRequestProcMask | SmsInteractDoneProcMask |
            SmsSaveYourselfRequestProcMask | SmsSaveYourselfP2RequestProcMask | SmsSaveYourselfDoneProcMask |
            SmsCloseConnectionProcMask | SmsSetPropertiesProcMask | SmsDeletePropertiesProcMask |
            SmsGetPropertiesProcMask;
    callbacks->register_client.callback = registerClient;
    callbacks->interact_request.callback = interactRequest;
    callbacks->interact_done.callback = ignoreInteractDone;
    callbacks->save_yourself_request.callback = ignoreSaveRequest;
    callbacks->save_yourself_phase2_request.callback = phase2Request;
    callbacks->save_yourself_done.callback = saveYourselfDone;
    callbacks->close_connection.callback = closeConnection;
    callbacks->set_properties.callback = setProperties;
    callbacks->delete_properties.callback = deleteProperties;
    callbacks->get_properties.callback = getProperties;
    return 1;
}

void fail(const char* what, const char* detail)
{
    std::fprintf(stderr, "xsmp: %s: %s\n", what, detail);
    std::exit(1);
}

} // namespace

int main()
{
    char error[256] = "";
    IceSetIOErrorHandler(keepGoing);
    _IceTransNoListen("local");
    _IceTransNoListen("unix");
    _IceTransNoListen("inet6");
    if (!SmsInitialize("itemlist-tests", "1", newClient, nullptr, acceptHost, sizeof error, error))
        fail("SmsInitialize", error);
    int count = 0;
    IceListenObj* listeners = nullptr;
    if (!IceListenForConnections(&count, &listeners, sizeof error, error) || count == 0)
        fail("IceListenForConnections", error);
    for (int i = 0; i < count; ++i)
        IceSetHostBasedAuthProc(listeners[i], acceptHost);
    // "tcp/<host name>:<port>": the port, on the loopback address.
    char* listening = IceGetListenConnectionString(listeners[0]);
    const std::string address = listening;
    std::free(listening);
    const std::string port = address.substr(address.rfind(':') + 1);
    std::printf("SESSION_MANAGER=tcp/127.0.0.1:%s\n", port.c_str());
    std::fflush(stdout);

    std::string input;
    while (!closed) {
        std::vector<pollfd> fds = {{STDIN_FILENO, POLLIN, 0}};
        for (int i = 0; i < count && connection == nullptr; ++i)
            fds.push_back({IceGetListenConnectionNumber(listeners[i]), POLLIN, 0});
        if (connection != nullptr)
            fds.push_back({IceConnectionNumber(connection), POLLIN, 0});
        if (poll(fds.data(), fds.size(), -1) < 0)
            continue;
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            if (connection == nullptr) {
                IceAcceptStatus status;
                connection = IceAcceptConnection(listeners[i - 1], &status);
                if (connection != nullptr && !fromLoopback(connection)) {
                    IceCloseConnection(connection);
                    connection = nullptr;
                }
                continue;
            }
            const IceProcessMessagesStatus processed = IceProcessMessages(connection, nullptr, nullptr);
            if (processed != IceProcessMessagesSuccess && client == nullptr) {
                IceSetShutdownNegotiation(connection, False);
                IceCloseConnection(connection);
                connection = nullptr;
            } else if (processed != IceProcessMessagesSuccess && !closed) {
                closed = true;
                say("closed");
            } else if (closed) {
                say("closed");
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            char chunk[64];
            const ssize_t got = read(STDIN_FILENO, chunk, sizeof chunk);
            if (got <= 0)
                break;
            input.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = input.find('\n')) != std::string::npos; input.erase(0, end + 1)) {
                const std::string command = input.substr(0, end);
                if (client == nullptr)
                    continue;
                if (command == "logout")
                    SmsSaveYourself(client, SmSaveGlobal, True, SmInteractStyleNone, False);
                else if (command == "die")
                    SmsDie(client);
            }
        }
    }
    IceFreeListenObjs(count, listeners);
    return 0;
}
