// Serves one SimDevice on the virtual HID bus at <dir>/<vid>-<pid>-<name>.sock (a Unix
// stream socket, or on Windows a port file; vhid_transport.h), one connection at a time,
// 65-byte reports both ways.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/identity.h"
#include "protocol/protocol.h"
#include "sim/faults.h"
#include "sim/sim_device.h"
#include "sim/vhid_transport.h"

namespace myrk5::sim {

struct ServerOptions {
    std::string dir;  // the bus directory; must exist
    std::uint16_t vid = VID;
    std::uint16_t pid = PID_ZL5;
    std::string name = "sim";  // [A-Za-z0-9._-]+
    FaultPlan faults;
    std::size_t traceLimit = 100000;  // oldest trace entries are dropped beyond this
    // Not empty: hosts cannot open the device, and are told this, until the refusal file
    // (RefusalPath) is removed. Plays a device without the rights to open it, or held by
    // another program.
    std::string refuseOpen;
};

struct ServerCounters {
    std::uint64_t connections = 0;     // hosts served
    std::uint64_t busyRejected = 0;    // connections closed at once because one was being served
    std::uint64_t requests = 0;        // complete 65-byte reports received
    std::uint64_t replies = 0;         // input reports sent
    std::uint64_t dropped = 0;         // requests lost by a drop rule
    std::uint64_t damagedEntries = 0;  // log entries damaged in replies
    std::uint64_t partialReports = 0;  // connections that ended inside a report
    std::uint64_t disconnects = 0;     // connections ended by the host
    bool unplugged = false;            // the device removed itself (unplug() or unplugAfter)
};

struct TraceEntry {
    std::uint64_t index = 0;  // request index since start
    std::uint8_t reportId = 0;
    T64ByteArr data{};        // request data bytes
    bool answered = false;
    bool dropped = false;
    int damagedEntries = 0;
    std::uint8_t command() const { return data[0]; }
};

class VhidServer {
public:
    VhidServer(SimDevice device, ServerOptions options);
    ~VhidServer();
    VhidServer(const VhidServer&) = delete;
    VhidServer& operator=(const VhidServer&) = delete;

    // Creates the socket and starts serving. Throws std::runtime_error with a readable
    // message (missing directory, bad name, path too long, socket already served).
    // May be called again after stop() or an unplug: the device state is kept.
    void start();
    // Ends serving: removes the socket file, closes the connection, joins the thread.
    void stop();
    // Like stop(), seen by the host as the device's removal; counted in counters().unplugged.
    void unplug();

    bool running() const { return running_.load(); }
    const std::string& socketPath() const { return path_; }
    static std::string SocketFileName(std::uint16_t vid, std::uint16_t pid, const std::string& name);
    // The file beside the endpoint whose first line is why the device cannot be opened,
    // as the hosts' virtual bus reads it.
    std::string refusalPath() const { return path_ + ".refused"; }

    ServerCounters counters() const;
    std::vector<TraceEntry> trace() const;
    // Waits until pred(counters()) holds or the timeout passes; returns the last pred result.
    bool waitFor(const std::function<bool(const ServerCounters&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Runs f on the device under the server's lock.
    template <class F>
    auto withDevice(F&& f) {
        std::lock_guard lock(mutex_);
        return f(device_);
    }
    // Replaces the fault plan (and its counts); takes effect with the next request.
    void setFaults(FaultPlan plan);

private:
    void run();
    void serve(transport::Handle conn);
    bool sleepInterruptibly(std::chrono::milliseconds ms);
    void wake();

    SimDevice device_;
    ServerOptions options_;
    FaultInjector faults_;
    std::string path_;

    mutable std::mutex mutex_;  // device_, faults_, counters_, trace_
    mutable std::condition_variable changed_;
    ServerCounters counters_;
    std::deque<TraceEntry> trace_;

    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> unplugRequested_{false};
    transport::Handle listener_ = transport::kNone;
    transport::Waker waker_;
};

}  // namespace myrk5::sim
