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
}

void DeviceLink::setOwner(QObject* owner)
{
    if (owner_ == owner)
        return;
    owner_ = owner;
    emit stateChanged();
}

DeviceLink::~DeviceLink() { stopReader(); }

void DeviceLink::startReader()
{
    if (reader_.joinable() || isRemoved())
        return;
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
    // One report per call, as they used to come: what a handler starts in between
    // (timers, other posted calls) keeps its place.
    if (more)
        QMetaObject::invokeMethod(this, "deliverInput", Qt::QueuedConnection);
    if (report && handler_ != DataHandler::None)
        emit reportReceived(handler_, *report);
    else if (ended)
        markRemoved();
}

void DeviceLink::stopReader()
{
    if (!reader_.joinable())
        return;
    stopReader_ = true;
    reader_.join();
}

void DeviceLink::setDataHandler(DataHandler handler)
{
    handler_ = handler;
    if (handler == DataHandler::None)
        stopReader();
    else
        startReader();
}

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
        emit sentLine(QString::fromLatin1(SentLine(report.Data)));
    if (!ok)
        QMetaObject::invokeMethod(this, [this] { markRemoved(); }, Qt::QueuedConnection);
    return ok;
}

bool DeviceLink::SendReport(const TReport& report, std::optional<THidRequestType> kind,
                            DataHandler handler, bool echo)
{
    if (isRemoved())
        return false;
    if (kind)
        kind_.store(*kind);
    setDataHandler(handler);
    return WriteOnly(report, echo);
}

}  // namespace myrk5
