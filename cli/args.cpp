#include "cli/args.h"

#include <QRegularExpression>

#include "cli/commandtable.h"
#include "protocol/serial.h"

namespace myrk5::cli {

namespace {

Refusal Usage(const char* usage) { return {QStringLiteral("usage: ") + QLatin1String(usage) + u'\n'}; }

Refusal Told(const QString& message) { return {QStringLiteral("myrk5: ") + message + u'\n'}; }

std::optional<bool> OnOff(const QString& s)
{
    if (s == QLatin1String("on"))
        return true;
    if (s == QLatin1String("off"))
        return false;
    return std::nullopt;
}

// "--name value" or "--name=value" at args[i]; false when the value is missing.
bool OptionValue(const QStringList& args, qsizetype& i, QStringView option, QString& value)
{
    const QString& a = args[i];
    if (a == option) {
        if (++i >= args.size())
            return false;
        value = args[i];
    } else {
        value = a.mid(option.size() + 1);
    }
    return true;
}

// The value after "--read-delay" at args[i]; a refusal when it is no delay a download takes.
std::optional<Refusal> ReadDelayValue(const QStringList& args, qsizetype& i, int& delay)
{
    bool ok = false;
    delay = args[++i].toInt(&ok);
    if (!ok || delay < 0 || delay > kMaxDownloadReadDelay)
        return Told(QStringLiteral("--read-delay takes milliseconds from 0 to %1").arg(kMaxDownloadReadDelay));
    return std::nullopt;
}

CommandLine Asks(CommandLine::Action action, const Command* command = nullptr, QStringList args = {})
{
    CommandLine line;
    line.action = action;
    line.command = command;
    line.args = std::move(args);
    return line;
}

} // namespace

Parsed<CommandLine> ParseCommandLine(QStringList args)
{
    using A = CommandLine::Action;
    if (args.isEmpty())
        return Refusal {OverviewHelp()};
    const QString cmd = args.takeFirst();
    if (cmd == u"--help" || cmd == u"-h" || (cmd == u"help" && args.isEmpty()))
        return Asks(A::Overview);
    if (cmd == u"--version" || cmd == u"-V")
        return Asks(A::Version);
    // The build writes the man page and the shell completion from the command table.
    if (cmd == u"--man-page")
        return Asks(A::ManPage);
    if (cmd == u"--bash-completion")
        return Asks(A::BashCompletion);
    if (cmd == u"help") {
        if (const Command* c = FindCommand(args.first()); c && args.size() == 1)
            return Asks(A::CommandHelp, c);
        return Refusal {QStringLiteral("myrk5: no help for '%1'\n").arg(args.join(u' ')) + OverviewHelp()};
    }
    if (const Command* c = FindCommand(cmd)) {
        if (args.size() == 1 && (args.first() == u"--help" || args.first() == u"-h"))
            return Asks(A::CommandHelp, c);
        // --device is every device command's: taken out here, before the command's own options.
        QString device;
        for (qsizetype i = 0; c->usesDevice && i < args.size();) {
            const bool separate = args[i] == u"--device";
            if (!separate && !args[i].startsWith(u"--device=")) {
                ++i;
                continue;
            }
            device = separate ? (i + 1 < args.size() ? args[i + 1] : QString()) : args[i].mid(9);
            if (device.isEmpty())
                return Refusal {
                    QStringLiteral("myrk5 %1: --device needs a serial number or a path (see myrk5 devices)\n"
                                   "usage: %2\n")
                        .arg(QLatin1String(c->name), UsageLine(*c))};
            args.remove(i, separate ? 2 : 1);
        }
        CommandLine line = Asks(A::Run, c, args);
        line.device = device;
        return line;
    }
    return Refusal {QStringLiteral("myrk5: unknown command '%1'\n").arg(cmd) + OverviewHelp()};
}

Parsed<NoArgs> ParseNoArgs(const char* name, const QStringList& args)
{
    if (!args.isEmpty())
        return Refusal {QStringLiteral("usage: myrk5 %1\n").arg(QLatin1String(name))};
    return NoArgs {};
}

Parsed<DecodeArgs> ParseDecodeArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {QStringLiteral("myrk5 decode: ") + why +
                        QStringLiteral("\nusage: myrk5 decode [--factory] [--format tsv|csv|json] FILE...\n")};
    };
    DecodeArgs d;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsDone || !a.startsWith(u'-') || a == u"-") {
            d.files << a;
        } else if (a == u"--") {
            optionsDone = true;
        } else if (a == u"--factory") {
            d.factory = true;
        } else if (a == u"--format" || a.startsWith(u"--format=")) {
            QString name;
            if (!OptionValue(args, i, u"--format", name))
                return refuse(QStringLiteral("--format needs tsv, csv or json"));
            const auto parsed = ParseExportFormat(name);
            if (!parsed)
                return refuse(QStringLiteral("--format must be tsv, csv or json"));
            d.format = *parsed;
        } else {
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    if (d.files.isEmpty())
        return refuse(QStringLiteral("no log file given"));
    return d;
}

