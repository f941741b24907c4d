// The pending-request kind of one device link: an atomic byte that the UI
// thread writes and workers wait on, plus whether the device is gone. Shared
// with workers so it outlives the link while they finish. Waiters sleep on a condition variable,
// so a wait never spins a core.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

#include "device/protocol.h"

namespace myrk5 {

class RequestKind {
public:
    using Clock = std::chrono::steady_clock;

    THidRequestType load() const { return static_cast<THidRequestType>(value_.load()); }
    void store(THidRequestType t)
    {
        value_.store(t);
        notify();
    }
    // The device behind this link went away; waiters should give up.
    bool gone() const { return gone_.load(); }
    void setGone()
    {
        gone_.store(true);
        notify();
    }
    // Wakes waiters without a change of kind (another flag they watch changed).
    void notify()
    {
        { std::lock_guard lock(mutex_); }
        cv_.notify_all();
    }
    // Worker threads only. Sleeps until pred() holds, the deadline passes or a stop
    // is requested; returns pred(). pred is re-checked after every store/notify.
    template <class Pred>
    bool waitUntil(Pred pred, Clock::time_point deadline, std::stop_token st = {})
    {
        std::unique_lock lock(mutex_);
        return cv_.wait_until(lock, st, deadline, pred);
    }
    bool waitFor(THidRequestType want, Clock::duration timeout, std::stop_token st = {})
    {
        return waitUntil([&] { return load() == want || gone(); }, Clock::now() + timeout, st) && !gone();
    }

private:
    std::atomic<std::uint8_t> value_{rtNone};
    std::atomic<bool> gone_{false};
    std::mutex mutex_;
    std::condition_variable_any cv_;
};
static_assert(std::atomic<std::uint8_t>::is_always_lock_free);

}  // namespace myrk5
