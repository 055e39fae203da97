/*
 * Gives a Unix file descriptor a single owner that can be moved but not copied, with any negative
 * number standing for none.
 */
#pragma once
// An owning file descriptor: closed when it goes out of scope.
#include <utility>

#include <unistd.h>

namespace brenlo {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        // Without this test, moving an object onto itself would close the descriptor it is meant
        // to keep.
        if (this != &other) {
            if (fd_ >= 0) ::close(fd_);
            fd_ = other.release();
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace brenlo
