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
    // The frame is destroyed without running further: nothing more is sent.
    if (handle_)
        handle_.destroy();
    handle_ = {};
    release();
}

bool SequenceRunner::start(DeviceLink* link, Sequence op)
{
    if (handle_ || !link)
        return false;
    handle_ = op.release();
    link_ = link;
    stopRequested_ = false;
    waiting_.reset();
    stateConn_ = connect(link, &DeviceLink::stateChanged, this, &SequenceRunner::scheduleCheck);
    removedConn_ = connect(link, &DeviceLink::removed, this, &SequenceRunner::scheduleCheck);
    destroyedConn_ = connect(link, &QObject::destroyed, this, &SequenceRunner::scheduleCheck);
    resume();
    return true;
}

void SequenceRunner::stop()
{
    if (!handle_)
        return;
    stopRequested_ = true;
    scheduleCheck();
}

void SequenceRunner::wake() { scheduleCheck(); }

bool SequenceRunner::send(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler,
                          bool echo)
{
    return link_ && link_->SendReport(report, kind, handler, echo);
}

SequenceRunner::Await SequenceRunner::until(std::function<bool()> ready, Clock::time_point deadline)
{
    return Await(this, std::move(ready), deadline, false);
}

SequenceRunner::Await SequenceRunner::reply(ms bound)
{
    return until([this] { return link_ && link_->HidRequestType().load() == rtNone; }, bound);
}

SequenceRunner::Await SequenceRunner::pause(ms duration)
{
    return until([] { return false; }, duration);
}

SequenceRunner::Await SequenceRunner::claim(ms bound)
{
    return Await(this, [this] {
        if (!link_ || link_->HidRequestType().load() != rtNone)
            return false;
        return link_->owner() == nullptr || link_->owner() == this;
    }, Clock::now() + bound, true);
}

bool SequenceRunner::takeOver()
{
    if (!link_ || (link_->owner() && link_->owner() != this))
        return false;
    link_->setOwner(this);
    return true;
}

void SequenceRunner::release()
{
    if (link_ && link_->owner() == this)
        link_->setOwner(nullptr);
}

void SequenceRunner::dropPending(THidRequestType kind)
{
    if (link_ && link_->HidRequestType().load() == kind)
        link_->HidRequestType().store(rtNone);
}

std::optional<Wake> SequenceRunner::evaluate(const Await& a)
{
    if (stopRequested_)
        return Wake::Stopped;
    if (removed())
        return Wake::Removed;
    if (a.ready_()) {
        if (a.claim_)
            link_->setOwner(this);
        return Wake::Ready;
    }
    if (Clock::now() >= a.deadline_)
        return Wake::Timeout;
    return std::nullopt;
}

bool SequenceRunner::Await::await_ready()
{
    // Already settled: go on without a trip through the event loop.
    const auto w = runner_->evaluate(*this);
    if (w && *w != Wake::Timeout) {
        runner_->lastWake_ = *w;
        return true;
    }
    return false;
}

void SequenceRunner::arm(const Await& a)
{
    waiting_ = a;
    const auto left = std::chrono::duration_cast<ms>(a.deadline_ - Clock::now()).count();
    deadline_.start(int(std::clamp<qint64>(left, 0, INT_MAX)));
    if (stopRequested_ || removed())
        scheduleCheck();
}

void SequenceRunner::scheduleCheck()
{
    if (checkQueued_ || !handle_)
        return;
    checkQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        checkQueued_ = false;
        check();
    }, Qt::QueuedConnection);
}

void SequenceRunner::check()
{
    if (!handle_ || !waiting_)
        return;
    const auto w = evaluate(*waiting_);
    if (!w) {
        // A timer that fired a little early: wait for the rest.
        if (!deadline_.isActive())
            arm(*waiting_);
        return;
    }
    waiting_.reset();
    deadline_.stop();
    lastWake_ = *w;
    resume();
}

void SequenceRunner::resume()
{
    QPointer<SequenceRunner> self(this);
    handle_.resume();
    if (!self)
        return;  // the operation's owner went away during the step
    if (handle_ && handle_.done())
        finish();
}

void SequenceRunner::finish()
{
    auto error = handle_.promise().error;
    handle_.destroy();
    handle_ = {};
    waiting_.reset();
    deadline_.stop();
    release();
    disconnect(stateConn_);
    disconnect(removedConn_);
    disconnect(destroyedConn_);
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            qWarning("device operation failed: %s", e.what());
        } catch (...) {
            qWarning("device operation failed");
        }
    }
    emit finished();
}

}  // namespace myrk5
