// The simulator's end of the virtual HID bus, the part that differs per platform: a
// Unix-domain socket file per device (vhid_transport_posix.cpp), or on Windows, which
// has no such sockets (nor has Wine), a loopback TCP port named by a port file
// (vhid_transport_win.cpp). The reports are the same 65 bytes either way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace myrk5::sim::transport {

using Handle = std::intptr_t; // a socket
inline constexpr Handle kNone = -1;

// Serves the endpoint file `path`, made as `temp` first and renamed once listening, so
// that no host ever sees one that refuses connections. One left by a process that died
// is replaced. Throws std::runtime_error with a readable message when the path is too
// long, something else is at path, or another device serves it.
Handle Listen(const std::string& path, const std::string& temp);
// Removes the endpoint file, so that hosts no longer find the device.
void Remove(const std::string& path);
// The next waiting connection, or kNone.
Handle Accept(Handle listener);
// Bytes received (> 0), 0 at the end of the stream, kRetry when nothing could be read
// yet, kFailed on an error.
inline constexpr long kRetry = -1;
inline constexpr long kFailed = -2;
long Receive(Handle h, void* buf, std::size_t n);
bool SendAll(Handle h, const void* p, std::size_t n);
void Close(Handle& h); // then kNone

// Lets another thread wake a Poll: Wake makes `in` ready.
struct Waker {
    Handle in = kNone;
    Handle out = kNone;
};
Waker MakeWaker(); // throws std::runtime_error
void Wake(const Waker& w);
void Close(Waker& w);

struct PollItem {
    Handle h = kNone;
    bool ready = false; // readable, closed or failed
};
// Waits until an item is ready or timeoutMs passes (-1: no limit); false on an error.
bool Poll(PollItem* items, std::size_t n, int timeoutMs);

} // namespace myrk5::sim::transport
