#pragma once

#include "core/Exception.h"
#include "core/Text.h"

#include <cerrno>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Work run in a child process, so that a changed user or resource limit
// stays in the child.
namespace testchild {

// What a piece of work did in a child process: its result, or the message
// of the Exception it threw.
struct ChildReport {
    bool ran = false; // false: the child could not be set up
    bool threw = false;
    String text;
};

// Runs work in a child process once setup has succeeded there, so that a
// changed user or resource limit stays in the child. Only plain bytes come
// back through a pipe.
inline ChildReport runInChild(const std::function<bool()>& setup, const std::function<String()>& work)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(pipeEnds[0]);
        // Built by appending and moved in: GCC 12 at -O3 warns falsely of an
        // overlap (-Wrestrict) where a literal is added in front of a
        // temporary or assigned over a short string.
        String message(1, '-');
        if (setup()) {
            try {
                String made(1, '+');
                made += work();
                message = std::move(made);
            } catch (const Exception& e) {
                message = "!" + e.Message;
            } catch (...) {
                message = "!a failure that is no Exception";
            }
        }
        const char* data = message.data();
        std::size_t left = message.size();
        while (left > 0) {
            const ssize_t wrote = ::write(pipeEnds[1], data, left);
            if (wrote <= 0)
                break;
            data += wrote;
            left -= static_cast<std::size_t>(wrote);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    String message;
    char buffer[4096];
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        message.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty())
        throw std::runtime_error("the child process failed");
    ChildReport report;
    report.ran = message[0] != '-';
    report.threw = message[0] == '!';
    report.text = message.substr(1);
    return report;
}

// AddressSanitizer reserves terabytes of shadow memory: no address-space
// cap can be set beside it.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool addressSanitizer = true;
#elif defined(__has_feature)
constexpr bool addressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool addressSanitizer = false;
#endif

// Returns the address space the process uses now, in bytes.
inline rlim_t addressSpaceInUse()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return static_cast<rlim_t>(std::stoull(line.substr(7))) * 1024;
    return 0;
}

// Caps the process's address space at extra bytes above what it uses
// now; returns whether it could.
inline bool capAddressSpace(rlim_t extra)
{
    const rlim_t cap = addressSpaceInUse() + extra;
    const rlimit limit{cap, cap};
    return ::setrlimit(RLIMIT_AS, &limit) == 0;
}

} // namespace testchild
