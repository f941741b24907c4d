/*
 * Runs the serving thread of a simulated device and keeps its state, leaving the actual sending to
 * a transport's sendReport(). The transport's loop passes each request to answer(), which puts it
 * through the fault injector under mutex_; deliver() then waits and sends with the lock released,
 * so counters and trace stay readable meanwhile. Changes to the counters signal changed_, which
 * wakes waitFor(). Asides wait in a queue ordered by due time that only the serving thread
 * touches, so it needs no lock.
 */
#include "sim/sim_server.h"

#include <algorithm>
#include <climits>

namespace myrk5::sim {

bool IsValidDeviceName(const std::string& name)
{
    // all_of holds for an empty string, hence the separate test. A '/' fails, so the name cannot
    // lead out of a directory.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
            c == '-';
    });
}

// faults_ copies from options_, not from the moved-from parameter; this relies on options_ being
// declared first.
SimServer::SimServer(SimDevice device, ServerOptions options)
    : options_(std::move(options)), device_(std::move(device)), faults_(options_.faults)
{
}

SimServer::~SimServer() { transport::Close(waker_); }

void SimServer::joinEnded()
{
    // A loop that ended by itself leaves its thread joinable, and assigning a new thread over it
    // would terminate the process.
    if (thread_.joinable())
        thread_.join();
}

void SimServer::renewWaker()
{
    transport::Close(waker_);
    waker_ = transport::MakeWaker();
}

void SimServer::serve(std::function<void()> loop)
{
    // All state is reset before the thread exists. Setting running_ afterwards could overwrite the
    // false that noteEnded() stores when a loop ends quickly.
    stopRequested_ = false;
    unplugRequested_ = false;
    dropAsides();
    noteStarted();
    running_ = true;
    thread_ = std::thread(std::move(loop));
}

void SimServer::stop()
{
    if (!thread_.joinable())
        return;
    stopRequested_ = true;
    transport::Wake(waker_);
    thread_.join();
}

void SimServer::unplug()
{
    if (!thread_.joinable())
        return;
    // Set before stop(), because the loop reads it on its way out to tell a removal from a plain
    // stop.
    unplugRequested_ = true;
    stop();
}

bool SimServer::sleepInterruptibly(std::chrono::milliseconds ms)
{
    const auto deadline = std::chrono::steady_clock::now() + ms;
    for (;;) {
        if (stopRequested_ || !sendDueAsides())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return true;
        // Rounded up: 0.4 ms left polls for 1 ms, where truncation to 0 would spin until the
        // deadline.
        int left = int(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
        // With 50 ms left and an aside due in 20, the poll lasts at most 20; the next pass sends
        // the aside and waits out the rest.
        if (const int aside = untilNextAside(); aside >= 0)
            left = std::min(left, aside);
        transport::PollItem p {waker_.in};
        transport::Poll(&p, 1, left);
    }
}

bool SimServer::deliver(const Answer& a)
{
    // Fixed before any sleeping: a wait of 10 ms and an `after` of 5 make the aside due 15 ms from
    // now, even without a reply.
    const auto turn = std::chrono::steady_clock::now() + a.wait;
    if (a.aside)
        asides_.emplace(turn + a.aside->after, a.aside->data);
    if (!a.reply)
        return true;
    if (a.wait.count() > 0 && !sleepInterruptibly(a.wait))
        return false;
    if (!sendReport(*a.reply))
        return false;
    countReply();
    return true;
}

bool SimServer::sendDueAsides()
{
    while (!asides_.empty() && asides_.begin()->first <= std::chrono::steady_clock::now()) {
        const T64ByteArr data = asides_.begin()->second;
        // Erased before sending, so a failed report is lost, not retried.
        asides_.erase(asides_.begin());
        if (!sendReport(data))
            return false;
        countReply();
    }
    return true;
}

int SimServer::untilNextAside() const
{
    if (asides_.empty())
        return -1;
    const auto left = asides_.begin()->first - std::chrono::steady_clock::now();
    // An overdue report gives 0, not a negative timeout, which would read as "none queued".
    return int(std::clamp<std::int64_t>(std::chrono::ceil<std::chrono::milliseconds>(left).count(), 0, INT_MAX));
}

void SimServer::setFaults(FaultPlan plan)
{
    std::lock_guard lock(mutex_);
    faults_ = FaultInjector(std::move(plan));
}

ServerCounters SimServer::counters() const
{
    std::lock_guard lock(mutex_);
    return counters_;
}

std::vector<TraceEntry> SimServer::trace() const
{
    std::lock_guard lock(mutex_);
    return {trace_.begin(), trace_.end()};
}

bool SimServer::waitFor(const std::function<bool(const ServerCounters&)>& pred, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(mutex_);
    // pred runs with mutex_ held, so it must not call counters(), trace() or withDevice().
    return changed_.wait_for(lock, timeout, [&] { return pred(counters_); });
}

SimServer::Answer SimServer::answer(const TReport& request)
{
    Answer a;
    {
        std::lock_guard lock(mutex_);
        TraceEntry t;
        t.index = faults_.requests();
        const FaultInjector::Outcome out = faults_.process(device_, request.Data);
        ++counters_.requests;
        counters_.dropped += out.dropped ? 1 : 0;
        counters_.damagedEntries += std::uint64_t(out.damagedEntries);
        if (options_.traceLimit > 0) {
            t.reportId = request.ReportID;
            t.data = request.Data;
            // Records that something is to be sent, not that sending succeeded.
            t.answered = out.reply.has_value() || out.aside.has_value();
            t.dropped = out.dropped;
            t.damagedEntries = out.damagedEntries;
            trace_.push_back(t);
            if (trace_.size() > options_.traceLimit)
                trace_.pop_front();
        }
        a.reply = out.reply;
        a.wait = faults_.plan().latency + out.delay;
        a.aside = out.aside;
    }
    changed_.notify_all();
    return a;
}

void SimServer::countReply()
{
    {
        std::lock_guard lock(mutex_);
        ++counters_.replies;
        counters_.lastReplyAt = std::chrono::steady_clock::now();
    }
    changed_.notify_all();
}

bool SimServer::countConnection()
{
    bool due;
    {
        std::lock_guard lock(mutex_);
        ++counters_.connections;
        due = faults_.unplugDue();
    }
    changed_.notify_all();
    return due;
}

void SimServer::countHostLeft(bool partial)
{
    {
        std::lock_guard lock(mutex_);
        if (partial)
            ++counters_.partialReports;
        // A host leaving mid-report raises both counts.
        ++counters_.disconnects;
    }
    changed_.notify_all();
}

void SimServer::countBusyRejected()
{
    {
        std::lock_guard lock(mutex_);
        ++counters_.busyRejected;
    }
    changed_.notify_all();
}

bool SimServer::unplugDue() const
{
    std::lock_guard lock(mutex_);
    return faults_.unplugDue();
}

void SimServer::noteStarted()
{
    std::lock_guard lock(mutex_);
    // The other counters run on across restarts.
    counters_.unplugged = false;
}

void SimServer::noteEnded(bool unplugged, bool selfUnplug)
{
    {
        std::lock_guard lock(mutex_);
        if (unplugged)
            counters_.unplugged = true;
        if (selfUnplug)
            faults_.disarmUnplug();
        // Cleared under the same lock as unplugged is set, so a waiter that sees unplugged also
        // finds running_ false and can call start() again.
        running_ = false;
    }
    changed_.notify_all();
}

} // namespace myrk5::sim
