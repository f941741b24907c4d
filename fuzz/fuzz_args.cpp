// myrk5 command lines: bytes -> argv (split at NUL, as no argument can hold one)
// -> the command lookup -> that command's option parsing. Parsing only: nothing
// here opens a device, a file or the database, or prints.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>

#include "cli/args.h"
#include "cli/commandtable.h"
#include "fuzz/fuzz_check.h"

using namespace myrk5;
using namespace myrk5::cli;

namespace {

constexpr int kMaxArgs = 32;

QStringList Argv(const std::uint8_t* data, std::size_t size)
{
    QStringList args;
    const char* p = reinterpret_cast<const char*>(data);
    const char* end = p + size;
    while (p < end && args.size() < kMaxArgs) {
        const void* nul = std::memchr(p, '\0', std::size_t(end - p));
        const char* stop = nul ? static_cast<const char*>(nul) : end;
        // As QCoreApplication::arguments() decodes argv.
        args << QString::fromLocal8Bit(p, qsizetype(stop - p));
        p = stop + 1;
    }
    return args;
}

// A refusal is a whole message for stderr; an accepted line carries none.
template <class T> void CheckShape(const Parsed<T>& p)
{
    FUZZ_CHECK(bool(p) == p.refusal().isEmpty());
    if (!p)
        FUZZ_CHECK(p.refusal().endsWith(u'\n'));
}

// Parses twice: the same words give the same answer.
template <class F> auto ParseTwice(F parse)
{
    const auto first = parse();
    FUZZ_CHECK(first == parse());
    CheckShape(first);
    return first;
}

bool IsFile(const QString& f) { return !f.isEmpty(); }

// Each command's own parsing, with what an accepted line promises.
void ParseCommand(const Command& c, const QStringList& args)
{
    const QString name = QLatin1String(c.name);
    if (name == u"devices" || name == u"info" || name == u"config" || name == u"reset-radio") {
        const auto p = ParseTwice([&] { return ParseNoArgs(c.name, args); });
        FUZZ_CHECK(bool(p) == args.isEmpty());
    } else if (name == u"decode") {
        const auto p = ParseTwice([&] { return ParseDecodeArgs(args); });
        if (p) {
            FUZZ_CHECK(!p->files.isEmpty() && p->files.size() <= args.size());
        }
    } else if (name == u"download") {
        const auto p = ParseTwice([&] { return ParseDownloadArgs(args); });
        if (p) {
            FUZZ_CHECK(IsFile(p->out));
            FUZZ_CHECK(p->readDelay >= 0 && p->readDelay <= kMaxDownloadReadDelay);
        }
    } else if (name == u"dock") {
        const auto p = ParseTwice([&] { return ParseDockArgs(args); });
        if (p) {
            FUZZ_CHECK(!p->archive.isEmpty());
            FUZZ_CHECK(p->readDelay >= 0 && p->readDelay <= kMaxDownloadReadDelay);
        }
    } else if (name == u"print") {
        const auto p = ParseTwice([&] { return ParsePrintArgs(args); });
        if (p) {
            FUZZ_CHECK(IsFile(p->out) && IsFile(p->file));
            FUZZ_CHECK(p->file == u"-" || !p->file.startsWith(u'-'));
        }
    } else if (name == u"stats") {
        const auto p = ParseTwice([&] { return ParseStatsArgs(args); });
        if (p) {
            // Files or the site archive, never both.
            FUZZ_CHECK(p->files.isEmpty() != p->site.isEmpty() && p->files.size() <= args.size());
            FUZZ_CHECK(p->serials.isEmpty() || !p->site.isEmpty());
            FUZZ_CHECK(p->series.isEmpty() || p->series == u"battery" || p->series == u"temperature");
            FUZZ_CHECK(p->series.isEmpty() || p->files.size() == 1);
        }
    } else if (name == u"fleet") {
        const auto p = ParseTwice([&] { return ParseFleetArgs(args); });
        if (p)
            FUZZ_CHECK(p->archive.isEmpty() != p->site.isEmpty()); // one archive or the site, never both
    } else if (name == u"verify") {
        // Its arguments are paths, taken by the command itself: nothing is parsed ahead of it.
    } else if (name == u"incident") {
        const auto p = ParseTwice([&] { return ParseIncidentArgs(args); });
        if (p) {
            // One origin of the logs; a span that ends after it begins; a report to write.
            FUZZ_CHECK(int(!p->archive.isEmpty()) + int(!p->site.isEmpty()) + int(!p->files.isEmpty()) == 1);
            FUZZ_CHECK(p->serials.isEmpty() || p->files.isEmpty());
            FUZZ_CHECK(p->from < p->to && !p->pdf.isEmpty());
        }
    } else if (name == u"set-clock") {
        const auto p = ParseTwice([&] { return ParseSetClockArgs(args); });
        if (p) {
            FUZZ_CHECK(p->time.has_value() == !args.isEmpty());
            if (p->time)
                FUZZ_CHECK(p->time->isValid() && InClockRange(*p->time));
        }
    } else if (name == u"set-delay") {
        const auto p = ParseTwice([&] { return ParseSetDelayArgs(args); });
        if (p)
            FUZZ_CHECK(p->choice < kAlarmDelays.size());
    } else if (name == u"set-flags") {
        const auto p = ParseTwice([&] { return ParseSetFlagsArgs(args); });
        if (p) {
            FUZZ_CHECK(p->manual >= 0 || p->notify >= 0);
            FUZZ_CHECK(!args.isEmpty() && args.size() % 2 == 0);
        }
    } else if (name == u"erase-log" || name == u"fill-log" || name == u"motion") {
        const auto p = ParseTwice([&] { return ParseFactoryTestArgs(name, args); });
        // Nothing that changes the device goes ahead without the confirmation.
        if (p)
            FUZZ_CHECK(args.contains(QStringLiteral("--factory")));
        if (p && name == u"motion")
            FUZZ_CHECK(p->settingsFile.isEmpty() &&
                       (p->command == TestCommand::MotionOn || p->command == TestCommand::MotionOff));
        if (p && name == u"erase-log")
            FUZZ_CHECK(p->command == TestCommand::EraseLog);
        if (p && name == u"fill-log")
            FUZZ_CHECK(p->command == TestCommand::FillLog);
    } else if (name == u"serials") {
        const auto p = ParseTwice([&] { return ParseSerialsArgs(args); });
        if (p)
            FUZZ_CHECK(args.size() % 2 == 0);
    } else if (name == u"init") {
        const auto p = ParseTwice([&] { return ParseInitArgs(args); });
        if (p)
            FUZZ_CHECK(!p->order.isEmpty() && (p->serial.size() == 8 || p->serial.size() == 9));
    } else {
        // A command added to the table needs its parsing added here.
        FUZZ_CHECK(!"command without a parse check");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QStringList argv = Argv(data, size);
    const auto line = ParseTwice([&] { return ParseCommandLine(argv); });
    if (!line) {
        // Refused: nothing given, or the first word is no command.
        FUZZ_CHECK(argv.isEmpty() || argv.first() == u"help" || !FindCommand(argv.first()));
        return 0;
    }
    using A = CommandLine::Action;
    switch (line->action) {
    case A::Overview:
    case A::Version:
    case A::ManPage:
    case A::BashCompletion: FUZZ_CHECK(line->command == nullptr); break;
    case A::CommandHelp:
        FUZZ_CHECK(line->command != nullptr && FindCommand(QLatin1String(line->command->name)) == line->command);
        FUZZ_CHECK(CommandHelp(*line->command).startsWith(QStringLiteral("usage: myrk5 ")));
        break;
    case A::Run:
        // The first word names the command; the rest goes to it unchanged.
        FUZZ_CHECK(line->command != nullptr && line->command == FindCommand(argv.first()));
        FUZZ_CHECK(line->args == argv.mid(1));
        ParseCommand(*line->command, line->args);
        break;
    }
    return 0;
}
