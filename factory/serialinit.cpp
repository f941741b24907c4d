#include "factory/serialinit.h"

#include <QDateTime>
#include <QStringList>

#include "protocol/reports.h"
#include "protocol/identity.h"
#include "protocol/replies.h"
#include "protocol/serial.h"
#include "device/session.h"
#include "factory/serialdb.h"

namespace myrk5 {

using std::chrono::milliseconds;

SerialInitializer::SerialInitializer(DeviceSession* session, QObject* parent) : QObject(parent), session_(session)
{
    qRegisterMetaType<myrk5::SerialOutcome>();
    connect(&runner_, &SequenceRunner::finished, this, [this] {
        SerialOutcome o = std::exchange(outcome_, {});
        if (!runner_.error().isEmpty()) {
            o.end = SerialEnd::Failed;
            o.message = runner_.error();
        }
        emit finished(o);
    });
}

std::optional<SerialOutcome> SerialInitializer::refusal(const SerialJob& job, bool resending) const
{
    SerialOutcome o;
    o.resend = resending;
    if (!SerialBytes(job.serial.toStdString())) {
        o.end = SerialEnd::InvalidSerial;
        return o;
    }
    DeviceChannel* link = session_ ? session_->Z5Device() : nullptr;
    if (!link || link->isRemoved()) {
        o.end = SerialEnd::NoDevice;
        return o;
    }
    if (isRunning() || link->owner() || link->HidRequestType() != rtNone) {
        o.end = SerialEnd::Busy;
        return o;
    }
    return std::nullopt;
}

std::optional<SerialOutcome> SerialInitializer::initialize(const SerialJob& job)
{
    if (auto refused = refusal(job, false))
        return refused;
    SerialOutcome o;
    if (!db_) {
        o.end = SerialEnd::DatabaseError;
        o.message = tr("The serial database is not open.");
        return o;
    }
    // A failed count reads as not recorded; the insert then reports the fault.
    if (const auto total = db_->CountSerial(job.serial); total && *total > 0) {
        o.end = SerialEnd::AlreadyRecorded;
        return o;
    }
    switch (db_->InsertRow({job.order, job.serial, job.buildNumber, job.radioVersion})) {
    case InsertResult::Stored: break;
    case InsertResult::Duplicate: // another station recorded it a moment ago
        o.end = SerialEnd::AlreadyRecorded;
        return o;
    case InsertResult::Failed:
        o.end = SerialEnd::DatabaseError;
        o.message = db_->lastError();
        return o;
    }
    outcome_ = {};
    outcome_.rowStored = true;
    if (!runner_.start(session_->Z5Device(), run(job, true))) {
        o.end = SerialEnd::NoDevice;
        o.rowStored = true;
        return o;
    }
    return std::nullopt;
}

std::optional<SerialOutcome> SerialInitializer::resend(const SerialJob& job)
{
    if (auto refused = refusal(job, true))
        return refused;
    outcome_ = {};
    outcome_.resend = true;
    if (!runner_.start(session_->Z5Device(), run(job, false))) {
        SerialOutcome o;
        o.end = SerialEnd::NoDevice;
        o.resend = true;
        return o;
    }
    return std::nullopt;
}

Task<bool> SerialInitializer::paused(ms duration)
{
    const Wake w = co_await runner_.pause(duration);
    if (w != Wake::Ready)
        outcome_.end = w == Wake::Removed ? SerialEnd::Removed : SerialEnd::Stopped;
    co_return w == Wake::Ready;
}

bool SerialInitializer::sent(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler, bool echo)
{
    if (runner_.send(report, kind, handler, echo))
        return true;
    outcome_.end = SerialEnd::Removed;
    return false;
}

// Any step that does not end as planned ends the run; nothing more is sent.
Sequence SerialInitializer::run(SerialJob job, bool withOptions)
{
    const auto bytes = SerialBytes(job.serial.toStdString());
    const Wake claimed = co_await runner_.claim(kClaimWait);
    if (claimed != Wake::Ready || !bytes) {
        outcome_.end = claimed == Wake::Removed ? SerialEnd::Removed
            : claimed == Wake::Timeout          ? SerialEnd::Busy
            : !bytes                            ? SerialEnd::InvalidSerial
                                                : SerialEnd::Stopped;
        co_return;
    }
    if (withOptions) {
        const bool options = co_await writeOptions(job.options);
        if (!options)
            co_return;
    }
    const bool written = co_await writeSerial(job, *bytes);
    if (!written)
        co_return;
    // The request settles first: a device that answers the slot writes has done so
    // before the read-back goes out, so its answer is never taken for the serial.
    const Reply r = co_await runner_.request(ReadSerialReport(job.testMemory), rtReadSerialCompare, kReplyWait);
    switch (r.wake) {
    case Wake::Ready: break;
    case Wake::Timeout: outcome_.end = SerialEnd::NoReply; co_return;
    case Wake::Removed: outcome_.end = SerialEnd::Removed; co_return;
    case Wake::Stopped: outcome_.end = SerialEnd::Stopped; co_return;
    }
    outcome_.readBack = QString::fromUtf8(SerialOfCompareReply(r.data));
    if (session_)
        session_->setLastSerialRead(outcome_.readBack);
    outcome_.end = outcome_.readBack == job.serial ? SerialEnd::Verified : SerialEnd::Mismatch;
}

Task<bool> SerialInitializer::writeOptions(InitOptions options)
{
    if (options.clearLog) {
        if (!sent(EraseLog1Report(options.eraseGuard), rtEraseLog, DataHandler::DeviceRead))
            co_return false;
        const bool between = co_await paused(milliseconds(500));
        if (!between || !sent(EraseLog2Report(), rtEraseLog, DataHandler::DeviceRead))
            co_return false;
    }
    const bool after = co_await paused(milliseconds(1000));
    if (!after)
        co_return false;
    // The erase's answers are only echoed; what follows are writes.
    runner_.giveUp();
    if (options.setClock &&
        !sent(SetClockReport(QDateTime::currentDateTime()), std::nullopt, DataHandler::DeviceRead, false))
        co_return false;
    outcome_.optionsWritten = true;
    emit optionsWritten();
    co_return true;
}

Task<bool> SerialInitializer::writeSerial(SerialJob job, std::array<std::uint8_t, 5> b)
{
    // The test memory is cleared in both modes.
    for (std::uint8_t i = 0; i < 16; ++i) {
        if (!sent(SlotReport(true, i, 0xFF, 0xFF, 0xFF, 0xFF), std::nullopt, DataHandler::DeviceReadSerial))
            co_return false;
        const bool waited = co_await paused(milliseconds(50));
        if (!waited)
            co_return false;
    }
    if (!sent(SlotReport(job.testMemory, 0, b[0], b[1], b[2], b[3]), rtNone, DataHandler::DeviceRead))
        co_return false;
    const bool afterSlot0 = co_await paused(milliseconds(1000));
    if (!afterSlot0 || !sent(SlotReport(job.testMemory, 1, b[4], 0xFF, 0xFF, 0xFF), rtNone, DataHandler::DeviceRead))
        co_return false;
    if (!job.makeOv5x || !job.makeOv5x())
        co_return true;
    const bool beforeModel = co_await paused(milliseconds(500));
    co_return beforeModel&& sent(
        SlotReport(job.testMemory, 15, 0x00, 0x00, std::uint8_t(PID_OV5X >> 8), std::uint8_t(PID_OV5X)), rtNone,
        DataHandler::DeviceRead);
}

QString GoProblem(const QString& order, const QString& serial)
{
    QStringList why;
    if (order.isEmpty())
        why << QObject::tr("Go needs the sales order number: go Back to the first page.");
    if (serial.isEmpty())
        why << QObject::tr("Go needs the serial number: go Back one page.");
    else if (serial.size() != 8 && serial.size() != 9)
        why << QObject::tr("Go needs a serial number of 8 or 9 characters; \"%1\" has %2.")
                   .arg(serial)
                   .arg(serial.size());
    else if (const std::string problem = SerialProblem(serial.toStdString()); !problem.empty())
        why << QString::fromStdString(problem);
    return why.join(u'\n');
}

} // namespace myrk5

#include "moc_serialinit.cpp"
