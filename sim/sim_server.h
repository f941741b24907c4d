// What every transport of the simulator shares: the device, the faults between it and the
// host, the counts and the trace. A transport (the virtual bus's socket, the kernel's uhid)
// hands each request to answer() and sends what it returns.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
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
    std::string dir; // the virtual bus directory; must exist (not used over uhid)
    std::uint16_t vid = VID;
    std::uint16_t pid = PID_ZL5;
    std::string name = "sim"; // [A-Za-z0-9._-]+
    FaultPlan faults;
    std::size_t traceLimit = 100000; // oldest trace entries are dropped beyond this
    // Not empty: hosts cannot open the device, and are told this, until the refusal file
    // (RefusalPath) is removed. Plays a device without the rights to open it, or held by
    // another program. The virtual bus only: over uhid the kernel's permissions do this.
    std::string refuseOpen;
};

struct ServerCounters {
    std::uint64_t connections = 0; // hosts served (over uhid: opens of the hidraw node)
    std::uint64_t busyRejected = 0; // connections closed at once because one was being served
    std::uint64_t requests = 0; // complete 65-byte reports received
    std::uint64_t replies = 0; // input reports sent
    std::chrono::steady_clock::time_point lastReplyAt {}; // when the last one had been sent
    std::uint64_t dropped = 0; // requests lost by a drop rule
    std::uint64_t damagedEntries = 0; // log entries damaged in replies
    std::uint64_t partialReports = 0; // connections that ended inside a report
    std::uint64_t disconnects = 0; // connections ended by the host
    bool unplugged = false; // the device removed itself (unplug() or unplugAfter)
};

struct TraceEntry {
    std::uint64_t index = 0; // request index since start
    std::uint8_t reportId = 0;
    T64ByteArr data {}; // request data bytes
    bool answered = false;
    bool dropped = false;
    int damagedEntries = 0;
    std::uint8_t command() const { return data[0]; }
};

// [A-Za-z0-9._-]+, the name part hosts accept in a socket file name.
bool IsValidDeviceName(const std::string& name);

class SimServer {
public:
    SimServer(SimDevice device, ServerOptions options);
    // A transport's destructor calls stop(): its serving thread uses its members.
    virtual ~SimServer();
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    // Makes the device appear and starts serving. Throws std::runtime_error with a readable
    // message. May be called again after stop() or an unplug: the device state is kept.
    virtual void start() = 0;
    // Ends serving (the serving thread ends and is joined); the device is gone for hosts.
    void stop();
    // Like stop(), seen by the host as the device's removal; counted in counters().unplugged.
    void unplug();
    // Where hosts find the device: its socket file, or its hidraw node.
    virtual std::string hostPath() const = 0;

    bool running() const { return running_.load(); }
    const ServerOptions& options() const { return options_; }

    ServerCounters counters() const;
    std::vector<TraceEntry> trace() const;
    // Waits until pred(counters()) holds or the timeout passes; returns the last pred result.
    bool waitFor(const std::function<bool(const ServerCounters&)>& pred,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

    // Runs f on the device under the server's lock.
    template <class F> auto withDevice(F&& f)
    {
        std::lock_guard lock(mutex_);
        return f(device_);
    }
    // Replaces the fault plan (and its counts); takes effect with the next request.
    void setFaults(FaultPlan plan);

protected:
    // What to send for one request, and how long to hold it back first.
    struct Answer {
        std::optional<T64ByteArr> reply;
        std::chrono::milliseconds wait {0};
        std::optional<FaultInjector::Outcome::Aside> aside; // sent apart, `after` past the wait
    };
    // One complete report from the host: counted, traced, passed through the faults.
    Answer answer(const TReport& request);
    // One input report to the host; false when it cannot be sent (the host has gone).
    virtual bool sendReport(const T64ByteArr& data) = 0;
    // Sends a's reply when its wait is over and queues its aside, sending the queued ones
    // that come due meanwhile. False when a stop was asked for or a send failed.
    bool deliver(const Answer& a);
    // Sends the queued reports that are due; false when a send failed.
    bool sendDueAsides();
    // Milliseconds until the next queued report is due, as a poll's timeout (-1: none).
    int untilNextAside() const;
    // The host they were for has gone.
    void dropAsides() { asides_.clear(); }
    void countReply();
    // A host came (true: the device is to unplug itself now) or left (partial: mid-report).
    bool countConnection();
    void countHostLeft(bool partial);
    void countBusyRejected();
    bool unplugDue() const;
    // The device is gone; selfUnplug: it removed itself (unplugAfter), which then happened.
    void noteEnded(bool unplugged, bool selfUnplug);
    void noteStarted();

    // The serving thread. A transport's start() joins one that ended by itself
    // (joinEnded), makes a fresh waker (renewWaker) and runs its loop (serve); the loop
    // ends when stopRequested_ is set and the waker wakes it.
    void joinEnded();
    void renewWaker();
    void serve(std::function<void()> loop);
    // Waits ms, sending the queued reports that come due; false, sooner, when a stop is
    // asked for or a send failed.
    bool sleepInterruptibly(std::chrono::milliseconds ms);

    ServerOptions options_;
    std::atomic<bool> running_ {false};
    std::atomic<bool> stopRequested_ {false};
    std::atomic<bool> unplugRequested_ {false};
    transport::Waker waker_;

private:
    SimDevice device_;
    FaultInjector faults_;
    mutable std::mutex mutex_; // device_, faults_, counters_, trace_
    mutable std::condition_variable changed_;
    ServerCounters counters_;
    std::deque<TraceEntry> trace_;
    std::thread thread_;
    // Reports sent apart from the stream, by when they are due; the serving thread's alone.
    std::multimap<std::chrono::steady_clock::time_point, T64ByteArr> asides_;
};

} // namespace myrk5::sim
