#pragma once

#include <utility>

#include <unistd.h>

// An open file descriptor, closed when its owner goes; -1 holds none.
class FileDescriptor {
public:
    // Takes over fd, which may be -1.
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        FileDescriptor old(std::exchange(fd_, std::exchange(other.fd_, -1)));
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    // Returns the descriptor, or -1.
    int get() const { return fd_; }

private:
    int fd_;
};