Parsed<DownloadArgs> ParseDownloadArgs(const QStringList& args)
{
    const char* usage = "myrk5 download --out FILE [--read-delay MS]";
    DownloadArgs d;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--out" && i + 1 < args.size()) {
            d.out = args[++i];
        } else if (a == u"--read-delay" && i + 1 < args.size()) {
            if (auto refused = ReadDelayValue(args, i, d.readDelay))
                return *refused;
        } else {
            return Usage(usage);
        }
    }
    if (d.out.isEmpty())
        return Usage(usage);
    return d;
}

Parsed<DockArgs> ParseDockArgs(const QStringList& args)
{
    const char* usage = "myrk5 dock --archive DIR [--site FILE] [--set-clock] [--once] [--read-delay MS]";
    DockArgs d;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == u"--archive" || a.startsWith(u"--archive=")) && OptionValue(args, i, u"--archive", d.archive)) {
            if (d.archive.isEmpty())
                return Usage(usage);
        } else if ((a == u"--site" || a.startsWith(u"--site=")) && OptionValue(args, i, u"--site", d.site)) {
            if (d.site.isEmpty())
                return Usage(usage);
        } else if (a == u"--set-clock") {
            d.setClock = true;
        } else if (a == u"--once") {
            d.once = true;
        } else if (a == u"--read-delay" && i + 1 < args.size()) {
            if (auto refused = ReadDelayValue(args, i, d.readDelay))
                return *refused;
        } else {
            return Usage(usage);
        }
    }
    if (d.archive.isEmpty())
        return Usage(usage);
    return d;
}

Parsed<FleetArgs> ParseFleetArgs(const QStringList& args)
{
    const char* usage = "myrk5 fleet (--archive DIR | --site FILE) [--csv]";
    FleetArgs f;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == u"--archive" || a.startsWith(u"--archive=")) && OptionValue(args, i, u"--archive", f.archive)) {
            if (f.archive.isEmpty())
                return Usage(usage);
        } else if ((a == u"--site" || a.startsWith(u"--site=")) && OptionValue(args, i, u"--site", f.site)) {
            if (f.site.isEmpty())
                return Usage(usage);
        } else if (a == u"--csv") {
            f.csv = true;
        } else {
            return Usage(usage);
        }
    }
    if (f.archive.isEmpty() == f.site.isEmpty())
        return Usage(usage);
    return f;
}

Parsed<PrintArgs> ParsePrintArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {
            QStringLiteral("myrk5 print: ") + why +
            QStringLiteral("\nusage: myrk5 print --pdf OUT.pdf [--page-size A4|Letter] [--factory] FILE.log\n")};
    };
    PrintArgs p;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--factory") {
            p.factory = true;
        } else if (a == u"--pdf" || a.startsWith(u"--pdf=")) {
            if (!OptionValue(args, i, u"--pdf", p.out) || p.out.isEmpty())
                return refuse(QStringLiteral("--pdf needs a file name"));
        } else if (a == u"--page-size" || a.startsWith(u"--page-size=")) {
            QString name;
            if (!OptionValue(args, i, u"--page-size", name))
                return refuse(QStringLiteral("--page-size needs A4 or Letter"));
            if (name.compare(u"A4", Qt::CaseInsensitive) == 0)
                p.paper = PrintArgs::Paper::A4;
            else if (name.compare(u"Letter", Qt::CaseInsensitive) == 0)
                p.paper = PrintArgs::Paper::Letter;
            else
                return refuse(QStringLiteral("--page-size must be A4 or Letter"));
        } else if (a.startsWith(u'-') && a != u"-") {
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        } else if (p.file.isEmpty()) {
            p.file = a;
        } else {
            return refuse(QStringLiteral("one log file only"));
        }
    }
    if (p.out.isEmpty())
        return refuse(QStringLiteral("no --pdf output given"));
    if (p.file.isEmpty())
        return refuse(QStringLiteral("no log file given"));
    return p;
}

