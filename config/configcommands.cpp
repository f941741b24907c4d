#include "configcommands.h"

#include <QRegularExpression>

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
    static const QRegularExpression form(
        QStringLiteral("^(\\d+)/(\\d+)/(\\d+) (\\d+):(\\d+):(\\d+) (AM|PM)$"));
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

DeviceConfig::DeviceConfig(DeviceSession* session, QObject* parent) : QObject(parent), session_(session)
{
    qRegisterMetaType<myrk5::ConfigResult>();
    connect(&runner_, &SequenceRunner::finished, this, [this] {
        ConfigResult r = std::exchange(result_, {});
        if (!runner_.error().isEmpty())
            r.failure = runner_.error();
        if (!r.ok())
            r.done.clear();
        emit finished(r);
    });
}

bool DeviceConfig::run(Sequence s)
{
    if (runner_.isRunning() || !session_ || !session_->Z5Device())
        return false;
    result_ = {};
    emit started();
    return runner_.start(session_->Z5Device(), std::move(s));
}

void DeviceConfig::fail(Wake w)
{
    switch (w) {
    case Wake::Timeout: result_.failure = tr("The device did not answer."); break;
    case Wake::Removed: result_.failure = tr("The device was removed."); break;
    case Wake::Ready:
    case Wake::Stopped: break;
    }
}

bool DeviceConfig::readSettings() { return run(readSequence(true, true, true)); }
bool DeviceConfig::readFlags() { return run(readSequence(true, false, false)); }
bool DeviceConfig::readAlarmDelay() { return run(readSequence(false, true, false)); }
bool DeviceConfig::readClock() { return run(readSequence(false, false, true)); }
bool DeviceConfig::setClock(const QDateTime& time) { return run(setClockSequence(time)); }
bool DeviceConfig::setAlarmDelay(std::optional<std::uint16_t> value) { return run(setAlarmDelaySequence(value)); }
bool DeviceConfig::writeFlags(const Bytes4& settings, bool manualActivation, bool clockNotifyOff)
{
    return run(writeFlagsSequence(WriteFlagsReport(settings, manualActivation, clockNotifyOff)));
}
bool DeviceConfig::resetRadio() { return run(resetRadioSequence()); }
bool DeviceConfig::runTest(TestCommand command, const EraseGuard& guard) { return run(testSequence(command, guard)); }

// Every command first takes the link: a request of another operation that is
// still pending finishes first, and two never interleave their reports.
Task<bool> DeviceConfig::claimed()
{
    const Wake w = co_await runner_.claim(kClaimWait);
    if (w == Wake::Timeout)
        result_.failure = tr("The device is busy with another operation. Please try again.");
    else
        fail(w);
    co_return w == Wake::Ready;
}

Task<bool> DeviceConfig::paused(ms duration)
{
    const Wake w = co_await runner_.pause(duration);
    fail(w);
    co_return w == Wake::Ready;
}

bool DeviceConfig::sent(const TReport& report, std::optional<THidRequestType> kind)
{
    // A write that failed means the device is gone: never report that as done.
    if (runner_.send(report, kind, DataHandler::DeviceRead))
        return true;
    fail(Wake::Removed);
    return false;
}

Task<std::optional<T64ByteArr>> DeviceConfig::read(TReport report, THidRequestType kind)
{
    const Reply r = co_await runner_.request(report, kind, replyWait_);
    fail(r.wake);
    co_return r.ok() ? std::optional(r.data) : std::nullopt;
}

Sequence DeviceConfig::readSequence(bool flags, bool delay, bool clock)
{
    const bool free = co_await claimed();
    if (!free)
        co_return;
    if (flags) {
        const auto r = co_await read(ReadFlagsReport(), rtReadFlags);
        if (!r)
            co_return;
        result_.values.flags = FlagBytes(*r);
    }
    if (delay) {
        const auto r = co_await read(ReadAlarmDelayReport(), rtReadAlarmDelay);
        if (!r)
            co_return;
        result_.values.alarmDelay = QString::fromLatin1(AlarmDelayHex(*r));
    }
    if (clock) {
        const auto r = co_await read(ReadClockReport(), rtReadClock);
        if (!r)
            co_return;
        result_.values.clock = ClockBytes(*r);
    }
}

