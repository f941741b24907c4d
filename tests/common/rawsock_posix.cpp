#include "tests/common/rawsock.h"

#include <cstring>
#include <filesystem>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace myrk5::test::rawsock {

namespace {

sockaddr_un Address(const std::string& path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    return a;
}

int Bound(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = Address(path);
    if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

Handle Listen(const std::string& path)
{
    const int fd = Bound(path);
    if (fd < 0)
        return kNone;
    ::listen(fd, 1);
    return fd;
}

Handle Accept(Handle listener)
{
    const int fd = ::accept(int(listener), nullptr, nullptr);
    return fd < 0 ? kNone : fd;
}

bool LeaveStale(const std::string& path)
{
    const int fd = Bound(path);
    if (fd < 0)
        return false;
    ::close(fd); // the socket file stays
    return true;
}

bool IsEndpoint(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_socket(path, ec);
}

Handle Connect(const std::string& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_un a = Address(path);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return kNone;
}

bool SendAll(Handle h, const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    while (n > 0) {
        const ssize_t w = ::send(int(h), b, n, MSG_NOSIGNAL);
        if (w <= 0)
            return false;
        b += w;
        n -= std::size_t(w);
    }
    return true;
}

long ReceiveSome(Handle h, void* buf, std::size_t n, int timeoutMs)
{
    pollfd pf {int(h), POLLIN, 0};
    if (::poll(&pf, 1, timeoutMs) <= 0)
        return -1;
    const ssize_t r = ::recv(int(h), buf, n, 0);
    return r < 0 ? 0 : long(r);
}

void Close(Handle& h)
{
    if (h >= 0)
        ::close(int(h));
    h = kNone;
}

} // namespace myrk5::test::rawsock
