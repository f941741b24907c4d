#include "sequence.h"

#include <QMetaObject>
#include <algorithm>
#include <climits>

namespace myrk5 {

SequenceRunner::SequenceRunner(QObject* parent) : QObject(parent)
{
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);
    connect(&deadline_, &QTimer::timeout, this, &SequenceRunner::check);
}

SequenceRunner::~SequenceRunner()
{
    if (state_)
        state_->alive = false;
    // A frame that is running (its step led to our owner being destroyed) must not be
    // destroyed under its feet: it parks at its next await and resume() destroys it.
    // Otherwise it is destroyed without running further: nothing more is sent.
    if (root_ && !stepping_)
        root_.destroy();
    root_ = {};
    // What it still awaited is given up: the next operation's claim need not wait for it.
    release();
}

bool SequenceRunner::start(DeviceChannel* link, Sequence op)
{
    if (root_ || !link)
        return false;
    root_ = op.release();
    link_ = link;
    state_ = std::make_shared<detail::RunState>(detail::RunState {this, true});
    root_.promise().state = state_;
    stopRequested_ = false;
    checkAfterDelivery_ = false;
    error_.clear();
    await_.reset();
    stateConn_ = connect(link, &DeviceChannel::stateChanged, this, &SequenceRunner::scheduleCheck);
    removedConn_ = connect(link, &DeviceChannel::removed, this, &SequenceRunner::scheduleCheck);
    destroyedConn_ = connect(link, &QObject::destroyed, this, &SequenceRunner::scheduleCheck);
    deliveredConn_ = connect(link, &DeviceChannel::delivered, this, &SequenceRunner::onDelivered);
    resume(root_);
    return true;
}

void SequenceRunner::stop()
{
    if (!root_)
        return;
    stopRequested_ = true;
    scheduleCheck();
}

void SequenceRunner::wake() { scheduleCheck(); }

bool SequenceRunner::send(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler, bool echo,
                          AnswerCheck accepts)
{
    if (!claim_)
        throw std::logic_error("a device operation sent without the device's claim");
    return claim_->SendReport(report, kind, handler, echo, std::move(accepts));
}

void SequenceRunner::giveUp()
{
    if (claim_)
        claim_->giveUp();
}

SequenceRunner::Await SequenceRunner::until(std::function<bool()> ready, Clock::time_point deadline)
{
    return Await(this, std::move(ready), deadline, Await::Mode::Until);
}

SequenceRunner::Await SequenceRunner::pause(ms duration)
{
    return Await(
        this, [] { return false; }, Clock::now() + duration, Await::Mode::Pause);
}

SequenceRunner::Await SequenceRunner::claim(ms bound)
{
    return Await(
        this, [this] { return claim_ || (link_ && link_->claimable(this)); }, Clock::now() + bound, Await::Mode::Claim);
}

SequenceRunner::Await SequenceRunner::settled()
{
    // Waiting out the quiet time is how it settles: the deadline is the link's own.
    const auto deadline = link_ ? link_->settleDeadline() : Clock::now();
    return Await(
        this, [this] { return !link_ || link_->settled(); }, deadline, Await::Mode::Pause);
}

SequenceRunner::ReplyAwait SequenceRunner::reply(ms bound)
{
    return ReplyAwait(
        this, [this] { return claim_ && claim_->hasAnswer(); }, Clock::now() + bound, Await::Mode::Reply);
}

Task<Reply> SequenceRunner::request(TReport report, THidRequestType kind, ms bound, DataHandler handler, bool echo)
{
    const Wake quiet = co_await settled();
    if (quiet != Wake::Ready)
        co_return Reply {quiet, {}, {}};
    if (!send(report, kind, handler, echo))
        co_return Reply {Wake::Removed, {}, {}};
    const Reply answer = co_await reply(bound);
    co_return answer;
}

bool SequenceRunner::takeOver()
{
    if (claim_)
        return true;
    if (!link_)
        return false;
    claim_ = link_->takeOver(this);
    return bool(claim_);
}

