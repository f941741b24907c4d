#include "sim/vhid_server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace myrk5::sim {

namespace {

// [A-Za-z0-9._-]+, the name part hosts accept in a socket file name.
bool IsValidName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

}  // namespace

std::string VhidServer::SocketFileName(std::uint16_t vid, std::uint16_t pid, const std::string& name) {
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x-", vid, pid);
    return ids + name + ".sock";
}

VhidServer::VhidServer(SimDevice device, ServerOptions options)
    : device_(std::move(device)), options_(std::move(options)), faults_(options_.faults) {
    path_ = options_.dir + "/" + SocketFileName(options_.vid, options_.pid, options_.name);
}

VhidServer::~VhidServer() {
    stop();
    transport::Close(waker_);
}

void VhidServer::start() {
    if (running_) return;
    if (thread_.joinable()) thread_.join();  // after an unplug of its own

    if (!IsValidName(options_.name))
        throw std::runtime_error("device name \"" + options_.name + "\" may hold only A-Z a-z 0-9 . _ -");
    std::error_code ec;
    if (options_.dir.empty()) throw std::runtime_error("no virtual HID bus directory given");
    if (!std::filesystem::is_directory(options_.dir, ec))
        throw std::runtime_error("virtual HID bus directory " + options_.dir + " does not exist");

    const std::string temp = options_.dir + "/." + SocketFileName(options_.vid, options_.pid, options_.name) + ".tmp";
    transport::Handle listener = transport::Listen(path_, temp);
    transport::Close(waker_);
    try {
        waker_ = transport::MakeWaker();
    } catch (...) {
        transport::Close(listener);
        transport::Remove(path_);
        throw;
    }
    listener_ = listener;
    if (!options_.refuseOpen.empty()) {
        std::ofstream refusal(refusalPath(), std::ios::trunc);
        refusal << options_.refuseOpen << '\n';
    }
    stopRequested_ = false;
    unplugRequested_ = false;
    {
        std::lock_guard lock(mutex_);
        counters_.unplugged = false;
    }
    running_ = true;
    thread_ = std::thread(&VhidServer::run, this);
}

void VhidServer::wake() { transport::Wake(waker_); }

void VhidServer::stop() {
    if (!thread_.joinable()) return;
    stopRequested_ = true;
    wake();
    thread_.join();
}

void VhidServer::unplug() {
    if (!thread_.joinable()) return;
    unplugRequested_ = true;
    stop();
}

void VhidServer::setFaults(FaultPlan plan) {
    std::lock_guard lock(mutex_);
    faults_ = FaultInjector(std::move(plan));
}

ServerCounters VhidServer::counters() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

std::vector<TraceEntry> VhidServer::trace() const {
    std::lock_guard lock(mutex_);
    return {trace_.begin(), trace_.end()};
}

bool VhidServer::waitFor(const std::function<bool(const ServerCounters&)>& pred,
                         std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return pred(counters_); });
}

bool VhidServer::sleepInterruptibly(std::chrono::milliseconds ms) {
    const auto deadline = std::chrono::steady_clock::now() + ms;
    for (;;) {
        if (stopRequested_) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return true;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        transport::PollItem p{waker_.in};
        transport::Poll(&p, 1, int(left.count()));
    }
}

void VhidServer::run() {
    transport::Handle conn = transport::kNone;
    bool selfUnplug = false;
    while (!stopRequested_ && !selfUnplug) {
        transport::PollItem items[2] = {{waker_.in}, {listener_}};
        if (!transport::Poll(items, 2, -1)) break;
        if (items[0].ready) break;
        if (!items[1].ready) continue;
        conn = transport::Accept(listener_);
        if (conn == transport::kNone) continue;
        {
            std::lock_guard lock(mutex_);
            ++counters_.connections;
            selfUnplug = faults_.unplugDue();
        }
        changed_.notify_all();
        if (!selfUnplug) {
            serve(conn);
            std::lock_guard lock(mutex_);
            selfUnplug = faults_.unplugDue();
        }
        if (!selfUnplug && !stopRequested_) transport::Close(conn);
    }

    // Removal: the file goes first, so a host that sees the connection end no longer finds it.
    const bool unplugging = selfUnplug || unplugRequested_;
    transport::Remove(path_);
    std::error_code ec;
    std::filesystem::remove(refusalPath(), ec);
    transport::Close(conn);
    transport::Close(listener_);
    {
        std::lock_guard lock(mutex_);
        if (unplugging) counters_.unplugged = true;
        if (selfUnplug) faults_.disarmUnplug();
        running_ = false;
    }
    changed_.notify_all();
}

// Serves one connection until the host leaves, a stop is asked for, or the unplug is due.
// The caller closes conn.
void VhidServer::serve(transport::Handle conn) {
    TReport in;
    auto* buf = reinterpret_cast<std::uint8_t*>(&in);
    std::size_t have = 0;
    const auto hostLeft = [&] {
        std::lock_guard lock(mutex_);
        if (have > 0) ++counters_.partialReports;
        ++counters_.disconnects;
    };
    for (;;) {
        transport::PollItem items[3] = {{waker_.in}, {conn}, {listener_}};
        if (!transport::Poll(items, 3, -1)) return;
        if (items[0].ready) return;
        // The current host first: when it has just left, a waiting host is the next one
        // served, not turned away.
        if (items[2].ready && !items[1].ready) {
            // One host at a time: a second one is turned away at once.
            transport::Handle other = transport::Accept(listener_);
            if (other != transport::kNone) {
                transport::Close(other);
                {
                    std::lock_guard lock(mutex_);
                    ++counters_.busyRejected;
                }
                changed_.notify_all();
            }
        }
        if (!items[1].ready) continue;

        const long n = transport::Receive(conn, buf + have, kReportWireSize - have);
        if (n == transport::kRetry) continue;
        if (n <= 0) {
            hostLeft();
            changed_.notify_all();
            return;
        }
        have += std::size_t(n);
        if (have < kReportWireSize) continue;
        have = 0;

        FaultInjector::Outcome out;
        std::chrono::milliseconds latency;
        {
            std::lock_guard lock(mutex_);
            TraceEntry t;
            t.index = faults_.requests();
            out = faults_.process(device_, in.Data);
            latency = faults_.plan().latency;
            ++counters_.requests;
            counters_.dropped += out.dropped ? 1 : 0;
            counters_.damagedEntries += std::uint64_t(out.damagedEntries);
            if (options_.traceLimit > 0) {
                t.reportId = in.ReportID;
                t.data = in.Data;
                t.answered = out.reply.has_value();
                t.dropped = out.dropped;
                t.damagedEntries = out.damagedEntries;
                trace_.push_back(t);
                if (trace_.size() > options_.traceLimit) trace_.pop_front();
            }
        }
        changed_.notify_all();

        if (out.reply) {
            if (latency.count() > 0 && !sleepInterruptibly(latency)) return;
            if (out.delay.count() > 0 && !sleepInterruptibly(out.delay)) return;
            TReport reply;
            reply.Data = *out.reply;
            if (!transport::SendAll(conn, &reply, kReportWireSize)) {
                hostLeft();
                changed_.notify_all();
                return;
            }
            {
                std::lock_guard lock(mutex_);
                ++counters_.replies;
            }
            changed_.notify_all();
        }
        std::lock_guard lock(mutex_);
        if (faults_.unplugDue()) return;
    }
}

}  // namespace myrk5::sim
