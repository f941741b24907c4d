// The stop of a reader on a POSIX descriptor: an eventfd that turns readable once raised,
// polled beside the device's own descriptor, so that a waiting read ends at once.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace myrk5::hid {

class StopFd {
public:
    StopFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~StopFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StopFd(const StopFd&) = delete;
    StopFd& operator=(const StopFd&) = delete;

    // False when the eventfd could not be made (errno says why).
    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    void raise()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }

private:
    int fd_;
};

}  // namespace myrk5::hid
