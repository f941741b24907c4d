#include "link.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace myrk5 {

DeviceLink::DeviceLink(std::unique_ptr<hid::Device> device, QObject* parent)
    : QObject(parent), device_(std::move(device))
{
    qRegisterMetaType<myrk5::T64ByteArr>();
    startReader();
}

DeviceLink::~DeviceLink() { close(); }

THidRequestType DeviceLink::HidRequestType() const
{
    for (const Sent& s : inLine_)
        if (s.what == Sent::What::Request)
            return s.kind;
    return rtNone;
}

void DeviceLink::setOwner(QObject* owner)
{
    if (owner_ == owner)
        return;
    owner_ = owner;
    emit stateChanged();
}

void DeviceLink::startReader()
{
    // The reader waits for reports without a time limit; close() wakes it at once.
    reader_ = std::thread([this] {
        T64ByteArr buf;
        for (;;) {
            switch (device_->read(buf, hid::Device::kForever)) {
            case hid::ReadResult::Report:
                queueInput(&buf);
                break;
            case hid::ReadResult::Timeout:
                break;
            case hid::ReadResult::Gone:
                queueInput(nullptr);
                return;
            case hid::ReadResult::Stopped:
                return;
            }
        }
    });
}

void DeviceLink::close()
{
    if (!reader_.joinable())
        return;
    device_->stop();
    reader_.join();
}

void DeviceLink::queueInput(const T64ByteArr* report)
{
    // The data goes over under our own lock, not inside the posted call, so that the
    // hand-over is plain to see; the call itself carries nothing.
    bool post = false;
    {
        const std::lock_guard lock(inputMutex_);
        if (report)
            input_.push_back(*report);
        else
            inputEnded_ = true;
        post = !std::exchange(deliveryPosted_, true);
    }
    if (post)
        postDelivery();
}

void DeviceLink::postDelivery()
{
    // Queued on this object: a call still on its way when the link goes is dropped with it.
    QMetaObject::invokeMethod(this, [this] { deliverInput(); }, Qt::QueuedConnection);
}

void DeviceLink::deliverInput()
{
    std::optional<T64ByteArr> report;
    bool ended = false;
    bool more = false;
    {
        const std::lock_guard lock(inputMutex_);
        if (!input_.empty()) {
            report = input_.front();
            input_.pop_front();
        } else {
            ended = std::exchange(inputEnded_, false);
        }
        more = !input_.empty() || inputEnded_;
        deliveryPosted_ = more;
    }
    // One report per call: what a sequence starts in between (timers, other posted
    // calls) keeps its place.
    if (more)
        postDelivery();
    if (!report && !ended)
        return;
    const QPointer<DeviceLink> alive(this);  // a listener may close the device
    delivering_ = true;
    if (report)
        receive(*report);
    else
        markRemoved();
    if (!alive)
        return;
    delivering_ = false;
    emit delivered(!more);
}

void DeviceLink::echo(const T64ByteArr& data, THidRequestType kind, DataHandler handler)
{
    const std::vector<std::string> lines = handler == DataHandler::DeviceRead || handler == DataHandler::None
                                               ? EchoReply(data, kind).lines
                                               : EchoAllGroups(data);
    for (const auto& l : lines)
        emit trafficLine(QString::fromLatin1(l));
}

bool DeviceLink::answersWrite(const Sent& write, const T64ByteArr& data, bool requestBehind) const
{
    // The write's own bytes, or its command code first: the forms devices answer in.
    if (data == write.data || data[0] == write.data[0])
        return true;
    switch (writeAnswers_) {
    case WriteAnswers::Code: return false;   // it answers writes so, and this is not one: that answer was lost
    case WriteAnswers::Other: return true;   // it answers every write, in a form of its own: in order
    case WriteAnswers::Unknown: break;
    }
    // Nothing else is awaited, so nothing else can this be.
    return !requestBehind;
}

void DeviceLink::learnWriteAnswer(const Sent& write, const T64ByteArr& data)
{
    if (writeAnswers_ == WriteAnswers::Unknown)
        writeAnswers_ = data[0] == write.data[0] ? WriteAnswers::Code : WriteAnswers::Other;
}

void DeviceLink::dropExpired()
{
    const auto now = Clock::now();
    std::erase_if(inLine_, [&](const Sent& s) { return s.what == Sent::What::GivenUp && now >= s.at + kLateAnswerWindow; });
}

