#include "link.h"

#include <QMetaObject>

#include <utility>

namespace myrk5 {

namespace {
constexpr int kReadSliceMs = 50;  // how soon the reader notices it should stop
}

DeviceLink::DeviceLink(std::unique_ptr<hid::Device> device, QObject* parent)
    : QObject(parent), device_(std::move(device))
{
    qRegisterMetaType<myrk5::T64ByteArr>();
    kind_.setOnChange([this] { emit stateChanged(); });
    startReader();
}

DeviceLink::~DeviceLink() { close(); }

void DeviceLink::setOwner(QObject* owner)
{
    if (owner_ == owner)
        return;
    owner_ = owner;
    emit stateChanged();
}

void DeviceLink::startReader()
{
    stopReader_ = false;
    reader_ = std::thread([this] {
        T64ByteArr buf;
        while (!stopReader_) {
            switch (device_->read(buf, kReadSliceMs)) {
            case hid::ReadResult::Report:
                queueInput(&buf);
                break;
            case hid::ReadResult::Timeout:
                break;
            case hid::ReadResult::Gone:
                queueInput(nullptr);
                return;
            }
        }
    });
}

void DeviceLink::close()
{
    if (!reader_.joinable())
        return;
    stopReader_ = true;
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
        QMetaObject::invokeMethod(this, "deliverInput", Qt::QueuedConnection);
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
        QMetaObject::invokeMethod(this, "deliverInput", Qt::QueuedConnection);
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

void DeviceLink::echo(const T64ByteArr& data, THidRequestType kind)
{
    const std::vector<std::string> lines =
        handler_ == DataHandler::DeviceRead || handler_ == DataHandler::None ? EchoReply(data, kind).lines
                                                                              : EchoAllGroups(data);
    for (const auto& l : lines)
        emit trafficLine(QString::fromLatin1(l));
}

void DeviceLink::receive(const T64ByteArr& data)
{
    const THidRequestType k = kind_.load();
    if (k == rtNone) {
        // Nothing asked for this: the answer to a write, or to a request given up.
        echo(data, k);
        if (openWrites_ > 0) {
            --openWrites_;
            answersWrites_ = true;
        }
        emit unsolicited(data);
        return;
    }
    // The log download checks and echoes its blocks entry by entry itself.
    if (handler_ != DataHandler::DeviceReadJunkLog)
        echo(data, k);
    reply_ = data;
    replyFor_ = pendingFor_;
    ++repliesTaken_;
    pendingFor_ = nullptr;
    kind_.store(rtNone);  // announces the change: the waiting sequence takes the reply
}

std::optional<T64ByteArr> DeviceLink::takeReply(const QObject* requester)
{
    if (!reply_ || replyFor_ != requester)
        return std::nullopt;
    replyFor_ = nullptr;
    return std::exchange(reply_, std::nullopt);
}

void DeviceLink::dropPending(const QObject* requester)
{
    if (pendingFor_ == requester && kind_.load() != rtNone) {
        pendingFor_ = nullptr;
        kind_.store(rtNone);
    }
    if (replyFor_ == requester) {
        reply_.reset();
        replyFor_ = nullptr;
    }
}

DeviceLink::Clock::time_point DeviceLink::settleDeadline() const
{
    return lastWriteAt_ + (answersWrites_ ? kWriteAnswerWait : kQuietAfterWrite);
}

bool DeviceLink::settled() const { return openWrites_ == 0 || Clock::now() >= settleDeadline(); }

void DeviceLink::markRemoved()
{
    if (isRemoved())
        return;
    removed_ = true;
    emit removed();
}

bool DeviceLink::WriteOnly(const TReport& report, bool echo)
{
    if (isRemoved())
        return false;
    const bool ok = device_->write(report);
    if (echo)
        emit trafficLine(QString::fromLatin1(SentLine(report.Data)));
    if (!ok) {
        QMetaObject::invokeMethod(this, [this] { markRemoved(); }, Qt::QueuedConnection);
        return false;
    }
    if (kind_.load() == rtNone) {
        // A write; the device may answer it.
        ++openWrites_;
        lastWriteAt_ = Clock::now();
    }
    return true;
}

bool DeviceLink::SendReport(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler,
                            bool echo, const QObject* requester)
{
    if (isRemoved())
        return false;
    handler_ = handler;
    reply_.reset();
    replyFor_ = nullptr;
    if (kind) {
        // A request: whatever earlier writes left unanswered is no longer counted.
        if (*kind != rtNone)
            openWrites_ = 0;
        pendingFor_ = *kind == rtNone ? nullptr : requester;
        kind_.store(*kind);
    }
    return WriteOnly(report, echo);
}

}  // namespace myrk5

#include "moc_link.cpp"
