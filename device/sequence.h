// Multi-step device operations (send, await a reply within a bound, pause)
// written as coroutines and run on the UI thread. Qt timers and the link's
// signals resume them: no threads, no polling, no sleeping.
//
//   Sequence ReadClock::run() {
//       const bool free = co_await claimed();              // a sub-sequence: claim or say why not
//       if (!free) co_return;
//       const Reply r = co_await runner_.request(ReadClockReport(), rtReadClock, 3s);
//       if (!r.ok()) co_return;                             // silence or removal
//       clock_ = ClockBytes(r.data);
//   }
//
// A runner drives one operation at a time. Every await ends at its bound, at
// once when the device goes away, and when the owner stops the operation.
// An operation never runs inside a reply handler: it resumes once the link has
// handed the report over, at once when nothing else read waits, else queued
// behind what does.
// A sequence may await another (Task<T>); both belong to the same runner, and
// awaiting another runner's step is refused with an exception.
//
// Keep each co_await a statement of its own (as above): the whole of an expression
// statement, the whole initialiser of a variable declared in a block, or the whole right
// side of an assignment statement; never in a condition, an argument, an operand or
// after co_return. GCC 12 miscompiles a
// co_await in the condition of an `if` or a loop: the awaited sequence crashes when it
// resumes. The test command checks the rule (scripts/check_co_await.py).
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "device/channel.h"

namespace myrk5 {

// How an await ended.
enum class Wake {
    Ready, // what was awaited holds (a pause: its time has passed)
    Timeout, // the bound passed first
    Removed, // the device went away
    Stopped, // the owner stopped the operation
};

// The answer to one request, or why there is none.
struct Reply {
    Wake wake = Wake::Stopped;
    T64ByteArr data {};
    std::chrono::steady_clock::time_point askedAt {}; // when the request it answers was sent
    bool ok() const { return wake == Wake::Ready; }
};

class SequenceRunner;

namespace detail {

// Shared by a runner and the frames it drives, so a frame can tell that its
// runner went away while it was running.
struct RunState {
    SequenceRunner* runner = nullptr;
    bool alive = true;
};

struct PromiseBase {
    std::shared_ptr<RunState> state;
    std::coroutine_handle<> continuation; // the sequence awaiting this one
    std::exception_ptr error;
    void unhandled_exception() { error = std::current_exception(); }
};

struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept
    {
        const auto next = h.promise().continuation;
        return next ? next : std::noop_coroutine();
    }
    void await_resume() noexcept { }
};

template <class T> struct ValuePromise : PromiseBase {
    std::optional<T> value;
    void return_value(T v) { value = std::move(v); }
};
template <> struct ValuePromise<void> : PromiseBase {
    void return_void() { }
};

} // namespace detail

// A coroutine of a device operation. It starts suspended; a runner resumes it, or
// another sequence of the same runner awaits it and gets its result.
template <class T = void> class [[nodiscard]] Task {
public:
    struct promise_type : detail::ValuePromise<T> {
        Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        detail::FinalAwaiter final_suspend() noexcept { return {}; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) { }
    Task& operator=(Task&&) = delete;
    ~Task()
    {
        if (h_)
            h_.destroy();
    }
    Handle release() { return std::exchange(h_, {}); }

    bool await_ready() const noexcept { return false; }
    template <class P> std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent)
    {
        h_.promise().state = parent.promise().state;
        h_.promise().continuation = parent;
        return h_;
    }
    T await_resume()
    {
        auto& p = h_.promise();
        if (p.error)
            std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>)
            return std::move(*p.value);
    }

private:
    explicit Task(Handle h) : h_(h) { }
    Handle h_;
};
using Sequence = Task<void>;

class SequenceRunner : public QObject {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;
    using ms = std::chrono::milliseconds;

    explicit SequenceRunner(QObject* parent = nullptr);
    ~SequenceRunner() override;

    // Runs op on the channel up to its first await, now. False (op dropped) when an
    // operation runs already or there is no channel.
    bool start(DeviceChannel* link, Sequence op);
    bool isRunning() const { return bool(root_); }
    // Ends the operation at its current or next await, which returns Stopped.
    void stop();
    // Re-checks the current await: state it watches changed outside the link.
    void wake();

