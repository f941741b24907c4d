#include "tests/common/rawsock.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <fstream>

#include "device/hid/vhid_portfile.h"

namespace myrk5::test::rawsock {

namespace {

SOCKET NewSocket()
{
    static const bool started = [] {
        WSADATA data;
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started ? ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT)
                   : INVALID_SOCKET;
}

sockaddr_in Loopback(unsigned port)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<u_short>(port));
    return a;
}

SOCKET Sock(Handle h) { return static_cast<SOCKET>(h); }

// A socket bound to a free loopback port, and that port's file at path.
SOCKET Bound(const std::string& path)
{
    const SOCKET s = NewSocket();
    sockaddr_in a = Loopback(0);
    int len = sizeof a;
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        return INVALID_SOCKET;
    }
    std::ofstream(path, std::ios::binary | std::ios::trunc) << hid::PortFileText(ntohs(a.sin_port));
    return s;
}

} // namespace

Handle Listen(const std::string& path)
{
    const SOCKET s = Bound(path);
    if (s == INVALID_SOCKET)
        return kNone;
    ::listen(s, 1);
    return static_cast<Handle>(s);
}

Handle Accept(Handle listener)
{
    const SOCKET s = ::accept(Sock(listener), nullptr, nullptr);
    return s == INVALID_SOCKET ? kNone : static_cast<Handle>(s);
}

bool LeaveStale(const std::string& path)
{
    const SOCKET s = Bound(path);
    if (s == INVALID_SOCKET)
        return false;
    ::closesocket(s); // the port file stays
    return true;
}

bool IsEndpoint(const std::string& path) { return hid::ReadPortFile(path) != 0; }

Handle Connect(const std::string& path)
{
    const unsigned port = hid::ReadPortFile(path);
    const SOCKET s = port ? NewSocket() : INVALID_SOCKET;
    const sockaddr_in a = Loopback(port);
    if (s != INVALID_SOCKET && ::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return static_cast<Handle>(s);
    if (s != INVALID_SOCKET)
        ::closesocket(s);
    return kNone;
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

long ReceiveSome(Handle h, void* buf, std::size_t n, int timeoutMs)
{
    WSAPOLLFD p {Sock(h), POLLRDNORM, 0};
    if (::WSAPoll(&p, 1, timeoutMs) <= 0)
        return -1;
    const int r = ::recv(Sock(h), static_cast<char*>(buf), static_cast<int>(n), 0);
    return r < 0 ? 0 : r;
}

void Close(Handle& h)
{
    if (h != kNone)
        ::closesocket(Sock(h));
    h = kNone;
}

} // namespace myrk5::test::rawsock
