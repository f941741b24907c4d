/*
 * Sends reports to one device and decides which earlier sending each returning report answers. A
 * Claim passes its calls on with its holder pointer, and the queue entries carry that pointer, so
 * an answer finds its asker. The reader thread only fills the mailbox; bell_ then brings
 * handOver(), deliver() and receive() into play, one report at a time. The mailbox fields are
 * shared under mailboxMutex_, while the queue has no lock and must stay on the channel's thread.
 */
#include "channel.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace myrk5 {

// A kind not listed gets CodeFirst, so a new kind whose answers do not start with its command code
// must be added here, or fits() refuses them.
AnswerForm FormOf(THidRequestType kind)
{
    switch (kind) {
    case rtReadLog:
    case rtReadBuildNumber:
    case rtNone: return AnswerForm::Any;
    default: return AnswerForm::CodeFirst;
    }
}

// ---- the claim ------------------------------------------------------------------

Claim::Claim(Claim&& o) noexcept : channel_(std::move(o.channel_)), holder_(std::exchange(o.holder_, nullptr))
{
    // The moved-from claim must test false, and its destructor must find no channel to release.
    o.channel_ = nullptr;
}

Claim& Claim::operator=(Claim&& o) noexcept
{
    if (this != &o) {
        release();
        channel_ = std::move(o.channel_);
        o.channel_ = nullptr;
        holder_ = std::exchange(o.holder_, nullptr);
    }
    return *this;
}

Claim::~Claim() { release(); }

void Claim::release()
{
    if (DeviceChannel* c = channel_)
        c->release(holder_);
    channel_ = nullptr;
}

bool Claim::SendReport(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler, bool echo,
                       AnswerCheck accepts)
{
    DeviceChannel* c = channel_;
    return c && c->send(holder_, report, kind, handler, echo, std::move(accepts));
}

std::optional<Claim::Answer> Claim::take()
{
    DeviceChannel* c = channel_;
    return c ? c->take(holder_) : std::nullopt;
}

bool Claim::hasAnswer() const
{
    DeviceChannel* c = channel_;
    return c && c->hasAnswer(holder_);
}

int Claim::awaiting() const
{
    DeviceChannel* c = channel_;
    return c ? c->awaiting(holder_) : 0;
}

// Unlike release(), this keeps channel_ and holder_: take() and awaiting() still find this
// holder's entries, while send() refuses because owner_ is no longer the holder.
void Claim::letGo()
{
    if (DeviceChannel* c = channel_)
        c->release(holder_);
}

void Claim::giveUp()
{
    if (DeviceChannel* c = channel_) {
        const void* h = holder_;
        c->giveUp([h](const void* r) { return r == h; });
    }
}

// ---- the channel ----------------------------------------------------------------

DeviceChannel::DeviceChannel(std::unique_ptr<hid::Device> device, QObject* parent)
    : QObject(parent), device_(std::move(device))
{
    qRegisterMetaType<myrk5::T64ByteArr>();
    // Connected before the reader starts: a first ring that nobody heard would leave wakePosted_
    // true, and post() would not ring again.
    connect(&bell_, &HandOver::rung, this, &DeviceChannel::handOver);
    startReader();
}

DeviceChannel::~DeviceChannel() { close(); }

THidRequestType DeviceChannel::HidRequestType() const
{
    for (const Entry& e : queue_)
        if (e.state == Entry::State::Awaited)
            return e.kind;
    return rtNone;
}

bool DeviceChannel::claimable(const void* holder) const
{
    if (owner_ && owner_ != holder)
        return false;
    return std::none_of(queue_.begin(), queue_.end(),
                        [&](const Entry& e) { return e.state == Entry::State::Awaited && e.holder != holder; });
}

std::optional<Claim> DeviceChannel::claim(const void* holder)
{
    if (!holder || !claimable(holder))
        return std::nullopt;
    owner_ = holder;
    emit stateChanged();
    return Claim(this, holder);
}

std::optional<Claim> DeviceChannel::takeOver(const void* holder)
{
    if (!holder || (owner_ && owner_ != holder))
        return std::nullopt;
    // Answers the others have not taken are dropped too. claim() checks again, as a listener of
    // stateChanged may have claimed in between.
    giveUp([holder](const void* r) { return r != holder; });
    return claim(holder);
}

