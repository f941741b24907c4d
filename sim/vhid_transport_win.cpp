// The virtual bus on Windows: loopback TCP, the device's file holding its port
// (device/hid/vhid_portfile.h). Sockets are not inherited, so a child process cannot
// keep a connection open after the simulator closed it.
#include "sim/vhid_transport.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "device/hid/vhid_portfile.h"

namespace myrk5::sim::transport {

namespace {

namespace fs = std::filesystem;

std::string ErrorText(int code)
{
    char text[256] = {};
    const DWORD n = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                     static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    std::string s(text, n);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.'))
        s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

std::runtime_error SocketError(const std::string& what)
{
    return std::runtime_error(what + ": " + ErrorText(::WSAGetLastError()));
}

void StartWinsock()
{
    static const int result = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (result != 0)
        throw std::runtime_error("Winsock: " + ErrorText(result));
}

SOCKET NewSocket()
{
    StartWinsock();
    return ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
}

sockaddr_in Loopback(unsigned port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

void NoDelay(SOCKET s)
{
    // One small report each way per request: no waiting to fill a segment.
    const DWORD on = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

// A socket listening on a free loopback port; its port in *port.
SOCKET ListenOnFreePort(unsigned* port, int backlog)
{
    const SOCKET s = NewSocket();
    if (s == INVALID_SOCKET)
        throw SocketError("socket");
    sockaddr_in a = Loopback(0);
    int len = sizeof a;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, backlog) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        const auto err = SocketError("listen on loopback");
        ::closesocket(s);
        throw err;
    }
    *port = ntohs(a.sin_port);
    return s;
}

bool SomeoneListens(unsigned port)
{
    const SOCKET s = NewSocket();
    if (s == INVALID_SOCKET)
        return false;
    const sockaddr_in a = Loopback(port);
    const bool ok = ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::closesocket(s);
    return ok;
}

SOCKET Sock(Handle h) { return static_cast<SOCKET>(h); }

} // namespace

Handle Listen(const std::string& path, const std::string& temp)
{
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec))) {
        const unsigned old = hid::ReadPortFile(path);
        if (old == 0)
            throw std::runtime_error(path + " exists and is not a device's port file");
        if (SomeoneListens(old))
            throw std::runtime_error(path + " is already served by another device");
        fs::remove(path, ec); // left behind by a process that died
    }
    unsigned port = 0;
    const SOCKET s = ListenOnFreePort(&port, 8);
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << hid::PortFileText(port);
        out.close();
        if (!out) {
            ::closesocket(s);
            fs::remove(temp, ec);
            throw std::runtime_error("cannot create " + path);
        }
    }
    if (!::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::closesocket(s);
        fs::remove(temp, ec);
        throw std::runtime_error("cannot serve " + path + ": " + ErrorText(static_cast<int>(::GetLastError())));
    }
    return static_cast<Handle>(s);
}

void Remove(const std::string& path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

Handle Accept(Handle listener)
{
    // The listener does not block (see Listen): a host that connected and left again
    // before this accept leaves nothing to wait for.
    const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return kNone;
    u_long blocking = 0; // the connection itself is read and written blocking
    ::ioctlsocket(s, FIONBIO, &blocking);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    NoDelay(s);
    return static_cast<Handle>(s);
}

long Receive(Handle h, void* buf, std::size_t n)
{
    const int r = ::recv(Sock(h), static_cast<char*>(buf), static_cast<int>(n), 0);
    if (r >= 0)
        return r;
    const int e = ::WSAGetLastError();
    return e == WSAEINTR || e == WSAEWOULDBLOCK ? kRetry : kFailed;
}

bool SendAll(Handle h, const void* p, std::size_t n)
{
    const auto* b = static_cast<const char*>(p);
    while (n > 0) {
        const int w = ::send(Sock(h), b, static_cast<int>(n), 0);
        if (w <= 0)
            return false;
        b += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

void Close(Handle& h)
{
    if (h != kNone)
        ::closesocket(Sock(h));
    h = kNone;
}

Waker MakeWaker()
{
    // A loopback UDP socket connected to itself stands in for a pipe (WSAPoll waits on
    // sockets only). A connected TCP pair would need an accept, which a stray connection
    // to the same port could hold up.
    StartWinsock();
    const SOCKET s = ::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        throw SocketError("wake-up channel");
    sockaddr_in a = Loopback(0);
    int len = sizeof a;
    if (::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        const auto err = SocketError("wake-up channel");
        ::closesocket(s);
        throw err;
    }
    Waker w;
    w.in = w.out = static_cast<Handle>(s);
    return w;
}

void Wake(const Waker& w)
{
    if (w.out != kNone) {
        const char b = 1;
        ::send(Sock(w.out), &b, 1, 0);
    }
}

void Close(Waker& w)
{
    if (w.out == w.in)
        w.out = kNone; // one socket both ways
    Close(w.in);
    Close(w.out);
}

bool Poll(PollItem* items, std::size_t n, int timeoutMs)
{
    constexpr std::size_t kMaxItems = 4; // on the stack: this runs once per report
    WSAPOLLFD fds[kMaxItems];
    if (n > kMaxItems)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        fds[i] = {Sock(items[i].h), POLLRDNORM, 0};
    if (::WSAPoll(fds, static_cast<ULONG>(n), timeoutMs) == SOCKET_ERROR)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        items[i].ready = (fds[i].revents & (POLLRDNORM | POLLHUP | POLLERR | POLLNVAL)) != 0;
    return true;
}

} // namespace myrk5::sim::transport
