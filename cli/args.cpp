#include "cli/args.h"

#include <QRegularExpression>

#include "cli/commandtable.h"
#include "incident/review.h"
#include "protocol/serial.h"

namespace myrk5::cli {

namespace {

// The command's usage, as its help shows it.
Refusal Usage(const QString& name) { return {UsageText(*FindCommand(name))}; }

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
                    QStringLiteral("myrk5 %1: --device needs a serial number or a path (see myrk5 devices)\n")
                        .arg(QLatin1String(c->name)) +
                    UsageText(*c)};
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
        return Usage(QLatin1String(name));
    return NoArgs {};
}

Parsed<DecodeArgs> ParseDecodeArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {QStringLiteral("myrk5 decode: ") + why + u'\n' + Usage(QStringLiteral("decode")).text};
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
    const Refusal usage = Usage(QStringLiteral("download"));
    DownloadArgs d;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == u"--out" && i + 1 < args.size()) {
            d.out = args[++i];
        } else if (a == u"--read-delay" && i + 1 < args.size()) {
            if (auto refused = ReadDelayValue(args, i, d.readDelay))
                return *refused;
        } else {
            return usage;
        }
    }
    if (d.out.isEmpty())
        return usage;
    return d;
}

Parsed<DockArgs> ParseDockArgs(const QStringList& args)
{
    const Refusal usage = Usage(QStringLiteral("dock"));
    DockArgs d;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == u"--archive" || a.startsWith(u"--archive=")) && OptionValue(args, i, u"--archive", d.archive)) {
            if (d.archive.isEmpty())
                return usage;
        } else if ((a == u"--site" || a.startsWith(u"--site=")) && OptionValue(args, i, u"--site", d.site)) {
            if (d.site.isEmpty())
                return usage;
        } else if (a == u"--set-clock") {
            d.setClock = true;
        } else if (a == u"--once") {
            d.once = true;
        } else if (a == u"--read-delay" && i + 1 < args.size()) {
            if (auto refused = ReadDelayValue(args, i, d.readDelay))
                return *refused;
        } else {
            return usage;
        }
    }
    if (d.archive.isEmpty())
        return usage;
    return d;
}

Parsed<FleetArgs> ParseFleetArgs(const QStringList& args)
{
    const Refusal usage = Usage(QStringLiteral("fleet"));
    FleetArgs f;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        if ((a == u"--archive" || a.startsWith(u"--archive=")) && OptionValue(args, i, u"--archive", f.archive)) {
            if (f.archive.isEmpty())
                return usage;
        } else if ((a == u"--site" || a.startsWith(u"--site=")) && OptionValue(args, i, u"--site", f.site)) {
            if (f.site.isEmpty())
                return usage;
        } else if (a == u"--csv") {
            f.csv = true;
        } else {
            return usage;
        }
    }
    if (f.archive.isEmpty() == f.site.isEmpty())
        return usage;
    return f;
}

Parsed<PrintArgs> ParsePrintArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {QStringLiteral("myrk5 print: ") + why + u'\n' + Usage(QStringLiteral("print")).text};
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

Parsed<IncidentArgs> ParseIncidentArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {QStringLiteral("myrk5 incident: ") + why + u'\n' + Usage(QStringLiteral("incident")).text};
    };
    IncidentArgs p;
    QString from, to;
    bool filesOnly = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        QString value;
        if (filesOnly || !a.startsWith(u'-') || a == u"-") {
            p.files << a;
        } else if (a == u"--") {
            filesOnly = true;
        } else if (a == u"--archive" || a.startsWith(u"--archive=")) {
            if (!OptionValue(args, i, u"--archive", p.archive) || p.archive.isEmpty())
                return refuse(QStringLiteral("--archive needs a folder"));
        } else if (a == u"--site" || a.startsWith(u"--site=")) {
            if (!OptionValue(args, i, u"--site", p.site) || p.site.isEmpty())
                return refuse(QStringLiteral("--site needs a settings file"));
        } else if (a == u"--serial" || a.startsWith(u"--serial=")) {
            if (!OptionValue(args, i, u"--serial", value) || value.isEmpty())
                return refuse(QStringLiteral("--serial needs a serial number"));
            p.serials << value;
        } else if (a == u"--from" || a.startsWith(u"--from=")) {
            if (!OptionValue(args, i, u"--from", from))
                return refuse(QStringLiteral("--from needs a time (YYYY-MM-DD HH:MM:SS)"));
        } else if (a == u"--to" || a.startsWith(u"--to=")) {
            if (!OptionValue(args, i, u"--to", to))
                return refuse(QStringLiteral("--to needs a time (YYYY-MM-DD HH:MM:SS)"));
        } else if (a == u"--pdf" || a.startsWith(u"--pdf=")) {
            if (!OptionValue(args, i, u"--pdf", p.pdf) || p.pdf.isEmpty())
                return refuse(QStringLiteral("--pdf needs a file name"));
        } else if (a == u"--csv" || a.startsWith(u"--csv=")) {
            if (!OptionValue(args, i, u"--csv", p.csv) || p.csv.isEmpty())
                return refuse(QStringLiteral("--csv needs a file name"));
        } else if (a == u"--page-size" || a.startsWith(u"--page-size=")) {
            if (!OptionValue(args, i, u"--page-size", value))
                return refuse(QStringLiteral("--page-size needs A4 or Letter"));
            if (value.compare(u"A4", Qt::CaseInsensitive) == 0)
                p.paper = PrintArgs::Paper::A4;
            else if (value.compare(u"Letter", Qt::CaseInsensitive) == 0)
                p.paper = PrintArgs::Paper::Letter;
            else
                return refuse(QStringLiteral("--page-size must be A4 or Letter"));
        } else {
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    const int origins = int(!p.archive.isEmpty()) + int(!p.site.isEmpty()) + int(!p.files.isEmpty());
    if (origins == 0)
        return refuse(QStringLiteral("no --archive, --site or log file given"));
    if (origins > 1)
        return refuse(QStringLiteral("one of --archive, --site or log files, not more"));
    if (!p.serials.isEmpty() && p.archive.isEmpty() && p.site.isEmpty())
        return refuse(QStringLiteral("--serial needs --archive or --site"));
    if (from.isEmpty() || to.isEmpty())
        return refuse(QStringLiteral("--from and --to are both needed"));
    const auto f = ParseReviewTime(from), t = ParseReviewTime(to);
    if (!f)
        return refuse(QStringLiteral("--from '%1' is no time of the form YYYY-MM-DD HH:MM:SS").arg(from));
    if (!t)
        return refuse(QStringLiteral("--to '%1' is no time of the form YYYY-MM-DD HH:MM:SS").arg(to));
    if (*f >= *t)
        return refuse(QStringLiteral("--from must be before --to"));
    p.from = *f;
    p.to = *t;
    if (p.pdf.isEmpty())
        return refuse(QStringLiteral("no --pdf output given"));
    return p;
}

