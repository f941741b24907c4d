// Virtual HID bus on Windows. Unix-domain sockets are missing there (and under Wine),
// so a device listens on loopback TCP and its file in the bus folder holds the port
// (vhid_portfile.h). The reports are the same 65 bytes both ways as on Unix; end of
// stream or a failed write means the device was removed.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "hid.h"
#include "vhid_portfile.h"

namespace myrk5::hid {

namespace {

bool WinsockReady()
{
    static const bool ok = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return ok;
}

class VirtualDevice final : public Device {
public:
    VirtualDevice(DeviceInfo info, SOCKET s, WSAEVENT readable, HANDLE stopped)
        : info_(std::move(info)), s_(s), readable_(readable), stopped_(stopped)
    {
    }
    ~VirtualDevice() override
    {
        ::closesocket(s_);
        ::WSACloseEvent(readable_);
        ::CloseHandle(stopped_);
    }

    bool write(const TReport& report) override
    {
        // A write to a device that has gone fails, as on a Unix socket: TCP would take the
        // first write after the device's end of stream without complaint.
        if (peerClosed())
            return false;
        const auto* p = reinterpret_cast<const char*>(&report);
        int left = static_cast<int>(sizeof(TReport));
        while (left > 0) {
            const int n = ::send(s_, p, left, 0);
            if (n > 0) {
                p += n;
                left -= n;
                continue;
            }
            // The socket does not block (see OpenVirtual): wait a bounded time for room.
            if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK)
                return false;
            WSAPOLLFD w {s_, POLLWRNORM, 0};
            if (::WSAPoll(&w, 1, kWriteRoomMs) <= 0)
                return false;
        }
        return true;
    }

    ReadResult read(T64ByteArr& out, int timeoutMs) override
    {
        // A report may arrive in pieces; a part stays buffered for the next read, so a
        // device that stops mid-report does not hold the reader past its time-out.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
        while (have_ < kReportWireSize) {
            if (::WaitForSingleObject(stopped_, 0) == WAIT_OBJECT_0)
                return ReadResult::Stopped;
            const int n =
                ::recv(s_, reinterpret_cast<char*>(buf_) + have_, static_cast<int>(kReportWireSize - have_), 0);
            if (n > 0) {
                have_ += static_cast<std::size_t>(n);
                continue;
            }
            if (n == 0 || ::WSAGetLastError() != WSAEWOULDBLOCK)
                return ReadResult::Gone;
            // Nothing there: wait for the socket's event (set when bytes or the end come,
            // and again after each recv that leaves some) or for stop().
            DWORD wait = INFINITE;
            if (timeoutMs != kForever) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
                wait = static_cast<DWORD>(std::max<long long>(left.count(), 0));
            }
            const HANDLE waits[2] = {stopped_, readable_};
            const DWORD w = ::WaitForMultipleObjects(2, waits, FALSE, wait);
            if (w == WAIT_OBJECT_0)
                return ReadResult::Stopped;
            if (w == WAIT_TIMEOUT)
                return ReadResult::Timeout;
            if (w != WAIT_OBJECT_0 + 1)
                return ReadResult::Gone;
            WSANETWORKEVENTS seen;
            ::WSAEnumNetworkEvents(s_, readable_, &seen); // resets the event
        }
        std::memcpy(out.data(), buf_ + 1, kReportDataSize);
        have_ = 0;
        return ReadResult::Report;
    }

    void stop() override { ::SetEvent(stopped_); }

    const DeviceInfo& info() const override { return info_; }

private:
    bool peerClosed() const
    {
        // A peek on the socket, which does not block. No WSAPoll here: under Wine a
        // zero-time poll was seen to hang while the reader thread polled the same socket.
        char b;
        const int n = ::recv(s_, &b, 1, MSG_PEEK);
        return n == 0 || (n < 0 && ::WSAGetLastError() != WSAEWOULDBLOCK);
    }

    static constexpr INT kWriteRoomMs = 1000;

    DeviceInfo info_;
    SOCKET s_;
    WSAEVENT readable_;
    HANDLE stopped_;
    unsigned char buf_[kReportWireSize] {};
    std::size_t have_ = 0;
};

} // namespace

bool IsVirtualEndpoint(const std::string& path) { return ReadPortFile(path) != 0; }

std::unique_ptr<Device> OpenVirtual(const DeviceInfo& info, std::string* whyNot)
{
    if (whyNot)
        *whyNot = "the device's connection could not be made";
    const unsigned port = ReadPortFile(info.path);
    if (port == 0 || !WinsockReady())
        return nullptr;
    // Not inherited: a child process holding the connection would keep it open.
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return nullptr;
    // One small report each way per request: no waiting to fill a segment.
    const DWORD noDelay = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<u_short>(port));
    if (::connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
        ::closesocket(s);
        return nullptr;
    }
    // Two threads use the socket (the reader, and the writer's peek for the device's end);
    // a socket that does not block keeps either from waiting on bytes the other took.
    // WSAEventSelect makes it so, and gives the reader an event to wait on beside stop().
    const WSAEVENT readable = ::WSACreateEvent();
    const HANDLE stopped = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (readable == WSA_INVALID_EVENT || !stopped || ::WSAEventSelect(s, readable, FD_READ | FD_CLOSE) != 0) {
        if (readable != WSA_INVALID_EVENT)
            ::WSACloseEvent(readable);
        if (stopped)
            ::CloseHandle(stopped);
        ::closesocket(s);
        return nullptr;
    }
    return std::make_unique<VirtualDevice>(info, s, readable, stopped);
}

} // namespace myrk5::hid
