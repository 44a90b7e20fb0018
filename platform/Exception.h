#pragma once

#include "Text.h"

#include <exception>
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
