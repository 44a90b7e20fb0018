#pragma once

#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

// Whether fd is open on the file whose name (the last part of its path)
// the environment variable names; false where it names none.
inline bool openOnNamedFile(int fd, const char* variable)
{
    const char* name = std::getenv(variable);
    if (name == nullptr)
        return false;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return false;
    target[length] = '\0';
    const char* slash = std::strrchr(target, '/');
    return std::strcmp(slash != nullptr ? slash + 1 : target, name) == 0;
}