    DeviceChannel* link() const { return link_; }
    bool removed() const { return !link_ || link_->isRemoved(); }
    // The message of an exception that ended the last operation; empty when none did.
    const QString& error() const { return error_; }

    // ---- steps, for the operation's coroutine --------------------------------

    // The send step, through this operation's claim; false when the device is gone. Sending
    // without the claim is a fault of the operation: it throws.
    bool send(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler = DataHandler::DeviceRead,
              bool echo = true, AnswerCheck accepts = {});
    bool write(const TReport& report, bool echo = true)
    {
        return send(report, std::nullopt, DataHandler::DeviceRead, echo);
    }
    // The operation holds the channel's claim.
    bool claimed() const { return bool(claim_); }
    // Its awaited requests are given up (their answers, when they come, are only shown).
    void giveUp();

    class [[nodiscard]] Await {
    public:
        bool await_ready() const noexcept { return false; }
        template <class P> bool await_suspend(std::coroutine_handle<P> h)
        {
            const auto& state = h.promise().state;
            if (!state || !state->alive)
                return true; // the runner is gone: park here; the frame is destroyed next
            if (state->runner != runner_)
                throw std::logic_error("a sequence awaited a step of another device operation");
            return runner_->suspend(*this, h);
        }
        [[nodiscard]] Wake await_resume() const { return runner_->lastWake_; }

    protected:
        friend class SequenceRunner;
        enum class Mode { Until, Pause, Claim, Reply };
        Await(SequenceRunner* r, std::function<bool()> ready, Clock::time_point deadline, Mode mode)
            : runner_(r), ready_(std::move(ready)), deadline_(deadline), mode_(mode)
        {
        }
        SequenceRunner* runner_;
        std::function<bool()> ready_;
        Clock::time_point deadline_;
        Mode mode_;
    };

    class [[nodiscard]] ReplyAwait : public Await {
    public:
        [[nodiscard]] Reply await_resume() const { return runner_->takeReply(); }

    private:
        friend class SequenceRunner;
        using Await::Await;
    };

    // Until ready() holds (re-checked on every change of the link and on wake()).
    Await until(std::function<bool()> ready, Clock::time_point deadline);
    Await until(std::function<bool()> ready, ms bound) { return until(std::move(ready), Clock::now() + bound); }
    // A pause: Ready once it has passed; ends early only on removal or stop.
    Await pause(ms duration);
    // Takes the channel's claim once nobody holds it and no other's request is awaited.
    Await claim(ms bound);
    // Until the device has answered the writes sent before, or has had time to:
    // the next request's reply is then not an earlier write's answer.
    Await settled();
    // The reply to this operation's pending request. When the bound passes first the
    // request is given up, so a late answer is ignored rather than taken for the next.
    ReplyAwait reply(ms bound);
    // A request as one step: settle, send with its kind, await the reply.
    Task<Reply> request(TReport report, THidRequestType kind, ms bound, DataHandler handler = DataHandler::DeviceRead,
                        bool echo = true);

    // After a claim timed out on another's request whose reply never came: gives that
    // request up and takes the claim, unless another operation holds it. True when this one holds it.
    bool takeOver();
    // Gives the claim back before the operation ends (it is given back at the end anyway).
    void release();

signals:
    // The operation's coroutine has returned, was stopped or failed (error()).
    void finished();

private:
    bool suspend(const Await& a, std::coroutine_handle<> h);
    std::optional<Wake> evaluate(const Await& a);
    Reply takeReply();
    void arm();
    void scheduleCheck();
    void onDelivered(bool idle);
    void check();
    void resume(std::coroutine_handle<> h);
    void finish();

    QPointer<DeviceChannel> link_;
    std::optional<Claim> claim_;
    std::shared_ptr<detail::RunState> state_;
    Sequence::Handle root_;
    std::coroutine_handle<> waiting_; // the innermost sequence, suspended at an await
    std::optional<Await> await_;
    Wake lastWake_ = Wake::Ready;
    bool stopRequested_ = false;
    bool checkQueued_ = false;
    bool checkAfterDelivery_ = false;
    bool stepping_ = false;
    QString error_;
    QTimer deadline_;
    QMetaObject::Connection stateConn_, removedConn_, destroyedConn_, deliveredConn_;
};

} // namespace myrk5