void SequenceRunner::release()
{
    if (claim_)
        claim_->giveUp();
    claim_.reset();
}

std::optional<Wake> SequenceRunner::evaluate(const Await& a)
{
    if (stopRequested_)
        return Wake::Stopped;
    if (a.ready_()) {
        if (a.mode_ == Await::Mode::Claim && !claim_)
            claim_ = link_->claim(this);
        return Wake::Ready;
    }
    if (removed())
        return Wake::Removed;
    if (Clock::now() >= a.deadline_)
        return a.mode_ == Await::Mode::Pause ? Wake::Ready : Wake::Timeout;
    return std::nullopt;
}

Reply SequenceRunner::takeReply()
{
    Reply r {lastWake_, {}};
    if (lastWake_ == Wake::Ready) {
        if (auto a = claim_ ? claim_->take() : std::nullopt) {
            r.data = a->data;
            r.askedAt = a->askedAt;
        } else
            r.wake = Wake::Removed; // the channel went away with it
    } else {
        giveUp();
    }
    return r;
}

bool SequenceRunner::suspend(const Await& a, std::coroutine_handle<> h)
{
    // Settled already: go on without a trip through the event loop. A passed
    // deadline still takes one, so a loop of short bounds cannot starve the others.
    const auto w = evaluate(a);
    if (w && (*w != Wake::Timeout && !(a.mode_ == Await::Mode::Pause && !a.ready_()))) {
        lastWake_ = *w;
        return false;
    }
    await_ = a;
    waiting_ = h;
    arm();
    return true;
}

void SequenceRunner::arm()
{
    const auto left = std::chrono::duration_cast<ms>(await_->deadline_ - Clock::now()).count();
    deadline_.start(int(std::clamp<qint64>(left, 0, INT_MAX)));
    if (stopRequested_ || removed())
        scheduleCheck();
}

void SequenceRunner::scheduleCheck()
{
    // A change made while the operation runs a step is seen at the step's next await.
    if (checkQueued_ || !root_ || stepping_)
        return;
    if (link_ && link_->isDelivering()) {
        checkAfterDelivery_ = true;
        return;
    }
    checkQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            checkQueued_ = false;
            check();
        },
        Qt::QueuedConnection);
}

void SequenceRunner::onDelivered(bool idle)
{
    if (!std::exchange(checkAfterDelivery_, false))
        return;
    // A report read earlier is handed over first, as it came before anything we
    // send next; otherwise this saves a trip through the event loop per reply.
    if (idle)
        check();
    else
        scheduleCheck();
}

void SequenceRunner::check()
{
    if (!root_ || !await_)
        return;
    const auto w = evaluate(*await_);
    if (!w) {
        // A timer that fired a little early: wait for the rest.
        if (!deadline_.isActive())
            arm();
        return;
    }
    await_.reset();
    deadline_.stop();
    lastWake_ = *w;
    resume(std::exchange(waiting_, {}));
}

void SequenceRunner::resume(std::coroutine_handle<> h)
{
    const auto state = state_;
    const auto root = root_;
    stepping_ = true;
    h.resume();
    if (!state->alive) {
        root.destroy(); // our owner went away during the step; the frame is parked now
        return;
    }
    stepping_ = false;
    if (root_ && root_.done())
        finish();
}

void SequenceRunner::finish()
{
    if (const auto error = root_.promise().error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            error_ = QString::fromLocal8Bit(e.what());
        } catch (...) {
            error_ = tr("The device operation failed.");
        }
        qWarning("device operation failed: %s", qPrintable(error_));
    }
    root_.destroy();
    root_ = {};
    waiting_ = {};
    await_.reset();
    deadline_.stop();
    // Anything still awaited is given up: its answers are shown and dropped.
    release();
    disconnect(stateConn_);
    disconnect(removedConn_);
    disconnect(destroyedConn_);
    disconnect(deliveredConn_);
    checkAfterDelivery_ = false;
    emit finished();
}

} // namespace myrk5

#include "moc_sequence.cpp"