void DeviceLink::receive(const T64ByteArr& data)
{
    dropExpired();
    while (!inLine_.empty()) {
        const Sent head = inLine_.front();
        inLine_.pop_front();
        if (head.what == Sent::What::Write) {
            const bool requestBehind = std::any_of(inLine_.begin(), inLine_.end(),
                                                   [](const Sent& s) { return s.what != Sent::What::Write; });
            if (!answersWrite(head, data, requestBehind))
                continue;  // the device did not answer that write
            learnWriteAnswer(head, data);
        }
        if (head.what == Sent::What::Request) {
            // The log download checks and echoes its blocks entry by entry itself.
            if (head.handler != DataHandler::DeviceReadJunkLog)
                echo(data, head.kind, head.handler);
            replies_.push_back({head.requester, data, head.at});
            ++repliesTaken_;
            emit stateChanged();
            return;
        }
        // A write's answer, or the late answer to a request given up.
        echo(data, rtNone, head.handler);
        emit stateChanged();
        emit unsolicited(data);
        return;
    }
    echo(data, rtNone, DataHandler::DeviceRead);
    emit unsolicited(data);
}

std::optional<T64ByteArr> DeviceLink::takeReply(const QObject* requester, Clock::time_point* askedAt)
{
    const auto it = std::find_if(replies_.begin(), replies_.end(), [&](const Reply& r) { return r.requester == requester; });
    if (it == replies_.end())
        return std::nullopt;
    const T64ByteArr data = it->data;
    if (askedAt)
        *askedAt = it->askedAt;
    replies_.erase(it);
    return data;
}

bool DeviceLink::hasReplyFor(const QObject* requester) const
{
    return std::any_of(replies_.begin(), replies_.end(), [&](const Reply& r) { return r.requester == requester; });
}

int DeviceLink::awaiting(const QObject* requester) const
{
    return int(std::count_if(inLine_.begin(), inLine_.end(), [&](const Sent& s) {
        return s.what == Sent::What::Request && s.requester == requester;
    }));
}

bool DeviceLink::awaitedByOther(const QObject* requester) const
{
    return std::any_of(inLine_.begin(), inLine_.end(), [&](const Sent& s) {
        return s.what == Sent::What::Request && s.requester != requester;
    });
}

void DeviceLink::giveUp(const std::function<bool(const QObject*)>& whose)
{
    const auto now = Clock::now();
    bool changed = false;
    for (Sent& s : inLine_)
        if (s.what == Sent::What::Request && whose(s.requester)) {
            s.what = Sent::What::GivenUp;
            s.at = now;
            changed = true;
        }
    changed |= std::erase_if(replies_, [&](const Reply& r) { return whose(r.requester); }) > 0;
    if (changed)
        emit stateChanged();
}

void DeviceLink::abandon(const QObject* requester)
{
    giveUp([requester](const QObject* r) { return r == requester; });
}

void DeviceLink::abandonAllBut(const QObject* keep)
{
    giveUp([keep](const QObject* r) { return r != keep; });
}

void DeviceLink::forget(const QObject* requester, int count)
{
    for (auto it = inLine_.end(); count > 0 && it != inLine_.begin();) {
        --it;
        if (it->what == Sent::What::Request && it->requester == requester) {
            it = inLine_.erase(it);
            --count;
        }
    }
    emit stateChanged();
}

DeviceLink::Clock::time_point DeviceLink::settleDeadline() const
{
    const ms writeWait = writeAnswers_ == WriteAnswers::Unknown ? kQuietAfterWrite : kWriteAnswerWait;
    Clock::time_point deadline{};
    for (const Sent& s : inLine_) {
        if (s.what == Sent::What::Write)
            deadline = std::max(deadline, s.at + writeWait);
        else if (s.what == Sent::What::GivenUp)
            deadline = std::max(deadline, s.at + kLateAnswerWindow);
    }
    return deadline;
}

bool DeviceLink::settled() const { return Clock::now() >= settleDeadline(); }

void DeviceLink::markRemoved()
{
    if (isRemoved())
        return;
    removed_ = true;
    emit removed();
}

bool DeviceLink::WriteOnly(const TReport& report, bool echo)
{
    return SendReport(report, std::nullopt, DataHandler::DeviceRead, echo);
}

bool DeviceLink::SendReport(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler,
                            bool echo, const QObject* requester)
{
    if (isRemoved())
        return false;
    const bool request = kind && *kind != rtNone;
    // In line before anyone hears of it (a listener of the echo may give it up at once);
    // replies are handed over on this thread, so none can come before.
    inLine_.push_back({request ? Sent::What::Request : Sent::What::Write, requester, request ? *kind : rtNone,
                       handler, report.Data, Clock::now()});
    const bool ok = device_->write(report);
    if (!ok)
        inLine_.pop_back();
    const QPointer<DeviceLink> alive(this);
    if (echo)
        emit trafficLine(QString::fromLatin1(SentLine(report.Data)));
    if (!alive)
        return ok;
    if (!ok) {
        QMetaObject::invokeMethod(this, [this] { markRemoved(); }, Qt::QueuedConnection);
        return false;
    }
    if (request)
        emit stateChanged();
    return true;
}

}  // namespace myrk5

#include "moc_link.cpp"