Sequence DeviceConfig::setClockSequence(QDateTime time)
{
    const bool free = co_await claimed();
    if (!free)
        co_return;
    // The kind is left as it is: a reply to the set is only echoed.
    if (!sent(SetClockReport(time), std::nullopt))
        co_return;
    const bool waited = co_await paused(pause_);
    if (!waited)
        co_return;
    const auto r = co_await read(ReadClockReport(), rtReadClock);
    if (!r)
        co_return;
    result_.values.clock = ClockBytes(*r);
    result_.done = QStringLiteral("Set Clock Complete.");
}

Sequence DeviceConfig::setAlarmDelaySequence(std::optional<std::uint16_t> value)
{
    const bool free = co_await claimed();
    if (!free)
        co_return;
    // Written with the pending kind and the echo style left as they are.
    if (!runner_.link() || !runner_.link()->WriteOnly(SetAlarmDelayReport(value))) {
        fail(Wake::Removed);
        co_return;
    }
    const bool waited = co_await paused(pause_);
    if (waited)
        result_.done = QStringLiteral("Set Alarm Delay Complete.");
}

Sequence DeviceConfig::writeFlagsSequence(TReport report)
{
    const bool free = co_await claimed();
    if (free && sent(report, rtNone))
        result_.done = QStringLiteral("Update Settings Complete.");
}

Sequence DeviceConfig::resetRadioSequence()
{
    const bool free = co_await claimed();
    if (!free || !sent(RadioReset1Report(), rtNone))
        co_return;
    const bool waited = co_await paused(resetPause_);
    if (waited && sent(RadioReset2Report(), rtNone))
        result_.done = QStringLiteral("Radio Reset Complete.");
}

// A request whose answer only says it arrived: awaited so that it is never taken for the
// next request's, but silence is not a failure (what is read back afterwards decides).
Task<bool> DeviceConfig::answered(TReport report, THidRequestType kind)
{
    const Reply r = co_await runner_.request(report, kind, replyWait_);
    if (r.wake == Wake::Removed || r.wake == Wake::Stopped) {
        fail(r.wake);
        co_return false;
    }
    co_return true;
}

// The log's first block: an erased log starts with the end marker.
Task<std::optional<T64ByteArr>> DeviceConfig::firstLogBlock()
{
    const auto block = co_await read(LogRequestReport(CMD_LOG_START), rtReadLog);
    co_return block;
}

Sequence DeviceConfig::testSequence(TestCommand command, EraseGuard guard)
{
    const bool free = co_await claimed();
    if (!free)
        co_return;
    if (command == TestCommand::MotionOff || command == TestCommand::MotionOn) {
        // Nothing to read back: done once sent; whatever the device answers is only echoed.
        if (!sent(MotionReport(command == TestCommand::MotionOn), rtMisc))
            co_return;
        const bool waited = co_await paused(pause_);
        if (waited)
            result_.done = QString::fromLatin1(TestCommandDoneText(command));
        co_return;
    }
    const bool erase = command == TestCommand::EraseLog;
    const bool first = co_await answered(erase ? EraseLog1Report(guard) : FillLogReport(guard),
                                         erase ? rtEraseLog : rtFillLog);
    if (!first)
        co_return;
    const bool waited = co_await paused(pause_);
    if (!waited)
        co_return;
    if (erase) {
        const bool second = co_await answered(EraseLog2Report(), rtEraseLog);
        if (!second)
            co_return;
    }
    // The log itself tells: an erased log starts with its end marker, a filled one does not.
    const auto after = co_await firstLogBlock();
    if (!after)
        co_return;
    const bool empty = IsEndOfLogEntry(std::span(*after).first(8));
    if (empty == erase) {
        result_.done = QString::fromLatin1(TestCommandDoneText(command));
        co_return;
    }
    result_.notMade = true;
    result_.failure = erase ? tr("The log was not erased: the device still holds its entries (is the EraseGuard right?).")
                            : tr("The log was not filled: it reads back empty (is the EraseGuard right?).");
}

}  // namespace myrk5

#include "moc_configcommands.cpp"
