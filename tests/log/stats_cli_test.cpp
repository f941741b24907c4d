/*
 * Runs the built program as a child process with its stats command and compares output, error text
 * and exit status with what is expected. ShiftLog supplies a small log with known times and
 * values, and kHeader and kShiftRow hold the matching table in tab form, which the CSV test reuses
 * with commas. The tests write their logs to temporary folders, and some use the shared sample
 * log. One test also runs the decode command, so that the two commands must agree on their counts.
 */
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "logtestutil.h"
#include "tests/common/testutil.h"

using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

// An exit code of -1 stands for a run that did not end normally, so it can't be taken for a status
// the program returned itself.
struct StatsOutcome {
    int exitCode = -1;
    QByteArray out, err;
};

// The command name goes in front of its arguments. The call blocks for up to 60 seconds, and the
// output is read after that wait.
StatsOutcome RunCommand(const QString& command, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MYRK5_BIN), QStringList {command} + args);
    p.waitForFinished(60'000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

StatsOutcome Stats(const QStringList& args) { return RunCommand(QStringLiteral("stats"), args); }

// Trimming drops the last newline, which would otherwise give an empty extra element. It would
// also drop tabs at the very end, which does no harm to a stats row because its last column is a
// number. Empty output still gives one element, an empty one.
QList<QByteArray> Lines(const QByteArray& out) { return out.trimmed().split('\n'); }

// Twenty columns. The tests pick fields by position, with entries at 1 and damaged at 19, so a new
// column in between moves those numbers.
constexpr char kHeader[] =
    "file\tentries\tfirst\tlast\tdays\tpower_on\talarms\tevac_sent\tevac_acked\trollcall_sent\trollcall_acked\t"
    "parcheck_sent\tparcheck_acked\tack_median_s\tack_max_s\tbattery_min_v\tbattery_last_v\tbattery_low_first\t"
    "heat_alarms\tdamaged";

// A small day of one unit; the expected summary row is worked out by hand below.
QByteArray ShiftLog()
{
    // The closing eight bytes add no row. Of the 14 entries before them, 13 are counted normally,
    // the damaged one included, and all 14 with --factory, which shows the watchdog reset.
    return Entry(1, 0, Stamp(2022, 5, 3, 7, 0, 0)) // Turn On
        + Entry(19, 402, Stamp(2022, 5, 3, 7, 0, 5)) // Battery Voltage 4.02
        + Entry(196, 0, Stamp(2022, 5, 3, 9, 0, 0)) // Evacuate
        + Entry(200, 0, Stamp(2022, 5, 3, 9, 0, 40)) // Evac Ack after 40 s
        + Entry(195, 0, Stamp(2022, 5, 3, 10, 0, 0)) // Roll Call, never answered
        + Entry(194, 0, Stamp(2022, 5, 3, 11, 0, 0)) // Par Check
        + Entry(193, 0, Stamp(2022, 5, 3, 11, 1, 30)) // shared ack: the par check, 90 s
        + Entry(209, 72, Stamp(2022, 5, 3, 12, 0, 0)) // heat alarm
        + Entry(224, 0, Stamp(2022, 5, 3, 12, 5, 0)) // pre-alarm
        + Entry(18, 341, Stamp(2022, 5, 4, 1, 0, 0)) // Battery Low 3.41, next day
        + Entry(0, 0xFA0000, Stamp(2022, 5, 4, 1, 0, 1)) // damaged
        + Entry(182, 0, Stamp(2022, 5, 4, 1, 0, 2)) // Watchdog Reset: factory mode only
        + Entry(17, 350, Stamp(2022, 5, 4, 2, 0, 0)) // Battery Recovered 3.5
        + Entry(0, 0, Stamp(2022, 5, 4, 2, 30, 0)) // Turn Off
        + QByteArray::fromHex("FFADBEEF00000000");
}

// Starts with a tab so that the file path can be put in front. The two answers took 40 s and 90 s,
// which gives a median of (40 + 90) / 2 = 65 and a maximum of 90. The roll call stays at 1 sent
// and 0 acked. Days is 2 because the entries fall on 3 and 4 May, though they span less than 24
// hours.
constexpr char kShiftRow[] = "\t13\t2022-05-03 07:00:00\t2022-05-04 "
                             "02:30:00\t2\t1\t2\t1\t1\t1\t0\t1\t1\t65\t90\t3.41\t3.5\t2022-05-04 01:00:00\t1\t1";

TEST(StatsCommand, OneRowPerLog)
{
    QTemporaryDir dir;
    const QString shift = dir.filePath(QStringLiteral("shift.log"));
    const QString empty = dir.filePath(QStringLiteral("empty.log"));
    myrk5::test::WriteAll(shift, ShiftLog());
    myrk5::test::WriteAll(empty, {});
    const StatsOutcome run = Stats({shift, empty});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QByteArray> lines = Lines(run.out);
    // Stops the test before the lines are indexed, as reading past the end of the list is not
    // allowed.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], kHeader);
    EXPECT_EQ(lines[1], shift.toUtf8() + kShiftRow);
    // An empty log is no error and still gets its row: counts are 0, while times, answer delays
    // and voltages are left blank.
    EXPECT_EQ(lines[2], empty.toUtf8() + "\t0\t\t\t0\t0\t0\t0\t0\t0\t0\t0\t0\t\t\t\t\t\t0\t0");

    // The factory mode shows the watchdog row too.
    const StatsOutcome factory = Stats({QStringLiteral("--factory"), shift});
    EXPECT_EQ(Lines(factory.out)[1].split('\t')[1], "14");
}

TEST(StatsCommand, EntriesAndDamagedAreTheRowsDecodePrints)
{
    // Run in both modes, because --factory changes which rows exist and both commands must change
    // alike.
    for (const QStringList& mode : {QStringList {}, QStringList {QStringLiteral("--factory")}}) {
        const StatsOutcome decode =
            RunCommand(QStringLiteral("decode"), mode + QStringList {myrk5::test::SampleLogPath()});
        const StatsOutcome stats = Stats(mode + QStringList {myrk5::test::SampleLogPath()});
        ASSERT_EQ(stats.exitCode, 0);
        // The first line of the decode output is its header and must not be counted as a row.
        const QList<QByteArray> rows = Lines(decode.out).mid(1);
        // The fourth field of a decoded row reads BAD when the entry is damaged.
        const qsizetype bad =
            std::count_if(rows.begin(), rows.end(), [](const QByteArray& r) { return r.split('\t')[3] == "BAD"; });
        const QList<QByteArray> fields = Lines(stats.out)[1].split('\t');
        EXPECT_EQ(fields[1].toLongLong(), rows.size()) << mode.join(' ').toStdString();
        EXPECT_EQ(fields[19].toLongLong(), bad);
        // Makes sure the sample holds damaged entries; otherwise the check above could pass by
        // comparing 0 with 0.
        EXPECT_GT(bad, 0);
    }
}

TEST(StatsCommand, CsvAndJson)
{
    QTemporaryDir dir;
    const QString shift = dir.filePath(QStringLiteral("shift,1.log")); // a comma to quote
    myrk5::test::WriteAll(shift, ShiftLog());

    const StatsOutcome csv = Stats({QStringLiteral("--format=csv"), shift});
    ASSERT_EQ(csv.exitCode, 0);
    // Swapping tabs for commas is enough because no other value in the row holds a comma. Only the
    // path needs quotes, and lines end in CR LF.
    EXPECT_EQ(csv.out,
              QByteArray(kHeader).replace('\t', ',') + "\r\n\"" + shift.toUtf8() + '"' +
                  QByteArray(kShiftRow).replace('\t', ',') + "\r\n");

    // Naming the same file twice must give two objects, one to a line: repeated paths are not
    // merged.
    const StatsOutcome json = Stats({QStringLiteral("--format"), QStringLiteral("json"), shift, shift});
    ASSERT_EQ(json.exitCode, 0);
    const QList<QByteArray> lines = Lines(json.out);
    ASSERT_EQ(lines.size(), 2); // no header line
    EXPECT_EQ(lines[0],
              "{\"file\":\"" + shift.toUtf8() +
                  R"(","entries":13,"first":"2022-05-03 07:00:00","last":"2022-05-04 02:30:00","days":2,)"
                  R"("power_on":1,"alarms":2,"evac_sent":1,"evac_acked":1,"rollcall_sent":1,"rollcall_acked":0,)"
                  R"("parcheck_sent":1,"parcheck_acked":1,"ack_median_s":65,"ack_max_s":90,"battery_min_v":3.41,)"
                  R"("battery_last_v":3.5,"battery_low_first":"2022-05-04 01:00:00","heat_alarms":1,"damaged":1})");

    // A value that is blank in the table is null in JSON. The sample log has no answer times, so
    // it shows this.
    const StatsOutcome none = Stats({QStringLiteral("--format=json"), myrk5::test::SampleLogPath()});
    EXPECT_TRUE(none.out.contains(R"("ack_median_s":null,"ack_max_s":null,)")) << none.out.constData();
}

