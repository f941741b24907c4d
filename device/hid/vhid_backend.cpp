// Virtual HID bus: one Unix-domain stream socket per device, 65-byte reports
// both ways. End of stream or a failed write means the device was removed.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "hid.h"
#include "stopfd.h"

namespace myrk5::hid {

namespace {

class VirtualDevice final : public Device {
public:
    VirtualDevice(DeviceInfo info, int fd) : info_(std::move(info)), fd_(fd) { }
    ~VirtualDevice() override { ::close(fd_); }

    bool write(const TReport& report) override
    {
        const auto* p = reinterpret_cast<const char*>(&report);
        std::size_t left = sizeof(TReport);
        while (left > 0) {
            const ssize_t n = ::send(fd_, p, left, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        return true;
    }

    ReadResult read(T64ByteArr& out, int timeoutMs) override
    {
        // Wait in poll() for input only, then take what is there. A thread blocked in
        // recv() on a stream socket is also woken whenever the peer drains what we
        // wrote, which costs the reader a second wake-up per request.
        while (have_ < kReportWireSize) {
            // A part of a report stays buffered for the next read: a device that
            // stops mid-report must not block the reader past its time-out.
            switch (stop_.wait(fd_, timeoutMs)) {
            case StopFd::Wait::Stopped: return ReadResult::Stopped;
            case StopFd::Wait::Timeout: return ReadResult::Timeout;
            case StopFd::Wait::Failed: return ReadResult::Gone;
            case StopFd::Wait::Readable: break;
            }
            const ssize_t n = ::recv(fd_, buf_ + have_, kReportWireSize - have_, MSG_DONTWAIT);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n <= 0)
                return ReadResult::Gone;
            have_ += static_cast<std::size_t>(n);
        }
        std::memcpy(out.data(), buf_ + 1, kReportDataSize);
        have_ = 0;
        return ReadResult::Report;
    }

    void stop() override { stop_.raise(); }
    bool stoppable() const { return stop_.valid(); }

    const DeviceInfo& info() const override { return info_; }

private:
    DeviceInfo info_;
    int fd_;
    StopFd stop_;
    unsigned char buf_[kReportWireSize] {};
    std::size_t have_ = 0;
};

} // namespace

bool IsVirtualEndpoint(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_socket(path, ec);
}

std::unique_ptr<Device> OpenVirtual(const DeviceInfo& info, std::string* whyNot)
{
    const auto fail = [whyNot](const char* why) -> std::unique_ptr<Device> {
        if (whyNot)
            *whyNot = why;
        return nullptr;
    };
    sockaddr_un addr {};
    if (info.path.size() >= sizeof(addr.sun_path))
        return fail("the path of the device is too long");
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, info.path.c_str(), info.path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(std::strerror(errno));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(std::strerror(error));
    }
    auto device = std::make_unique<VirtualDevice>(info, fd);
    if (!device->stoppable())
        return fail(std::strerror(errno));
    return device;
}

} // namespace myrk5::hid
