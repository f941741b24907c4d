// A hidapi-listed device on Linux: its hidraw node, read and written as a file. The
// reader waits in poll() on the node and on an eventfd, so that stop() wakes it at once;
// a write is a plain write() beside it, which the kernel takes while a read waits.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "hid.h"
#include "stopfd.h"

namespace myrk5::hid {

namespace {

class HidrawDevice final : public Device {
public:
    HidrawDevice(DeviceInfo info, int fd) : info_(std::move(info)), fd_(fd) { }
    ~HidrawDevice() override { ::close(fd_); }

    bool write(const TReport& report) override
    {
        // The report ID (0: the devices number no reports) goes first, as hidraw expects.
        for (;;) {
            const ssize_t n = ::write(fd_, &report, sizeof(TReport));
            if (n < 0 && errno == EINTR)
                continue;
            return n == ssize_t(sizeof(TReport));
        }
    }

    ReadResult read(T64ByteArr& out, int timeoutMs) override
    {
        for (;;) {
            switch (stop_.wait(fd_, timeoutMs)) {
            case StopFd::Wait::Stopped: return ReadResult::Stopped;
            case StopFd::Wait::Timeout: return ReadResult::Timeout;
            case StopFd::Wait::Failed: return ReadResult::Gone;
            case StopFd::Wait::Readable: break;
            }
            // Unplugged: the node reports an error or a hang-up, and read() fails.
            unsigned char buf[kReportWireSize];
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return ReadResult::Gone;
            // Devices without numbered reports deliver the 64 data bytes only.
            std::memset(out.data(), 0, out.size());
            std::memcpy(out.data(), buf, std::min(std::size_t(n), out.size()));
            return ReadResult::Report;
        }
    }

    void stop() override { stop_.raise(); }
    bool stoppable() const { return stop_.valid(); }

    const DeviceInfo& info() const override { return info_; }

private:
    DeviceInfo info_;
    int fd_;
    StopFd stop_;
};

} // namespace

std::unique_ptr<Device> OpenHidapi(const DeviceInfo& info, std::string* whyNot)
{
    // Right after a device appears udev may not have set its permissions yet;
    // the next poll tries again, so no wait here on the UI thread.
    const int fd = ::open(info.path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        if (whyNot)
            *whyNot = std::strerror(errno);
        return nullptr;
    }
    auto device = std::make_unique<HidrawDevice>(info, fd);
    if (!device->stoppable()) {
        if (whyNot)
            *whyNot = std::strerror(errno);
        return nullptr;
    }
    return device;
}

} // namespace myrk5::hid
