// The stop of a reader on a POSIX descriptor: an eventfd that turns readable once raised,
// polled beside the device's own descriptor, so that a waiting read ends at once.
#pragma once

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace myrk5::hid {

class StopFd {
public:
    StopFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) { }
    ~StopFd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    StopFd(const StopFd&) = delete;
    StopFd& operator=(const StopFd&) = delete;

    // False when the eventfd could not be made (errno says why).
    bool valid() const { return fd_ >= 0; }
    void raise()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }

    enum class Wait { Readable, Stopped, Timeout, Failed };
    // Waits until device has input (or its end), raise() was called, or timeoutMs passed
    // (-1: no limit).
    Wait wait(int device, int timeoutMs) const
    {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
        for (;;) {
            int left = -1;
            if (timeoutMs >= 0) {
                const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
                left = rest > 0 ? int(rest) : 0;
            }
            pollfd p[2] = {{fd_, POLLIN, 0}, {device, POLLIN, 0}};
            const int r = ::poll(p, 2, left);
            if (r < 0 && errno == EINTR)
                continue;
            if (r < 0)
                return Wait::Failed;
            if (p[0].revents)
                return Wait::Stopped;
            return r == 0 ? Wait::Timeout : Wait::Readable;
        }
    }

private:
    int fd_;
};

} // namespace myrk5::hid
