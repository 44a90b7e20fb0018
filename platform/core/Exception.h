#pragma once

#include "core/Text.h"

#include <exception>
#include <new>
#include <utility>

// The base of the program's failures: an exception that carries a message
// meant for the user.
class Exception : public std::exception {
public:
    // Makes an exception that carries message, which may be empty.
    explicit Exception(String message) : Message(std::move(message)) {}

    // Returns the message as a NUL-terminated text.
    const char* what() const noexcept override { return Message.c_str(); }

    String Message;
};

// The platform's report that memory ran out inside one of its operations;
// its message says what could not be done ("not enough memory to add an
// item").
class EOutOfMemory : public Exception {
public:
    // Makes the report with the whole message.
    explicit EOutOfMemory(String message) : Exception(std::move(message)) {}
};

// Runs work and returns what it returns; where memory runs out in it, the
// failure is EOutOfMemory, "not enough memory to " and what.
template <class Work>
decltype(auto) MemoryGuarded(const char* what, Work&& work)
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory(String("not enough memory to ") + what);
    }
}
