// myrk5 --help, help COMMAND and --version: every listed command has its help,
// and the exit status tells help from a usage error.
#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "cli/commandtable.h"

namespace {

struct HelpOutcome {
    int exitCode = -1;
    QString out, err;
};

HelpOutcome RunHelp(const QStringList& args, const QString& vhidDir = {})
{
    QProcess p;
    if (!vhidDir.isEmpty()) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYRK5_VHID_DIR"), vhidDir);
        // Qt's own remark about a missing runtime folder would come first on stderr.
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), vhidDir);
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(MYRK5_BIN), args);
    p.waitForFinished(30'000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

// The command names of the list in --help: indented lines under "commands:".
QStringList ListedCommands(const QString& help)
{
    QStringList names;
    static const QRegularExpression line(QStringLiteral("^  ([a-z][a-z-]*) "));
    bool inList = false;
    for (const QString& l : help.split(u'\n')) {
        if (l == u"commands:")
            inList = true;
        else if (l.isEmpty())
            inList = false;
        else if (const auto m = line.match(l); inList && m.hasMatch())
            names << m.captured(1);
    }
    return names;
}

TEST(HelpCommand, EveryListedCommandHasItsHelp)
{
    const HelpOutcome help = RunHelp({QStringLiteral("--help")});
    ASSERT_EQ(help.exitCode, 0);
    const QStringList names = ListedCommands(help.out);
    for (const char* known : {"devices", "decode", "download", "print", "stats", "set-clock", "erase-log", "motion"})
        EXPECT_TRUE(names.contains(QLatin1String(known))) << known;
    for (const QString& name : names) {
        const HelpOutcome h = RunHelp({QStringLiteral("help"), name});
        EXPECT_EQ(h.exitCode, 0) << qPrintable(name);
        EXPECT_TRUE(h.out.startsWith(QStringLiteral("usage: myrk5 ") + name)) << qPrintable(h.out);
        EXPECT_TRUE(h.out.contains(QLatin1String("Exit status:"))) << qPrintable(name);
        // "COMMAND --help" gives the same text.
        EXPECT_EQ(RunHelp({name, QStringLiteral("--help")}).out, h.out) << qPrintable(name);
    }
}

TEST(HelpCommand, ExitStatus)
{
    struct Case {
        QStringList args;
        int exitCode;
        const char* stdoutHas;
        const char* stderrHas;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: myrk5 COMMAND", ""},
        {{"-h"}, 0, "usage: myrk5 COMMAND", ""},
        {{"help"}, 0, "usage: myrk5 COMMAND", ""},
        {{"--version"}, 0, "myrk5 2.29\n", ""},
        {{}, 2, "", "usage: myrk5 COMMAND"},
        {{"frobnicate"}, 2, "", "unknown command 'frobnicate'"},
        {{"help", "frobnicate"}, 2, "", "no help for 'frobnicate'"},
        {{"decode", "--bogus"}, 2, "", "usage: myrk5 decode"},
    };
    for (const Case& c : cases) {
        const HelpOutcome r = RunHelp(c.args);
        const QString what = c.args.join(u' ');
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(what);
        EXPECT_TRUE(r.out.contains(QLatin1String(c.stdoutHas))) << qPrintable(what) << "\n" << qPrintable(r.out);
        EXPECT_TRUE(r.err.contains(QLatin1String(c.stderrHas))) << qPrintable(what) << "\n" << qPrintable(r.err);
    }
}

// Every command refuses an option it does not know with its usage, the very text its help
// starts with: at most one line saying why, then the usage, and nothing sent or printed.
TEST(HelpCommand, EveryRefusedOptionPrintsTheCommandsUsage)
{
    QTemporaryDir noDevices; // an empty virtual bus; the refusal comes before any device is looked for
    for (const myrk5::cli::Command& c : myrk5::cli::Commands()) {
        const QString name = QLatin1String(c.name);
        SCOPED_TRACE(c.name);
        const QString usage = myrk5::cli::UsageText(c);
        ASSERT_TRUE(usage.startsWith(QStringLiteral("usage: myrk5 ") + name + u' ') ||
                    usage == "usage: myrk5 " + name + u'\n');
        const HelpOutcome r = RunHelp({name, QStringLiteral("--no-such-option")}, noDevices.path());
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_TRUE(r.out.isEmpty()) << qPrintable(r.out);
        EXPECT_TRUE(r.err.endsWith(usage)) << qPrintable(r.err);
        const QString why = r.err.chopped(usage.size());
        EXPECT_TRUE(why.isEmpty() || (why.startsWith("myrk5 " + name + ": ") && why.count(u'\n') == 1))
            << qPrintable(why);
        EXPECT_TRUE(RunHelp({QStringLiteral("help"), name}).out.startsWith(usage));
    }
}

} // namespace

// What each command needs is where --help lists it, and each text says what the command uses.
TEST(HelpCommand, GroupsAndTextsSayWhatEachCommandNeeds)
{
    const HelpOutcome help = RunHelp({QStringLiteral("--help")});
    QStringList needFactory;
    bool inGroup = false;
    for (const QString& l : help.out.split(u'\n')) {
        if (!l.startsWith(u' '))
            inGroup = l == u"factory test commands (need --factory):";
        else if (inGroup)
            needFactory << l.trimmed().section(u' ', 0, 0);
    }
    EXPECT_EQ(needFactory, QStringList({"erase-log", "fill-log", "motion"})) << qPrintable(help.out);
    EXPECT_TRUE(help.out.contains("--device SERIAL|PATH"));

    const HelpOutcome serials = RunHelp({QStringLiteral("help"), QStringLiteral("serials")});
    EXPECT_FALSE(serials.out.contains("--device")) << "serials uses no device";
    for (const char* column : {"id", "order_number", "serial_number", "mfg_date", "paid", "paid_date", "last_updated",
                               "last_updated_by", "build_number", "radio_version"})
        EXPECT_TRUE(serials.out.contains(QLatin1String(column))) << column;
    EXPECT_TRUE(
        RunHelp({QStringLiteral("help"), QStringLiteral("init")})
            .out.startsWith("usage: myrk5 init --order ORDER --serial SERIAL [--ov5x] [--keep-log] [--keep-clock] "
                            "[--test-memory] [--settings FILE] [--device SERIAL|PATH]\n"));
    const HelpOutcome setDelay = RunHelp({QStringLiteral("help"), QStringLiteral("set-delay")});
    EXPECT_TRUE(setDelay.out.contains("--device SERIAL|PATH")) << qPrintable(setDelay.out);
    EXPECT_TRUE(setDelay.out.contains("refuses to guess")) << qPrintable(setDelay.out);
}
