// Multi-step device operations (send, await a reply within a bound, pause,
// update a window) written as coroutines and run on the UI thread. Qt timers
// and the link's signals resume them: no threads, no polling, no sleeping.
//
//   Sequence ReadClock::run() {
//       const Wake claimed = co_await runner_.claim(2s);
//       if (claimed != Wake::Ready) co_return;                        // link busy
//       runner_.send(report, rtReadClock);
//       const Wake replied = co_await runner_.reply(3s);
//       if (replied != Wake::Ready) co_return;                        // silence or removal
//       co_await runner_.pause(1s);
//   }
//
// Keep each co_await a statement of its own (as above): GCC 12 miscompiles a
// coroutine that ends in an `if` whose condition holds a co_await.
//
// A runner drives one operation at a time. Every await ends at its bound, at
// once when the device goes away, and when the owner stops the operation.
// Resumptions are queued, so an operation never runs inside a reply handler.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <optional>
#include <utility>

#include "device/link.h"

namespace myrk5 {

// How an await ended.
enum class Wake {
    Ready,    // what was awaited holds
    Timeout,  // the bound passed first
    Removed,  // the device went away
    Stopped,  // the owner stopped the operation
};

// The coroutine type of an operation. It starts suspended; a runner resumes it.
class Sequence {
public:
    struct promise_type {
        Sequence get_return_object() { return Sequence(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { error = std::current_exception(); }
        std::exception_ptr error;
    };
    using Handle = std::coroutine_handle<promise_type>;

    Sequence(Sequence&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Sequence& operator=(Sequence&&) = delete;
    ~Sequence()
    {
        if (h_)
            h_.destroy();
    }
    Handle release() { return std::exchange(h_, {}); }

private:
    explicit Sequence(Handle h) : h_(h) {}
    Handle h_;
};

class SequenceRunner : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using ms = std::chrono::milliseconds;

    explicit SequenceRunner(QObject* parent = nullptr);
    ~SequenceRunner() override;

    // Runs op on link up to its first await, now. False (op dropped) when an
    // operation runs already or there is no link.
    bool start(DeviceLink* link, Sequence op);
    bool isRunning() const { return bool(handle_); }
    // Ends the operation at its current or next await, which returns Stopped.
    void stop();
    // Re-checks the current await: state it watches changed outside the link.
    void wake();

    DeviceLink* link() const { return link_; }
    bool removed() const { return !link_ || link_->isRemoved(); }

    // ---- steps, for the operation's coroutine --------------------------------

    // The send step on this operation's link; false when the device is gone.
    bool send(const TReport& report, std::optional<THidRequestType> kind,
              DataHandler handler = DataHandler::DeviceRead, bool echo = true);

    class Await {
    public:
        bool await_ready();
        void await_suspend(std::coroutine_handle<>) { runner_->arm(*this); }
        Wake await_resume() const { return runner_->lastWake_; }

    private:
        friend class SequenceRunner;
        Await(SequenceRunner* r, std::function<bool()> ready, Clock::time_point deadline, bool claim)
            : runner_(r), ready_(std::move(ready)), deadline_(deadline), claim_(claim) {}
        SequenceRunner* runner_;
        std::function<bool()> ready_;
        Clock::time_point deadline_;
        bool claim_;
    };

    // Until ready() holds (re-checked on every change of the link and on wake()).
    Await until(std::function<bool()> ready, Clock::time_point deadline);
    Await until(std::function<bool()> ready, ms bound) { return until(std::move(ready), Clock::now() + bound); }
    // Until the reply handler has dealt with the pending request (kind back to rtNone).
    Await reply(ms bound);
    // A pause; ends early only on removal or stop (then not Timeout).
    Await pause(ms duration);
    // Takes the link once no other operation owns it and no request is pending.
    Await claim(ms bound);
    // After a claim timed out on a pending kind whose reply never came: takes the
    // link anyway, unless another operation owns it. True when this one owns it.
    bool takeOver();
    // Gives the link back before the operation ends (it is given back at the end anyway).
    void release();
    // After a reply bound passed: the request is no longer pending, so a late
    // answer is ignored rather than taken for the next request's.
    void dropPending(THidRequestType kind);

signals:
    // The operation's coroutine has returned (or was stopped).
    void finished();

private:
    void arm(const Await& a);
    std::optional<Wake> evaluate(const Await& a);
    void scheduleCheck();
    void check();
    void resume();
    void finish();

    QPointer<DeviceLink> link_;
    Sequence::Handle handle_;
    std::optional<Await> waiting_;
    Wake lastWake_ = Wake::Ready;
    bool stopRequested_ = false;
    bool checkQueued_ = false;
    QTimer deadline_;
    QMetaObject::Connection stateConn_, removedConn_, destroyedConn_;
};

}  // namespace myrk5
