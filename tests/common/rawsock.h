// Bare sockets of the virtual HID bus for tests, apart from the program's HID layer and
// the simulator: Unix-domain socket files (rawsock_posix.cpp), or on Windows loopback
// TCP ports named by port files (rawsock_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace myrk5::test::rawsock {

using Handle = std::intptr_t;
inline constexpr Handle kNone = -1;

// A device's endpoint at path that takes connections; nothing answers unless the test
// accepts one. kNone on failure.
Handle Listen(const std::string& path);
Handle Accept(Handle listener);
// The endpoint at path as a process leaves it when it dies: the file stays, nobody listens.
bool LeaveStale(const std::string& path);
// Whether path is an endpoint file (a socket, or a port file).
bool IsEndpoint(const std::string& path);

Handle Connect(const std::string& path); // kNone when nothing serves path
bool SendAll(Handle h, const void* p, std::size_t n);
// Waits at most timeoutMs for data: bytes read (> 0), 0 at the end of the stream or on
// an error, -1 on a time-out.
long ReceiveSome(Handle h, void* buf, std::size_t n, int timeoutMs);
void Close(Handle& h); // then kNone

} // namespace myrk5::test::rawsock