void DeviceChannel::release(const void* holder)
{
    // A claim that has let go comes here again from its destructor and must not free a right that
    // another holder has taken since.
    if (owner_ != holder)
        return;
    owner_ = nullptr;
    emit stateChanged();
}

// Gone posts the end of the stream, which leads to removed(); Stopped posts nothing, so closing is
// not reported as a removal. post() copies buf, which the next read reuses.
void DeviceChannel::startReader()
{
    // The reader waits for reports without a time limit; close() wakes it at once.
    reader_ = std::thread([this] {
        T64ByteArr buf;
        for (;;) {
            switch (device_->read(buf, hid::Device::kForever)) {
            case hid::ReadResult::Report: post(&buf); break;
            case hid::ReadResult::Timeout: break;
            case hid::ReadResult::Gone: post(nullptr); return;
            case hid::ReadResult::Stopped: return;
            }
        }
    });
}

// The read has no time limit, so stop() must come before join(). The thread has to end before the
// members it uses are destroyed. A second call finds nothing to join.
void DeviceChannel::close()
{
    if (!reader_.joinable())
        return;
    device_->stop();
    reader_.join();
}

void DeviceChannel::post(const T64ByteArr* report)
{
    bool wake = false;
    {
        const std::lock_guard lock(mailboxMutex_);
        if (report)
            mailbox_.push_back(*report);
        else
            mailboxEnded_ = true;
        // Only a post that finds no ring pending rings. Three reports posted before the first
        // hand-over make one ring here, and handOver() rings for the other two.
        wake = !std::exchange(wakePosted_, true);
    }
    if (wake)
        bell_.ring();
}

void DeviceChannel::handOver()
{
    std::optional<T64ByteArr> report;
    bool more = false;
    {
        const std::lock_guard lock(mailboxMutex_);
        // The end of the stream is looked at only once the mailbox is empty, so reports read
        // before it are delivered first. report then stays empty, which deliver() takes as the
        // removal.
        if (!mailbox_.empty()) {
            report = mailbox_.front();
            mailbox_.pop_front();
        } else if (!std::exchange(mailboxEnded_, false)) {
            wakePosted_ = false;
            return;
        }
        more = !mailbox_.empty() || mailboxEnded_;
        wakePosted_ = more;
    }
    // One report per ring: what an operation starts in between (timers, other posted
    // calls) keeps its place.
    if (more)
        bell_.ring();
    // This comes last because a listener may destroy the channel during delivery, and no member
    // may be touched after that.
    deliver(report, !more);
}

void DeviceChannel::deliver(const std::optional<T64ByteArr>& report, bool idle)
{
    const QPointer<DeviceChannel> alive(this); // a listener may close the device
    delivering_ = true;
    if (report)
        receive(*report);
    else
        markRemoved();
    if (!alive)
        return;
    delivering_ = false;
    emit delivered(idle);
}

void DeviceChannel::echo(const T64ByteArr& data, THidRequestType kind, DataHandler handler)
{
    const std::vector<std::string> lines = handler == DataHandler::DeviceRead || handler == DataHandler::None
        ? EchoReply(data, kind).lines
        : EchoAllGroups(data);
    for (const auto& l : lines)
        emit trafficLine(QString::fromLatin1(l));
}

void DeviceChannel::ignored(const T64ByteArr& data, const char* why)
{
    echo(data, rtNone, DataHandler::DeviceRead);
    emit trafficLine(tr("Ignored: %1").arg(tr(why)));
}

// A CodeFirst request whose bytes start with 5 takes a report starting with 5 and refuses one
// starting with 6. A request of form Any refuses the 5 while that code is still in answeredCodes_.
// An empty accepts adds no condition.
bool DeviceChannel::fits(const Entry& e, const T64ByteArr& data) const
{
    if (e.form == AnswerForm::CodeFirst && data[0] != e.sent[0])
        return false;
    if (e.form == AnswerForm::Any &&
        std::any_of(answeredCodes_.begin(), answeredCodes_.end(), [&](const auto& c) { return c.first == data[0]; }))
        return false;
    return !e.accepts || e.accepts(data);
}

