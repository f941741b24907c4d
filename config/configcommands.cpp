#include "configcommands.h"

#include <QRegularExpression>

#include "protocol/hex.h"
#include "protocol/timetext.h"

namespace myrk5 {

// ---- values ------------------------------------------------------------------

std::optional<std::uint16_t> AlarmDelayValue(const QString& hex4)
{
    bool ok = false;
    const uint v = hex4.toUInt(&ok, 16);
    if (!ok || hex4.size() != 4)
        return std::nullopt;
    return std::uint16_t(v);
}

std::optional<int> AlarmDelayIndex(const QString& hex4)
{
    const auto v = AlarmDelayValue(hex4);
    for (int i = 0; v && i < int(kAlarmDelays.size()); ++i)
        if (kAlarmDelays[std::size_t(i)].readBack == *v)
            return i;
    return std::nullopt;
}

std::optional<QDateTime> DeviceClockTime(std::uint8_t b4, std::uint8_t b3, std::uint8_t b2, std::uint8_t b1)
{
    // Read back from the decoder's fixed text form, whatever the user's locale;
    // the text may hold fields no calendar has (month 13, 30 February, 15 PM).
    const QString text = DecodeHexBytesToTimeStr(b4, b3, b2, b1, false);
    static const QRegularExpression form(QStringLiteral("^(\\d+)/(\\d+)/(\\d+) (\\d+):(\\d+):(\\d+) (AM|PM)$"));
    const auto m = form.match(text);
    if (!m.hasMatch())
        return std::nullopt;
    const int month = m.captured(1).toInt(), day = m.captured(2).toInt(), year = m.captured(3).toInt();
    int hour = m.captured(4).toInt();
    const int minute = m.captured(5).toInt(), second = m.captured(6).toInt();
    if (hour < 1 || hour > 12 || minute > 59 || second > 59)
        return std::nullopt;
    hour = hour % 12 + (m.captured(7) == QLatin1String("PM") ? 12 : 0);
    const QDate date(year, month, day);
    if (!date.isValid())
        return std::nullopt;
    return QDateTime(date, QTime(hour, minute, second));
}

const char* TestCommandCaption(TestCommand c)
{
    switch (c) {
    case TestCommand::EraseLog: return "Erase Log";
    case TestCommand::FillLog: return "Fill Log";
    case TestCommand::MotionOff: return "Motion Off";
    case TestCommand::MotionOn: return "Motion On";
    }
    return "";
}

const char* TestCommandDoneText(TestCommand c)
{
    switch (c) {
    case TestCommand::EraseLog: return "Erase Log Complete.";
    case TestCommand::FillLog: return "Fill Log Complete.";
    case TestCommand::MotionOff: return "Set Motion Off Complete.";
    case TestCommand::MotionOn: return "Set Motion On Complete.";
    }
    return "";
}

// ---- sequences ---------------------------------------------------------------

bool ClockHoldsTheTimeSet(const QDateTime& set, const QDateTime& read, qint64 elapsedMs)
{
    // The device took the time set without its milliseconds: a read-back within the same
    // second is the time set.
    const QDateTime from = set.addMSecs(-set.time().msec());
    return read.isValid() && read >= from && read <= from.addSecs(elapsedMs / 1000 + 1);
}

DeviceConfig::DeviceConfig(DeviceSession* session, QObject* parent) : QObject(parent), session_(session)
{
    qRegisterMetaType<myrk5::ConfigResult>();
    connect(&runner_, &SequenceRunner::finished, this, [this] {
        ConfigResult r = std::exchange(last_, std::nullopt).value_or(ConfigResult {});
        if (!runner_.error().isEmpty()) {
            r.outcome = Outcome::Failed;
            r.message = runner_.error();
        }
        emit finished(r);
    });
}

bool DeviceConfig::run(std::function<Op(SequenceRunner&)> op)
{
    if (runner_.isRunning() || !session_ || !session_->Z5Device())
        return false;
    last_.reset();
    emit started();
    return runner_.start(session_->Z5Device(),
                         [](DeviceConfig* self, std::function<Op(SequenceRunner&)> f) -> Sequence {
                             ConfigResult r = co_await f(self->runner_);
                             self->last_ = std::move(r);
                         }(this, std::move(op)));
}

namespace {

// What a wait that did not end as planned means for the user. A stop says nothing: the
// dialog is closing and keeps what it shows, and the command line tells its own interruption.
void Fail(ConfigResult& out, Wake w)
{
    switch (w) {
    case Wake::Timeout:
        out.outcome = Outcome::NoAnswer;
        out.message = DeviceConfig::tr("The device did not answer.");
        break;
    case Wake::Removed:
        out.outcome = Outcome::Removed;
        out.message = DeviceConfig::tr("The device was removed.");
        break;
    case Wake::Stopped:
        out.outcome = Outcome::Cancelled;
        out.message.clear();
        break;
    case Wake::Ready: break;
    }
}

void Done(ConfigResult& out, const char* text)
{
    out.outcome = Outcome::Done;
    out.message = QString::fromLatin1(text);
}

void NotConfirmed(ConfigResult& out, const QString& why)
{
    out.outcome = Outcome::NotConfirmed;
    out.message = why;
}

} // namespace

bool DeviceConfig::readSettings()
{
    return run([this](SequenceRunner& r) { return readSequence(r, true, true, true); });
}
bool DeviceConfig::readFlags()
{
    return run([this](SequenceRunner& r) { return readSequence(r, true, false, false); });
}
bool DeviceConfig::readAlarmDelay()
{
    return run([this](SequenceRunner& r) { return readSequence(r, false, true, false); });
}
bool DeviceConfig::readClock()
{
    return run([this](SequenceRunner& r) { return readSequence(r, false, false, true); });
}
bool DeviceConfig::setClock(const QDateTime& time)
{
    return run([this, time](SequenceRunner& r) { return setClockSequence(r, time); });
}
bool DeviceConfig::setAlarmDelay(std::optional<std::uint16_t> value)
{
    return run([this, value](SequenceRunner& r) { return setAlarmDelaySequence(r, value); });
}
bool DeviceConfig::writeFlags(const Bytes4& settings, bool manualActivation, bool clockNotifyOff)
{
    const TReport report = WriteFlagsReport(settings, manualActivation, clockNotifyOff);
    return run([this, report](SequenceRunner& r) { return writeFlagsSequence(r, report); });
}
bool DeviceConfig::resetRadio()
{
    return run([this](SequenceRunner& r) { return resetRadioSequence(r); });
}
bool DeviceConfig::runTest(TestCommand command, const EraseGuard& guard)
{
    return run([this, command, guard](SequenceRunner& r) { return testSequence(r, command, guard); });
}

Task<ConfigResult> DeviceConfig::clockRead(SequenceRunner& r) { return readSequence(r, false, false, true); }
Task<ConfigResult> DeviceConfig::clockSet(SequenceRunner& r, QDateTime time) { return setClockSequence(r, time); }

// Every command first takes the claim: a request of another operation that is
// still pending finishes first, and two never interleave their reports.
Task<bool> DeviceConfig::claimed(SequenceRunner& r, ConfigResult& out)
{
    const Wake w = co_await r.claim(kClaimWait);
    if (w == Wake::Timeout) {
        out.outcome = Outcome::Busy;
        out.message = tr("The device is busy with another operation. Please try again.");
    } else {
        Fail(out, w);
    }
    co_return w == Wake::Ready;
}

Task<bool> DeviceConfig::paused(SequenceRunner& r, ConfigResult& out, ms duration)
{
    const Wake w = co_await r.pause(duration);
    Fail(out, w);
    co_return w == Wake::Ready;
}

bool DeviceConfig::sent(SequenceRunner& r, ConfigResult& out, const TReport& report,
                        std::optional<THidRequestType> kind)
{
    // A write that failed means the device is gone: never report that as done.
    if (r.send(report, kind, DataHandler::DeviceRead))
        return true;
    Fail(out, Wake::Removed);
    return false;
}

Task<std::optional<T64ByteArr>> DeviceConfig::read(SequenceRunner& r, ConfigResult& out, TReport report,
                                                   THidRequestType kind)
{
    const Reply reply = co_await r.request(report, kind, replyWait_);
    Fail(out, reply.wake);
    co_return reply.ok() ? std::optional(reply.data) : std::nullopt;
}

Task<ConfigResult> DeviceConfig::readSequence(SequenceRunner& r, bool flags, bool delay, bool clock)
{
    ConfigResult out;
    const bool free = co_await claimed(r, out);
    if (!free)
        co_return out;
    if (flags) {
        const auto a = co_await read(r, out, ReadFlagsReport(), rtReadFlags);
        if (!a)
            co_return out;
        out.values.flags = FlagBytes(*a);
    }
    if (delay) {
        const auto a = co_await read(r, out, ReadAlarmDelayReport(), rtReadAlarmDelay);
        if (!a)
            co_return out;
        out.values.alarmDelay = QString::fromLatin1(AlarmDelayHex(*a));
    }
    if (clock) {
        const auto a = co_await read(r, out, ReadClockReport(), rtReadClock);
        if (!a)
            co_return out;
        out.values.clock = ClockBytes(*a);
    }
    co_return out;
}

// A change and its read-back: claim, write (the kind left as it is: an answer to the write is
// only shown), the pause, and the read.
Task<std::optional<T64ByteArr>> DeviceConfig::changed(SequenceRunner& r, ConfigResult& out, TReport write,
                                                      TReport readBack, THidRequestType kind)
{
    const bool free = co_await claimed(r, out);
    if (!free || !sent(r, out, write, std::nullopt))
        co_return std::nullopt;
    const bool waited = co_await paused(r, out, pause_);
    if (!waited)
        co_return std::nullopt;
    const auto a = co_await read(r, out, readBack, kind);
    co_return a;
}

Task<ConfigResult> DeviceConfig::setClockSequence(SequenceRunner& r, QDateTime time)
{
    ConfigResult out;
    const auto setAt = std::chrono::steady_clock::now();
    const auto a = co_await changed(r, out, SetClockReport(time), ReadClockReport(), rtReadClock);
    if (!a)
        co_return out;
    const Bytes4 b = ClockBytes(*a);
    out.values.clock = b;
    const auto got = DeviceClockTime(b[0], b[1], b[2], b[3]);
    const qint64 elapsed = std::chrono::duration_cast<ms>(std::chrono::steady_clock::now() - setAt).count();
    const QDateTime set(time.date(), time.time(), Qt::UTC);
    if (got && ClockHoldsTheTimeSet(set, QDateTime(got->date(), got->time(), Qt::UTC), elapsed))
        Done(out, "Set Clock Complete.");
    else
        NotConfirmed(out,
                     tr("The clock was not set: the device reads back %1, not the time set.")
                         .arg(got ? got->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : tr("no valid time")));
    co_return out;
}

Task<ConfigResult> DeviceConfig::setAlarmDelaySequence(SequenceRunner& r, std::optional<std::uint16_t> value)
{
    ConfigResult out;
    const auto a = co_await changed(r, out, SetAlarmDelayReport(value), ReadAlarmDelayReport(), rtReadAlarmDelay);
    if (!a)
        co_return out;
    out.values.alarmDelay = QString::fromLatin1(AlarmDelayHex(*a));
    // The device keeps tens of milliseconds.
    const auto got = AlarmDelayValue(*out.values.alarmDelay);
    if (!value || (got && *got == *value / 10))
        Done(out, "Set Alarm Delay Complete.");
    else
        NotConfirmed(out, tr("The alarm delay was not set: the device reads back %1.").arg(*out.values.alarmDelay));
    co_return out;
}

Task<ConfigResult> DeviceConfig::writeFlagsSequence(SequenceRunner& r, TReport report)
{
    ConfigResult out;
    const bool free = co_await claimed(r, out);
    if (!free || !sent(r, out, report, rtNone))
        co_return out;
    const auto a = co_await read(r, out, ReadFlagsReport(), rtReadFlags);
    if (!a)
        co_return out;
    const Bytes4 got = FlagBytes(*a);
    out.values.flags = got;
    const Bytes4 expected {report.Data[4], report.Data[5], report.Data[6], report.Data[7]};
    if (got == expected)
        Done(out, "Update Settings Complete.");
    else
        NotConfirmed(out,
                     tr("The settings were not changed: the device reads back %1, not the %2 written.")
                         .arg(QString::fromStdString(HexText(got)), QString::fromStdString(HexText(expected))));
    co_return out;
}

Task<ConfigResult> DeviceConfig::resetRadioSequence(SequenceRunner& r)
{
    ConfigResult out;
    const bool free = co_await claimed(r, out);
    if (!free || !sent(r, out, RadioReset1Report(), rtNone))
        co_return out;
    const bool waited = co_await paused(r, out, resetPause_);
    // The device reports nothing of a reset: done once both reports went out.
    if (waited && sent(r, out, RadioReset2Report(), rtNone))
        Done(out, "Radio Reset Complete.");
    co_return out;
}

// A request whose answer only says it arrived: awaited so that it is never taken for the
// next request's, but silence is not a failure (what is read back afterwards decides).
Task<bool> DeviceConfig::answered(SequenceRunner& r, ConfigResult& out, TReport report, THidRequestType kind)
{
    const Reply reply = co_await r.request(report, kind, replyWait_);
    if (reply.wake == Wake::Removed || reply.wake == Wake::Stopped) {
        Fail(out, reply.wake);
        co_return false;
    }
    co_return true;
}

Task<ConfigResult> DeviceConfig::testSequence(SequenceRunner& r, TestCommand command, EraseGuard guard)
{
    ConfigResult out;
    const bool free = co_await claimed(r, out);
    if (!free)
        co_return out;
    if (command == TestCommand::MotionOff || command == TestCommand::MotionOn) {
        // Nothing to read back: done once sent; whatever the device answers is only shown.
        if (!sent(r, out, MotionReport(command == TestCommand::MotionOn), rtMisc))
            co_return out;
        const bool waited = co_await paused(r, out, pause_);
        if (waited)
            Done(out, TestCommandDoneText(command));
        co_return out;
    }
    const bool erase = command == TestCommand::EraseLog;
    // The log itself tells: an erased log starts with its end marker; a filled one does not,
    // and its first block is not the one it had before.
    std::optional<T64ByteArr> before;
    if (!erase) {
        before = co_await read(r, out, LogRequestReport(CMD_LOG_START), rtReadLog);
        if (!before)
            co_return out;
    }
    const bool first = co_await answered(r, out, erase ? EraseLog1Report(guard) : FillLogReport(guard),
                                         erase ? rtEraseLog : rtFillLog);
    if (!first)
        co_return out;
    const bool waited = co_await paused(r, out, pause_);
    if (!waited)
        co_return out;
    if (erase) {
        const bool second = co_await answered(r, out, EraseLog2Report(), rtEraseLog);
        if (!second)
            co_return out;
    }
    const auto after = co_await read(r, out, LogRequestReport(CMD_LOG_START), rtReadLog);
    if (!after)
        co_return out;
    const bool empty = IsEndOfLogEntry(std::span(*after).first(8));
    if (erase ? empty : !empty && *after != *before) {
        Done(out, TestCommandDoneText(command));
        co_return out;
    }
    NotConfirmed(out,
                 erase ? tr("The log was not erased: the device still holds its entries (is the EraseGuard right?).")
                     : empty ? tr("The log was not filled: it reads back empty (is the EraseGuard right?).")
                             : tr("The log was not filled: its first block reads back as before (is the "
                                  "EraseGuard right?)."));
    co_return out;
}

} // namespace myrk5

#include "moc_configcommands.cpp"
