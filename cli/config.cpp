// myrk5 config, set-clock, set-delay, set-flags, reset-radio and the factory
// test commands: the configuration dialog's commands on the first device of
// the main family, run one at a time through DeviceConfig.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>

#include "appcore/settings.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/devicechoice.h"
#include "config/configcommands.h"
#include "device/session.h"

namespace myrk5::cli {

namespace {

using ms = std::chrono::milliseconds;

constexpr int kOk = 0, kDeviceFailed = 1, kUsage = 2, kMismatch = 3;

// The time form of the command line and of the output: local time, no zone.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

void Message(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

QString Hex(const Bytes4& b)
{
    return QStringLiteral("%1 %2 %3 %4")
        .arg(b[0], 2, 16, QLatin1Char('0'))
        .arg(b[1], 2, 16, QLatin1Char('0'))
        .arg(b[2], 2, 16, QLatin1Char('0'))
        .arg(b[3], 2, 16, QLatin1Char('0'))
        .toUpper();
}

void PrintDelay(const QString& hex4)
{
    const auto i = AlarmDelayIndex(hex4);
    if (i)
        std::printf("alarm-delay: %s\n", kAlarmDelays[std::size_t(*i)].caption);
    else
        std::printf("alarm-delay: unknown (%s)\n", qPrintable(hex4));
}

void PrintClock(const Bytes4& b)
{
    if (const auto t = DeviceClockTime(b[0], b[1], b[2], b[3]))
        std::printf("clock: %s\n", qPrintable(t->toString(kTimeFormat)));
    else
        std::printf("clock: invalid (%s)\n", qPrintable(Hex(b)));
}

void PrintFlags(const Bytes4& b)
{
    std::printf("manual-activation: %s\n", b[0] & kManualActivationBit ? "on" : "off");
    std::printf("clock-notification: %s\n", b[1] & kClockNotifyOffBit ? "off" : "on");
    std::printf("settings-bytes: %s\n", qPrintable(Hex(b)));
}

// The bound of one command: the claim, each awaited reply and the pauses,
// plus some slack. DeviceConfig bounds each wait; this catches anything else.
ms Bound(int replies, ms pauses = ms(0))
{
    return DeviceConfig::kClaimWait + replies * DeviceConfig::kReplyWait + pauses + ms(2000);
}

// The first main-family device and one DeviceConfig on it; each step runs one
// command to its end and keeps the values the device reported meanwhile.
class ConfigRun {
public:
    // False (and the reason told) when no device was attached.
    bool attach()
    {
        attachStatus_ = AttachDevice(session_, true);
        if (attachStatus_ == 0)
            device_ = session_.Z5Device()->info();
        return attachStatus_ == 0;
    }
    // The exit status of a failed attach or step.
    int failure() const { return attachStatus_ != 0 ? attachStatus_ : notMade_ ? kMismatch : kDeviceFailed; }

    // False (and the reason told) when the command could not start, failed or overran its bound.
    bool step(const std::function<bool(DeviceConfig&)>& start, ms bound)
    {
        values = {};
        QEventLoop loop;
        std::optional<ConfigResult> result;
        const auto onFinished = QObject::connect(&config_, &DeviceConfig::finished, [&](const ConfigResult& r) {
            result = r;
            loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(bound);
        QString failure;
        if (!start(config_))
            failure = session_.Z5Device() ? QStringLiteral("the command could not start") : GoneText(device_);
        else if (!result)
            loop.exec();
        QObject::disconnect(onFinished);
        if (failure.isEmpty() && !result) {
            config_.stop();
            failure = QStringLiteral("The device did not answer in time.");
        } else if (result) {
            notMade_ = result->outcome == Outcome::NotConfirmed;
            values = result->values;
            if (result->ok()) {
                if (!result->message.isEmpty())
                    done_ << result->message;
            } else if (result->outcome == Outcome::Removed) {
                failure = GoneText(device_); // turned away while still attached: held by another program
            } else {
                failure = result->message.isEmpty() ? QStringLiteral("The command was stopped.") : result->message;
            }
        }
        if (!failure.isEmpty()) {
            Message(failure);
            return false;
        }
        return true;
    }

    // The completion texts, once the whole command went well.
    void reportDone() const
    {
        for (const QString& t : done_)
            Message(t);
    }

    DeviceSettings values;
    // The last step's read-back showed the change was not made.
    bool notMade() const { return notMade_; }

private:
    bool notMade_ = false;
    DeviceSession session_;
    DeviceConfig config_ {&session_};
    hid::DeviceInfo device_;
    QStringList done_;
    int attachStatus_ = 0;
};

// A reply that should have come with a finished step but did not.
int Missing(const char* what)
{
    Message(QStringLiteral("the device sent no %1").arg(QLatin1String(what)));
    return kDeviceFailed;
}

// The erase guard: the EraseGuard setting of the given factory settings file, or of
// the one beside the program; the default when there is none beside the program.
std::optional<EraseGuard> LoadEraseGuard(const QString& given)
{
    const QString path = given.isEmpty() ? FactoryFilePath(QCoreApplication::applicationDirPath()) : given;
    if (!QFileInfo(path).isFile()) {
        if (given.isEmpty())
            return kDefaultEraseGuard;
        Message(QStringLiteral("no settings file %1").arg(path));
        return std::nullopt;
    }
    const auto lines = ReadSettingsLines(path);
    if (!lines) {
        Message(QStringLiteral("cannot read the settings file %1").arg(path));
        return std::nullopt;
    }
    const Settings s = FactorySettings(*lines);
    if (!s.EraseGuardWarning.isEmpty()) {
        Message(QStringLiteral("the EraseGuard value in %1 is not six hex digits; nothing was sent").arg(path));
        return std::nullopt;
    }
    return s.EraseGuard;
}

} // namespace

int Config(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("config", args); !parsed)
        return Refuse(parsed.refusal());
    ConfigRun run;
    if (!run.attach() || !run.step([](DeviceConfig& c) { return c.readSettings(); }, Bound(3)))
        return run.failure();
    if (!run.values.flags || !run.values.alarmDelay || !run.values.clock)
        return Missing("settings");
    PrintDelay(*run.values.alarmDelay);
    PrintClock(*run.values.clock);
    PrintFlags(*run.values.flags);
    return kOk;
}

int SetClock(const QStringList& args)
{
    const auto parsed = ParseSetClockArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    std::optional<QDateTime> time = parsed->time;
    ConfigRun run;
    if (!run.attach())
        return run.failure();
    if (!time) {
        const QDateTime now = QDateTime::currentDateTime();
        time = QDateTime(now.date(), now.time(), Qt::UTC);
        if (!InClockRange(*time)) {
            Message(QStringLiteral("the computer's time %1 is outside %2; nothing was sent")
                        .arg(time->toString(kTimeFormat), ClockRangeText()));
            return kUsage;
        }
    }
    QElapsedTimer elapsed;
    elapsed.start();
    if (!run.step([&](DeviceConfig& c) { return c.setClock(*time); }, Bound(1, DeviceConfig::kPause))) {
        if (run.notMade() && run.values.clock)
            PrintClock(*run.values.clock); // what the device holds instead
        return run.failure();
    }
    if (!run.values.clock)
        return Missing("clock");
    PrintClock(*run.values.clock);
    // The clock runs on from the time set: the read-back lies between that time
    // and that time plus what has passed since it was sent (whole seconds).
    const auto got =
        DeviceClockTime((*run.values.clock)[0], (*run.values.clock)[1], (*run.values.clock)[2], (*run.values.clock)[3]);
    const qint64 passed = elapsed.elapsed() / 1000 + 1;
    const QDateTime read = got ? QDateTime(got->date(), got->time(), Qt::UTC) : QDateTime();
    if (!got || read < *time || read > time->addSecs(passed)) {
        Message(QStringLiteral("the device's clock does not hold the time set (%1)").arg(time->toString(kTimeFormat)));
        return kMismatch;
    }
    run.reportDone();
    return kOk;
}

int SetDelay(const QStringList& args)
{
    const auto parsed = ParseSetDelayArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const std::size_t choice = parsed->choice;

    ConfigRun run;
    if (!run.attach() ||
        !run.step([&](DeviceConfig& c) { return c.setAlarmDelay(kAlarmDelays[choice].sent); },
                  Bound(1, DeviceConfig::kPause))) {
        if (run.notMade() && run.values.alarmDelay) {
            PrintDelay(*run.values.alarmDelay);
            Message(QStringLiteral("the device reports another alarm delay than the %1 set")
                        .arg(QLatin1String(kAlarmDelays[choice].caption)));
        }
        return run.failure();
    }
    if (!run.values.alarmDelay)
        return Missing("alarm delay");
    PrintDelay(*run.values.alarmDelay);
    if (AlarmDelayIndex(*run.values.alarmDelay) != int(choice)) {
        Message(QStringLiteral("the device reports another alarm delay than the %1 set")
                    .arg(QLatin1String(kAlarmDelays[choice].caption)));
        return kMismatch;
    }
    run.reportDone();
    return kOk;
}

int SetFlags(const QStringList& args)
{
    const auto parsed = ParseSetFlagsArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const int manual = parsed->manual, notify = parsed->notify;

    ConfigRun run;
    if (!run.attach() || !run.step([](DeviceConfig& c) { return c.readFlags(); }, Bound(1)))
        return run.failure();
    if (!run.values.flags)
        return Missing("settings");
    const Bytes4 read = *run.values.flags;
    // Only the named bits change; the rest is written back as read.
    const bool manualOn = manual >= 0 ? manual == 1 : (read[0] & kManualActivationBit) != 0;
    const bool notifyOff = notify >= 0 ? notify == 0 : (read[1] & kClockNotifyOffBit) != 0;
    const TReport written = WriteFlagsReport(read, manualOn, notifyOff);
    const Bytes4 expected {written.Data[4], written.Data[5], written.Data[6], written.Data[7]};
    if (!run.step([&](DeviceConfig& c) { return c.writeFlags(read, manualOn, notifyOff); }, Bound(1))) {
        if (run.notMade() && run.values.flags)
            PrintFlags(*run.values.flags);
        return run.failure();
    }
    if (!run.values.flags)
        return Missing("settings");
    PrintFlags(*run.values.flags);
    if (*run.values.flags != expected) {
        Message(QStringLiteral("the device reports the settings bytes %1, not the %2 written")
                    .arg(Hex(*run.values.flags), Hex(expected)));
        return kMismatch;
    }
    run.reportDone();
    return kOk;
}

int ResetRadio(const QStringList& args)
{
    if (const auto parsed = ParseNoArgs("reset-radio", args); !parsed)
        return Refuse(parsed.refusal());
    ConfigRun run;
    if (!run.attach() || !run.step([](DeviceConfig& c) { return c.resetRadio(); }, Bound(0, DeviceConfig::kResetPause)))
        return run.failure();
    // The device reports nothing of a radio reset: only the sending is known.
    Message(QStringLiteral("both radio reset reports were sent (the device does not report the reset back)"));
    return kOk;
}

int FactoryTest(const QString& name, const QStringList& args)
{
    const auto parsed = ParseFactoryTestArgs(name, args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const TestCommand command = parsed->command;
    EraseGuard guard = kDefaultEraseGuard;
    if (command == TestCommand::EraseLog || command == TestCommand::FillLog) {
        const auto g = LoadEraseGuard(parsed->settingsFile);
        if (!g)
            return kUsage;
        guard = *g;
    }
    ConfigRun run;
    // Erase and fill await each answer and read the log's first block back.
    if (!run.attach())
        return run.failure();
    if (!run.step([&](DeviceConfig& c) { return c.runTest(command, guard); }, Bound(5, DeviceConfig::kPause)))
        return run.failure();
    if (command == TestCommand::MotionOff || command == TestCommand::MotionOn) {
        Message(QStringLiteral("the motion %1 report was sent (the device does not report motion detection back)")
                    .arg(command == TestCommand::MotionOn ? QStringLiteral("on") : QStringLiteral("off")));
        return kOk;
    }
    run.reportDone();
    return kOk;
}

} // namespace myrk5::cli