// from must point at an entry, as the search starts one behind it. Requests of form Any are passed
// over, having no code to be recognised by.
bool DeviceChannel::laterClaims(Queue::const_iterator from, const T64ByteArr& data) const
{
    // A request behind that carries this code takes it: the ones before got no answer.
    for (auto it = std::next(from); it != queue_.end(); ++it)
        if ((it->state == Entry::State::Awaited || it->state == Entry::State::GivenUp) &&
            it->form == AnswerForm::CodeFirst && it->sent[0] == data[0])
            return true;
    return false;
}

// next must be the entry right behind write, since std::prev(next) leads back to it. While the
// device's habit is unknown, a report of another form is taken only if nothing but writes stands
// behind; even an Answered entry there rules it out.
bool DeviceChannel::answersWrite(const Entry& write, const T64ByteArr& data, Queue::const_iterator next) const
{
    // The write's own bytes, or its command code first: the forms devices answer in.
    if (data == write.sent || data[0] == write.sent[0])
        return true;
    switch (writeAnswers_) {
    case WriteAnswers::Code: return false; // it answers writes so, and this is not one: that answer was lost
    case WriteAnswers::Other: return !laterClaims(std::prev(next), data); // its own form: in order
    case WriteAnswers::Unknown: break;
    }
    // Nothing else is awaited, so nothing else can this be.
    return std::none_of(next, queue_.cend(), [](const Entry& e) { return e.state != Entry::State::Write; });
}

// Runs only when a report arrives. With the window of 1500 ms, a request given up at 2000 ms is
// still there at 3499 and gone at 3500. Codes are added in time order, so checking the front is
// enough; requests may be given up in another order than they were sent.
void DeviceChannel::dropExpired()
{
    const auto now = Clock::now();
    while (!answeredCodes_.empty() && now >= answeredCodes_.front().second + kLateAnswerWindow)
        answeredCodes_.pop_front();
    std::erase_if(queue_, [&](const Entry& e) {
        return e.state == Entry::State::GivenUp && now >= e.givenUpAt + kLateAnswerWindow;
    });
}

// Walks from the oldest entry until one takes the report. Example: a write starting with 9 stands
// before an awaited CodeFirst request starting with 5. A report starting with 5 fails
// answersWrite(), the write is erased, and the request gets the report if its accepts agrees.
void DeviceChannel::receive(const T64ByteArr& data)
{
    dropExpired();
    for (auto it = queue_.begin(); it != queue_.end();) {
        Entry& e = *it;
        switch (e.state) {
        case Entry::State::Answered: ++it; continue; // waits to be taken
        case Entry::State::Write:
            if (!answersWrite(e, data, std::next(it))) {
                it = queue_.erase(it); // the device did not answer that write
                continue;
            }
            // Learned from the first write answered and kept from then on; it also changes the
            // wait that settleDeadline() allows after a write.
            if (writeAnswers_ == WriteAnswers::Unknown)
                writeAnswers_ = data[0] == e.sent[0] ? WriteAnswers::Code : WriteAnswers::Other;
            echo(data, rtNone, e.handler);
            queue_.erase(it);
            emit stateChanged();
            return;
        case Entry::State::GivenUp:
            if (!fits(e, data) || laterClaims(it, data)) {
                it = queue_.erase(it); // its answer was lost
                continue;
            }
            ignored(data, "a late answer");
            {
                const auto took = std::chrono::duration_cast<ms>(Clock::now() - e.sentAt).count();
                queue_.erase(it);
                emit lateAnswer(data, int(took));
            }
            emit stateChanged();
            return;
        case Entry::State::Awaited:
            // Unlike a write or a request given up, an awaited one stays in line when the report
            // does not fit, and the report goes no further down the queue.
            if (!fits(e, data) || laterClaims(it, data)) {
                ++surplus_;
                ignored(data, "not the answer awaited");
                emit unexpected(data);
                return;
            }
            // The log download checks and echoes its blocks entry by entry itself.
            if (e.handler != DataHandler::DeviceReadJunkLog)
                echo(data, e.kind, e.handler);
            e.answer = data;
            e.state = Entry::State::Answered;
            // The first byte of an Any answer is not known to be a command code, so it is not
            // remembered.
            if (e.form == AnswerForm::CodeFirst)
                answeredCodes_.emplace_back(data[0], Clock::now());
            ++repliesTaken_;
            emit stateChanged();
            return;
        }
    }
    // Reached when the queue is empty or holds only answers waiting to be taken.
    ++surplus_;
    ignored(data, "no request awaits it");
    emit unexpected(data);
}

