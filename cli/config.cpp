// myrk5 config, set-clock, set-delay, set-flags, reset-radio and the factory
// test commands: the configuration dialog's commands on the first device of
// the main family, run one at a time through DeviceConfig.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>

#include "app/appcore/settings.h"
#include "cli/commands.h"
#include "config/configcommands.h"
#include "device/session.h"

namespace myrk5::cli {

namespace {

using Bytes4 = std::array<std::uint8_t, 4>;
using ms = std::chrono::milliseconds;

constexpr int kOk = 0, kDeviceFailed = 1, kUsage = 2, kMismatch = 3;

// The time form of the command line and of the output: local time, no zone.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd'T'HH:mm:ss");

void Message(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

int UsageError(const char* usage)
{
    std::fprintf(stderr, "usage: myrk5 %s\n", usage);
    return kUsage;
}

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
    ConfigRun()
    {
        QObject::connect(&session_, &DeviceSession::flagsRead,
                         [this](std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7) {
                             flags = Bytes4{b4, b5, b6, b7};
                         });
        QObject::connect(&session_, &DeviceSession::alarmDelayRead, [this](const QString& hex4) { delay = hex4; });
        QObject::connect(&session_, &DeviceSession::clockRead,
                         [this](std::uint8_t b4, std::uint8_t b3, std::uint8_t b2, std::uint8_t b1) {
                             clock = Bytes4{b4, b3, b2, b1};
                         });
        QObject::connect(&config_, &DeviceConfig::completed, [this](const QString& t) { done_ << t; });
    }

    bool attach()
    {
        if (session_.Poll(true))
            return true;
        Message(QStringLiteral("no ZELTA 5 or ORVEX device attached"));
        return false;
    }

    // False (and the reason told) when the command could not start, failed or overran its bound.
    bool step(const std::function<bool(DeviceConfig&)>& start, ms bound)
    {
        flags.reset();
        delay.reset();
        clock.reset();
        QEventLoop loop;
        QString failure;
        bool finished = false;
        const auto onFailed =
            QObject::connect(&config_, &DeviceConfig::failed, [&](const QString& t) { failure = t; });
        const auto onFinished = QObject::connect(&config_, &DeviceConfig::finished, [&] {
            finished = true;
            loop.quit();
        });
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(bound);
        if (!start(config_)) {
            failure = session_.Z5Device() ? QStringLiteral("the command could not start")
                                          : QStringLiteral("The device was removed.");
        } else if (!finished) {
            loop.exec();
        }
        QObject::disconnect(onFailed);
        QObject::disconnect(onFinished);
        if (failure.isEmpty() && !finished) {
            config_.stop();
            failure = QStringLiteral("The device did not answer in time.");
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

    std::optional<Bytes4> flags;
    std::optional<QString> delay;
    std::optional<Bytes4> clock;

private:
    DeviceSession session_;
    DeviceConfig config_{&session_};
    QStringList done_;
};

// A reply that should have come with a finished step but did not.
int Missing(const char* what)
{
    Message(QStringLiteral("the device sent no %1").arg(QLatin1String(what)));
    return kDeviceFailed;
}

// The given local time, or nothing (message told) when it is malformed or
// outside what the device's time stamp holds.
std::optional<QDateTime> ClockTimeArg(const QString& text)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = form.match(text);
    const QDate date = m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt())
                                    : QDate();
    const QTime time = m.hasMatch() ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())
                                    : QTime();
    if (!date.isValid() || !time.isValid()) {
        Message(QStringLiteral("'%1' is no date and time of the form YYYY-MM-DDTHH:MM:SS").arg(text));
        return std::nullopt;
    }
    // The device keeps the fields as given, with no zone: hold them as such, so
    // that no daylight-saving change shifts them.
    return QDateTime(date, time, Qt::UTC);
}

bool InClockRange(const QDateTime& t)
{
    return t.date() >= kLowestClockDate && t.date() <= kHighestClockDate;
}

QString ClockRangeText()
{
    return QStringLiteral("%1T00:00:00 to %2T23:59:59")
        .arg(kLowestClockDate.toString(Qt::ISODate), kHighestClockDate.toString(Qt::ISODate));
}

std::optional<bool> OnOff(const QString& s)
{
    if (s == QLatin1String("on"))
        return true;
    if (s == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// The erase guard: the EraseGuard setting of the given factory settings file, or of
// the one beside the program; the default when there is none beside the program.
std::optional<EraseGuard> LoadEraseGuard(const QString& given)
{
    const QString path = given.isEmpty()
                             ? QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(FACTORY_FILE))
                             : given;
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

}  // namespace

int Config(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError("config");
    ConfigRun run;
    if (!run.attach() || !run.step([](DeviceConfig& c) { return c.readSettings(); }, Bound(3)))
        return kDeviceFailed;
    if (!run.flags || !run.delay || !run.clock)
        return Missing("settings");
    PrintDelay(*run.delay);
    PrintClock(*run.clock);
    PrintFlags(*run.flags);
    return kOk;
}

int SetClock(const QStringList& args)
{
    constexpr const char* usage = "set-clock [YYYY-MM-DDTHH:MM:SS]";
    if (args.size() > 1 || (args.size() == 1 && args.first().startsWith(u'-')))
        return UsageError(usage);
    std::optional<QDateTime> time;
    if (!args.isEmpty()) {
        time = ClockTimeArg(args.first());
        if (!time)
            return kUsage;
        if (!InClockRange(*time)) {
            Message(QStringLiteral("the device clock takes times from %1; nothing was sent").arg(ClockRangeText()));
            return kUsage;
        }
    }
    ConfigRun run;
    if (!run.attach())
        return kDeviceFailed;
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
    if (!run.step([&](DeviceConfig& c) { return c.setClock(*time); },
                  Bound(1, DeviceConfig::kPause)))
        return kDeviceFailed;
    if (!run.clock)
        return Missing("clock");
    PrintClock(*run.clock);
    // The clock runs on from the time set: the read-back lies between that time
    // and that time plus what has passed since it was sent (whole seconds).
    const auto got = DeviceClockTime((*run.clock)[0], (*run.clock)[1], (*run.clock)[2], (*run.clock)[3]);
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
    constexpr const char* usage = "set-delay 25|125|250|500";
    if (args.size() != 1)
        return UsageError(usage);
    QString wanted = args.first();
    if (wanted.endsWith(QLatin1String("ms")))
        wanted.chop(2);
    std::optional<std::size_t> choice;
    for (std::size_t i = 0; i < kAlarmDelays.size(); ++i)
        if (wanted + QLatin1String("ms") == QLatin1String(kAlarmDelays[i].caption))
            choice = i;
    if (!choice)
        return UsageError(usage);

    ConfigRun run;
    if (!run.attach() ||
        !run.step([&](DeviceConfig& c) { return c.setAlarmDelay(kAlarmDelays[*choice].sent); },
                  Bound(0, DeviceConfig::kPause)) ||
        !run.step([](DeviceConfig& c) { return c.readAlarmDelay(); }, Bound(1)))
        return kDeviceFailed;
    if (!run.delay)
        return Missing("alarm delay");
    PrintDelay(*run.delay);
    if (AlarmDelayIndex(*run.delay) != int(*choice)) {
        Message(QStringLiteral("the device reports another alarm delay than the %1 set")
                    .arg(QLatin1String(kAlarmDelays[*choice].caption)));
        return kMismatch;
    }
    run.reportDone();
    return kOk;
}

int SetFlags(const QStringList& args)
{
    constexpr const char* usage = "set-flags [--manual-activation on|off] [--clock-notification on|off]";
    // -1: not named; else 0 off, 1 on (plain ints: GCC 12 warns wrongly on optional<bool> here).
    int manual = -1, notify = -1;
    for (int i = 0; i < args.size(); i += 2) {
        const QString& a = args[i];
        const auto value = i + 1 < args.size() ? OnOff(args[i + 1]) : std::nullopt;
        if (!value)
            return UsageError(usage);
        if (a == QLatin1String("--manual-activation"))
            manual = *value;
        else if (a == QLatin1String("--clock-notification"))
            notify = *value;
        else
            return UsageError(usage);
    }
    if (manual < 0 && notify < 0) {
        Message(QStringLiteral("set-flags needs --manual-activation or --clock-notification"));
        return UsageError(usage);
    }

    ConfigRun run;
    if (!run.attach() || !run.step([](DeviceConfig& c) { return c.readFlags(); }, Bound(1)))
        return kDeviceFailed;
    if (!run.flags)
        return Missing("settings");
    const Bytes4 read = *run.flags;
    // Only the named bits change; the rest is written back as read.
    const bool manualOn = manual >= 0 ? manual == 1 : (read[0] & kManualActivationBit) != 0;
    const bool notifyOff = notify >= 0 ? notify == 0 : (read[1] & kClockNotifyOffBit) != 0;
    const TReport written = WriteFlagsReport(read, manualOn, notifyOff);
    const Bytes4 expected{written.Data[4], written.Data[5], written.Data[6], written.Data[7]};
    if (!run.step([&](DeviceConfig& c) { return c.writeFlags(read, manualOn, notifyOff); }, Bound(0)) ||
        !run.step([](DeviceConfig& c) { return c.readFlags(); }, Bound(1)))
        return kDeviceFailed;
    if (!run.flags)
        return Missing("settings");
    PrintFlags(*run.flags);
    if (*run.flags != expected) {
        Message(QStringLiteral("the device reports the settings bytes %1, not the %2 written")
                    .arg(Hex(*run.flags), Hex(expected)));
        return kMismatch;
    }
    run.reportDone();
    return kOk;
}

int ResetRadio(const QStringList& args)
{
    if (!args.isEmpty())
        return UsageError("reset-radio");
    ConfigRun run;
    if (!run.attach() ||
        !run.step([](DeviceConfig& c) { return c.resetRadio(); }, Bound(0, DeviceConfig::kResetPause)))
        return kDeviceFailed;
    run.reportDone();
    return kOk;
}

int FactoryTest(const QString& name, const QStringList& args)
{
    const bool motion = name == QLatin1String("motion");
    const char* usage = motion ? "motion on|off --factory" : name == QLatin1String("erase-log")
                                                                 ? "erase-log --factory [--settings FILE]"
                                                                 : "fill-log --factory [--settings FILE]";
    bool factory = false;
    QString settingsFile;
    std::optional<bool> on;
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--factory")) {
            factory = true;
        } else if (!motion && a == QLatin1String("--settings") && i + 1 < args.size()) {
            settingsFile = args[++i];
        } else if (motion && !on && OnOff(a)) {
            on = OnOff(a);
        } else {
            return UsageError(usage);
        }
    }
    if (motion && !on)
        return UsageError(usage);
    if (!factory) {
        Message(QStringLiteral("%1 is a factory test command that changes the device; "
                               "run it with --factory to confirm")
                    .arg(name));
        return kUsage;
    }
    TestCommand command = TestCommand::EraseLog;
    EraseGuard guard = kDefaultEraseGuard;
    if (motion) {
        command = *on ? TestCommand::MotionOn : TestCommand::MotionOff;
    } else {
        command = name == QLatin1String("erase-log") ? TestCommand::EraseLog : TestCommand::FillLog;
        const auto g = LoadEraseGuard(settingsFile);
        if (!g)
            return kUsage;
        guard = *g;
    }
    ConfigRun run;
    // The erase awaits the answer to its second report.
    if (!run.attach() || !run.step([&](DeviceConfig& c) { return c.runTest(command, guard); },
                                   Bound(1, DeviceConfig::kPause)))
        return kDeviceFailed;
    run.reportDone();
    return kOk;
}

}  // namespace myrk5::cli