Parsed<StatsArgs> ParseStatsArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {
            QStringLiteral("myrk5 stats: ") + why +
            QStringLiteral("\nusage: myrk5 stats [--format tsv|csv|json] [--factory] FILE...\n"
                           "       myrk5 stats --series battery|temperature [--format tsv|csv|json] FILE\n")};
    };
    StatsArgs s;
    bool optionsDone = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (optionsDone || !a.startsWith(u'-') || a == u"-") {
            s.files << a;
        } else if (a == u"--") {
            optionsDone = true;
        } else if (a == u"--factory") {
            s.factory = true;
        } else if (a == u"--format" || a.startsWith(u"--format=")) {
            QString name;
            if (!OptionValue(args, i, u"--format", name))
                return refuse(QStringLiteral("--format needs tsv, csv or json"));
            const auto parsed = ParseExportFormat(name);
            if (!parsed)
                return refuse(QStringLiteral("--format must be tsv, csv or json"));
            s.format = *parsed;
        } else if (a == u"--series" || a.startsWith(u"--series=")) {
            if (!OptionValue(args, i, u"--series", s.series))
                return refuse(QStringLiteral("--series needs battery or temperature"));
            if (s.series != u"battery" && s.series != u"temperature")
                return refuse(QStringLiteral("--series must be battery or temperature"));
        } else {
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    if (s.files.isEmpty())
        return refuse(QStringLiteral("no log file given"));
    if (!s.series.isEmpty() && s.files.size() != 1)
        return refuse(QStringLiteral("--series takes exactly one log file"));
    return s;
}

bool InClockRange(const QDateTime& t) { return t.date() >= kLowestClockDate && t.date() <= kHighestClockDate; }

QString ClockRangeText()
{
    return QStringLiteral("%1T00:00:00 to %2T23:59:59")
        .arg(kLowestClockDate.toString(Qt::ISODate), kHighestClockDate.toString(Qt::ISODate));
}

Parsed<SetClockArgs> ParseSetClockArgs(const QStringList& args)
{
    if (args.size() > 1 || (args.size() == 1 && args.first().startsWith(u'-')))
        return Usage("myrk5 set-clock [YYYY-MM-DDTHH:MM:SS]");
    if (args.isEmpty())
        return SetClockArgs {};
    const QString& text = args.first();
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})$"));
    const auto m = form.match(text);
    const QDate date =
        m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt()) : QDate();
    const QTime time =
        m.hasMatch() ? QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt()) : QTime();
    if (!date.isValid() || !time.isValid())
        return Told(QStringLiteral("'%1' is no date and time of the form YYYY-MM-DDTHH:MM:SS").arg(text));
    // The device keeps the fields as given, with no zone: hold them as such, so
    // that no daylight-saving change shifts them.
    const QDateTime t(date, time, Qt::UTC);
    if (!InClockRange(t))
        return Told(QStringLiteral("the device clock takes times from %1; nothing was sent").arg(ClockRangeText()));
    return SetClockArgs {t};
}

Parsed<SetDelayArgs> ParseSetDelayArgs(const QStringList& args)
{
    const char* usage = "myrk5 set-delay 25|125|250|500";
    if (args.size() != 1)
        return Usage(usage);
    QString wanted = args.first();
    if (wanted.endsWith(QLatin1String("ms")))
        wanted.chop(2);
    std::optional<std::size_t> choice;
    for (std::size_t i = 0; i < kAlarmDelays.size(); ++i)
        if (wanted + QLatin1String("ms") == QLatin1String(kAlarmDelays[i].caption))
            choice = i;
    if (!choice)
        return Usage(usage);
    return SetDelayArgs {*choice};
}