TEST(StatsCommand, Series)
{
    QTemporaryDir dir;
    const QString shift = dir.filePath(QStringLiteral("shift.log"));
    // The added entries are for the temperature series: 38 is a value to list, while the one with
    // 0xFFFFFF has to be left out.
    myrk5::test::WriteAll(shift,
                          ShiftLog() + Entry(212, 38, Stamp(2022, 5, 4, 3, 0, 0)) +
                              Entry(208, 0xFFFFFF, Stamp(2022, 5, 4, 3, 0, 1)));
    const StatsOutcome battery = Stats({QStringLiteral("--series"), QStringLiteral("battery"), shift});
    ASSERT_EQ(battery.exitCode, 0) << battery.err.constData();
    // The rows follow the log and keep their event codes. A stored 402 is shown as 4.02 and 350 as
    // 3.5, without a trailing zero.
    EXPECT_EQ(battery.out,
              "time\tcode\tvalue\n"
              "2022-05-03 07:00:05\t19\t4.02\n"
              "2022-05-04 01:00:00\t18\t3.41\n"
              "2022-05-04 02:00:00\t17\t3.5\n");
    const StatsOutcome temperature = Stats({QStringLiteral("--series=temperature"), shift});
    // Only code 212 appears. The heat alarm in ShiftLog, code 209 with the value 72, is not part
    // of this series.
    EXPECT_EQ(temperature.out, "time\tcode\tvalue\n2022-05-04 03:00:00\t212\t38\n");

    const QString empty = dir.filePath(QStringLiteral("empty.log"));
    myrk5::test::WriteAll(empty, {});
    // A log without entries still gives the header line.
    EXPECT_EQ(Stats({QStringLiteral("--series=battery"), empty}).out, "time\tcode\tvalue\n");
}

