// The virtual bus over Unix-domain stream sockets: the device's file is the socket.
#include "sim/vhid_transport.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace myrk5::sim::transport {

namespace {

std::runtime_error SysError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

bool FillAddress(const std::string& path, sockaddr_un& addr)
{
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool SomeoneListens(const std::string& path)
{
    sockaddr_un addr;
    if (!FillAddress(path, addr))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

} // namespace

Handle Listen(const std::string& path, const std::string& temp)
{
    sockaddr_un addr;
    if (!FillAddress(temp, addr))
        throw std::runtime_error("socket path too long: " + path);
    struct stat st { };
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode))
            throw std::runtime_error(path + " exists and is not a socket");
        if (SomeoneListens(path))
            throw std::runtime_error(path + " is already served by another device");
        ::unlink(path.c_str()); // left behind by a process that died
    }
    ::unlink(temp.c_str());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SysError("socket");
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const auto err = SysError("cannot create " + path);
        ::close(fd);
        throw err;
    }
    if (::listen(fd, 8) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const auto err = SysError("cannot serve " + path);
        ::close(fd);
        ::unlink(temp.c_str());
        throw err;
    }
    return fd;
}

void Remove(const std::string& path) { ::unlink(path.c_str()); }

Handle Accept(Handle listener)
{
    const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? kNone : fd;
}

long Receive(Handle h, void* buf, std::size_t n)
{
    const ssize_t r = ::recv(int(h), buf, n, 0);
    if (r >= 0)
        return long(r);
    return errno == EINTR || errno == EAGAIN ? kRetry : kFailed;
}

bool SendAll(Handle h, const void* p, std::size_t n)
{
    const auto* b = static_cast<const std::uint8_t*>(p);
    while (n > 0) {
        const ssize_t w = ::send(int(h), b, n, MSG_NOSIGNAL);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        b += w;
        n -= std::size_t(w);
    }
    return true;
}

void Close(Handle& h)
{
    if (h >= 0)
        ::close(int(h));
    h = kNone;
}

Waker MakeWaker()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw SysError("pipe");
    return {fds[0], fds[1]};
}

void Wake(const Waker& w)
{
    if (w.out >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = ::write(int(w.out), &b, 1);
    }
}

void Close(Waker& w)
{
    Close(w.in);
    Close(w.out);
}

bool Poll(PollItem* items, std::size_t n, int timeoutMs)
{
    constexpr std::size_t kMaxItems = 4; // on the stack: this runs once per report
    pollfd fds[kMaxItems];
    if (n > kMaxItems)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        fds[i] = {int(items[i].h), POLLIN, 0};
    // An interrupted wait comes back as "nothing ready": callers loop anyway.
    if (::poll(fds, nfds_t(n), timeoutMs) < 0 && errno != EINTR)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        items[i].ready = (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    return true;
}

} // namespace myrk5::sim::transport