std::optional<Claim::Answer> DeviceChannel::take(const void* holder)
{
    const auto it = std::find_if(queue_.begin(), queue_.end(), [&](const Entry& e) {
        return e.state == Entry::State::Answered && e.holder == holder;
    });
    if (it == queue_.end())
        return std::nullopt;
    Claim::Answer a {it->answer, it->sentAt};
    queue_.erase(it);
    return a;
}

bool DeviceChannel::hasAnswer(const void* holder) const
{
    return std::any_of(queue_.begin(), queue_.end(),
                       [&](const Entry& e) { return e.state == Entry::State::Answered && e.holder == holder; });
}

int DeviceChannel::awaiting(const void* holder) const
{
    return int(std::count_if(queue_.begin(), queue_.end(),
                             [&](const Entry& e) { return e.state == Entry::State::Awaited && e.holder == holder; }));
}

void DeviceChannel::giveUp(const std::function<bool(const void*)>& whose)
{
    const auto now = Clock::now();
    bool changed = false;
    for (Entry& e : queue_)
        if (e.state == Entry::State::Awaited && whose(e.holder)) {
            e.state = Entry::State::GivenUp;
            e.givenUpAt = now;
            changed = true;
        }
    // The erase runs even if no request was given up, as |= does not short-circuit; both steps
    // share one stateChanged.
    changed |=
        std::erase_if(queue_, [&](const Entry& e) { return e.state == Entry::State::Answered && whose(e.holder); }) > 0;
    if (changed)
        emit stateChanged();
}

// Awaited requests do not count. Example: with writeAnswers_ Unknown, a write sent at 5000 ms
// gives 5100 and a request given up at 4800 ms gives 6300, so the deadline is 6300. With neither
// in line it stays at the clock's epoch.
DeviceChannel::Clock::time_point DeviceChannel::settleDeadline() const
{
    const ms writeWait = writeAnswers_ == WriteAnswers::Unknown ? kQuietAfterWrite : kWriteAnswerWait;
    Clock::time_point deadline {};
    for (const Entry& e : queue_) {
        if (e.state == Entry::State::Write)
            deadline = std::max(deadline, e.sentAt + writeWait);
        else if (e.state == Entry::State::GivenUp)
            deadline = std::max(deadline, e.givenUpAt + kLateAnswerWindow);
    }
    return deadline;
}

bool DeviceChannel::settled() const { return Clock::now() >= settleDeadline(); }

// Both the end of the stream and a failed write lead here. The flag is set before the signal, so a
// listener that tries to send is refused.
void DeviceChannel::markRemoved()
{
    if (isRemoved())
        return;
    removed_ = true;
    emit removed();
}

bool DeviceChannel::send(const void* holder, const TReport& report, std::optional<THidRequestType> kind,
                         DataHandler handler, bool echo, AnswerCheck accepts)
{
    if (isRemoved() || holder != owner_)
        return false;
    const bool request = kind && *kind != rtNone;
    // In line before anyone hears of it (a listener of the echo may give it up at once);
    // answers are handed over on this thread, so none can come before.
    const THidRequestType k = request ? *kind : rtNone;
    queue_.push_back({request ? Entry::State::Awaited : Entry::State::Write,
                      holder,
                      k,
                      FormOf(k),
                      handler,
                      report.Data,
                      Clock::now(),
                      {},
                      {},
                      std::move(accepts)});
    const bool ok = device_->write(report);
    // Nothing is emitted between the push and this point, so the last entry is the one just added.
    if (!ok)
        queue_.pop_back();
    const QPointer<DeviceChannel> alive(this);
    if (echo)
        emit trafficLine(QString::fromLatin1(SentLine(report.Data)));
    if (!alive)
        return ok;
    if (!ok) {
        // Queued so that removed() does not reach listeners inside the sender's own call; with
        // this as context, the call is dropped if the channel is destroyed first.
        QMetaObject::invokeMethod(
            this, [this] { markRemoved(); }, Qt::QueuedConnection);
        return false;
    }
    if (request)
        emit stateChanged();
    return true;
}

} // namespace myrk5

#include "moc_channel.cpp"