TEST(StatsCommand, ErrorsAndExitStatus)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.log"));
    // Status 1 means that a file could not be read, 2 that the command line itself was wrong.
    // site.ini is never created, so alone it gives 1, but together with a log file the conflict is
    // reported first and gives 2.
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{missing}, 1, "missing.log"},
        {{dir.path()}, 1, "folder"},
        {{QStringLiteral("--series=battery"), missing}, 1, "missing.log"},
        {{}, 2, "usage"},
        {{QStringLiteral("--format"), QStringLiteral("xml"), myrk5::test::SampleLogPath()}, 2, "tsv, csv or json"},
        {{QStringLiteral("--series"), QStringLiteral("voltage"), myrk5::test::SampleLogPath()},
         2,
         "battery or temperature"},
        {{QStringLiteral("--series=battery"), myrk5::test::SampleLogPath(), myrk5::test::SampleLogPath()},
         2,
         "exactly one"},
        {{QStringLiteral("--series")}, 2, "usage"},
        {{QStringLiteral("--bogus"), myrk5::test::SampleLogPath()}, 2, "--bogus"},
        {{QStringLiteral("--site"), dir.filePath(QStringLiteral("site.ini")), myrk5::test::SampleLogPath()},
         2,
         "--site or log files, not both"},
        {{QStringLiteral("--serial"), QStringLiteral("12345678"), myrk5::test::SampleLogPath()},
         2,
         "--serial needs --site"},
        {{QStringLiteral("--series=battery"), QStringLiteral("--site"), dir.filePath(QStringLiteral("site.ini"))},
         2,
         "--series takes one log file"},
        {{QStringLiteral("--site"), dir.filePath(QStringLiteral("site.ini"))}, 1, "site.ini"},
    };
    for (const auto& c : cases) {
        const StatsOutcome run = Stats(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }
    // Unreadable files are reported and skipped; the others are still summarised.
    const StatsOutcome partly =
        Stats({missing, myrk5::test::SampleLogPath(), dir.path(), myrk5::test::SampleLogPath()});
    // One unreadable file is enough for status 1, even though the other files were summarised.
    EXPECT_EQ(partly.exitCode, 1);
    const QList<QByteArray> lines = Lines(partly.out);
    // The header and two rows for the sample log, which was named twice among the four arguments.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines[1].startsWith(myrk5::test::SampleLogPath().toUtf8() + '\t'));
    EXPECT_TRUE(partly.err.contains("missing.log"));
    EXPECT_TRUE(partly.err.contains("folder"));
}

} // namespace