Parsed<SetFlagsArgs> ParseSetFlagsArgs(const QStringList& args)
{
    const char* usage = "myrk5 set-flags [--manual-activation on|off] [--clock-notification on|off]";
    SetFlagsArgs f;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        const QString& a = args[i];
        const auto value = i + 1 < args.size() ? OnOff(args[i + 1]) : std::nullopt;
        if (!value)
            return Usage(usage);
        if (a == QLatin1String("--manual-activation"))
            f.manual = *value;
        else if (a == QLatin1String("--clock-notification"))
            f.notify = *value;
        else
            return Usage(usage);
    }
    if (f.manual < 0 && f.notify < 0)
        return Refusal {Told(QStringLiteral("set-flags needs --manual-activation or --clock-notification")).text +
                        Usage(usage).text};
    return f;
}

Parsed<FactoryTestArgs> ParseFactoryTestArgs(const QString& name, const QStringList& args)
{
    const bool motion = name == QLatin1String("motion");
    const bool erase = name == QLatin1String("erase-log");
    const char* usage = motion ? "myrk5 motion on|off --factory"
        : erase                ? "myrk5 erase-log --factory [--settings FILE]"
                               : "myrk5 fill-log --factory [--settings FILE]";
    bool factory = false;
    FactoryTestArgs t;
    std::optional<bool> on;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--factory")) {
            factory = true;
        } else if (!motion && a == QLatin1String("--settings") && i + 1 < args.size()) {
            t.settingsFile = args[++i];
        } else if (motion && !on && OnOff(a)) {
            on = OnOff(a);
        } else {
            return Usage(usage);
        }
    }
    if (motion && !on)
        return Usage(usage);
    if (!factory)
        return Told(
            QStringLiteral("%1 is a factory test command that changes the device; run it with --factory to confirm")
                .arg(name));
    if (motion)
        t.command = *on ? TestCommand::MotionOn : TestCommand::MotionOff;
    else
        t.command = erase ? TestCommand::EraseLog : TestCommand::FillLog;
    return t;
}

Parsed<SerialsArgs> ParseSerialsArgs(const QStringList& args)
{
    const char* usage = "myrk5 serials [--format tsv|csv|json] [--settings FILE]";
    SerialsArgs s;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--format" && i + 1 < args.size()) {
            const auto f = ParseExportFormat(args[++i]);
            if (!f)
                return Usage(usage);
            s.format = *f;
        } else if (args[i] == u"--settings" && i + 1 < args.size()) {
            s.settingsFile = args[++i];
        } else {
            return Usage(usage);
        }
    }
    return s;
}

Parsed<InitArgs> ParseInitArgs(const QStringList& args)
{
    const char* usage = "myrk5 init --order ORDER --serial SERIAL [--ov5x] [--keep-log] [--keep-clock] [--test-memory] "
                        "[--settings FILE]";
    InitArgs n;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--order" && i + 1 < args.size())
            n.order = args[++i];
        else if (a == u"--serial" && i + 1 < args.size())
            n.serial = args[++i];
        else if (a == u"--settings" && i + 1 < args.size())
            n.settingsFile = args[++i];
        else if (a == u"--ov5x")
            n.ov5x = true;
        else if (a == u"--keep-log")
            n.keepLog = true;
        else if (a == u"--keep-clock")
            n.keepClock = true;
        else if (a == u"--test-memory")
            n.testMemory = true;
        else
            return Usage(usage);
    }
    if (n.order.isEmpty() || (n.serial.size() != 8 && n.serial.size() != 9))
        return Told(QStringLiteral(
            "the order number must not be empty and the serial must be 8 or 9 characters; nothing was done"));
    if (const std::string problem = SerialProblem(n.serial.toStdString()); !problem.empty())
        return Told(QString::fromStdString(problem) + QStringLiteral(" Nothing was done."));
    return n;
}

} // namespace myrk5::cli