Parsed<StatsArgs> ParseStatsArgs(const QStringList& args)
{
    const auto refuse = [](const QString& why) {
        return Refusal {QStringLiteral("myrk5 stats: ") + why + u'\n' + Usage(QStringLiteral("stats")).text};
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
        } else if (a == u"--site" || a.startsWith(u"--site=")) {
            if (!OptionValue(args, i, u"--site", s.site) || s.site.isEmpty())
                return refuse(QStringLiteral("--site needs a settings file"));
        } else if (a == u"--serial" || a.startsWith(u"--serial=")) {
            QString serial;
            if (!OptionValue(args, i, u"--serial", serial) || serial.isEmpty())
                return refuse(QStringLiteral("--serial needs a serial number"));
            s.serials << serial;
        } else {
            return refuse(QStringLiteral("unknown option '%1'").arg(a));
        }
    }
    if (!s.site.isEmpty() && !s.files.isEmpty())
        return refuse(QStringLiteral("--site or log files, not both"));
    if (!s.site.isEmpty() && !s.series.isEmpty())
        return refuse(QStringLiteral("--series takes one log file, not --site"));
    if (!s.serials.isEmpty() && s.site.isEmpty())
        return refuse(QStringLiteral("--serial needs --site"));
    if (s.files.isEmpty() && s.site.isEmpty())
        return refuse(QStringLiteral("no log file or --site given"));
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
        return Usage(QStringLiteral("set-clock"));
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
    const Refusal usage = Usage(QStringLiteral("set-delay"));
    if (args.size() != 1)
        return usage;
    QString wanted = args.first();
    if (wanted.endsWith(QLatin1String("ms")))
        wanted.chop(2);
    std::optional<std::size_t> choice;
    for (std::size_t i = 0; i < kAlarmDelays.size(); ++i)
        if (wanted + QLatin1String("ms") == QLatin1String(kAlarmDelays[i].caption))
            choice = i;
    if (!choice)
        return usage;
    return SetDelayArgs {*choice};
}

Parsed<SetFlagsArgs> ParseSetFlagsArgs(const QStringList& args)
{
    const Refusal usage = Usage(QStringLiteral("set-flags"));
    SetFlagsArgs f;
    for (qsizetype i = 0; i < args.size(); i += 2) {
        const QString& a = args[i];
        const auto value = i + 1 < args.size() ? OnOff(args[i + 1]) : std::nullopt;
        if (!value)
            return usage;
        if (a == QLatin1String("--manual-activation"))
            f.manual = *value;
        else if (a == QLatin1String("--clock-notification"))
            f.notify = *value;
        else
            return usage;
    }
    if (f.manual < 0 && f.notify < 0)
        return Refusal {Told(QStringLiteral("set-flags needs --manual-activation or --clock-notification")).text +
                        usage.text};
    return f;
}

Parsed<FactoryTestArgs> ParseFactoryTestArgs(const QString& name, const QStringList& args)
{
    const bool motion = name == QLatin1String("motion");
    const bool erase = name == QLatin1String("erase-log");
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
            return Usage(name);
        }
    }
    if (motion && !on)
        return Usage(name);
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
    const Refusal usage = Usage(QStringLiteral("serials"));
    SerialsArgs s;
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--format" && i + 1 < args.size()) {
            const auto f = ParseExportFormat(args[++i]);
            if (!f)
                return usage;
            s.format = *f;
        } else if (args[i] == u"--settings" && i + 1 < args.size()) {
            s.settingsFile = args[++i];
        } else {
            return usage;
        }
    }
    return s;
}

Parsed<InitArgs> ParseInitArgs(const QStringList& args)
{
    const Refusal usage = Usage(QStringLiteral("init"));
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
            return usage;
    }
    if (n.order.isEmpty() || (n.serial.size() != 8 && n.serial.size() != 9))
        return Told(QStringLiteral(
            "the order number must not be empty and the serial must be 8 or 9 characters; nothing was done"));
    if (const std::string problem = SerialProblem(n.serial.toStdString()); !problem.empty())
        return Told(QString::fromStdString(problem) + QStringLiteral(" Nothing was done."));
    return n;
}

} // namespace myrk5::cli
