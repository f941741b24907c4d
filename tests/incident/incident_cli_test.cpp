/*
 * Runs the built program's incident command as a child process and checks its exit code, error
 * output, CSV and PDF. The fixture fills a new temporary archive for each test, with log files and
 * the index records that describe them, and keeps the hash of each wearer's log for later
 * comparison. Tests join the archive path, the shared time span and output paths into a command
 * line. CSV files are compared byte for byte, while PDFs are turned into text or page details by
 * Poppler's tools first.
 */
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QProcess>
#include <QTemporaryDir>

#include "fleet/archiveindex.h"
#include "teamlogs.h"
#include "tests/common/pdftext.h"

namespace myrk5 {
namespace {

// What one run left behind. The -1 stands for a run without a normal exit, which matches none of
// the statuses 0, 1 and 2 that the tests expect.
struct IncidentRun {
    int exitCode = -1;
    QByteArray out, err;
};

IncidentRun RunIncident(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MYRK5_BIN), QStringList {QStringLiteral("incident")} + args);
    p.waitForFinished(60'000);
    // exitCode() has a meaning only after a normal exit, so a crash is reported as -1 instead.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

// A file that can't be opened reads as empty, so a report that was never written shows up as a
// failed comparison with the expected CSV.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The text has no zone and is parsed as local time, then converted to UTC for the record. The
// report shows local time again, so 16:00:00 given here is 16:00:00 in the PDF whatever the
// machine's zone.
QDateTime LocalUtc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
}

// An archive of the team: A downloaded before the incident, after it and the next day; B and C after it.
class IncidentArchive : public ::testing::Test {
protected:
    // The index is a local variable, so it is destroyed before the program under test opens the
    // same archive.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        ArchiveIndex index;
        ASSERT_EQ(index.open(dir_.path()), QString());
        const std::vector<test::TeamWearer> team = test::TeamLogs();
        // Writes one log and its matching record. A failed ASSERT returns from the lambda only and
        // the remaining adds still run, but googletest skips the test body after a fatal failure
        // in SetUp.
        const auto add = [&](const test::TeamWearer& w, const QString& name, const QByteArray& bytes,
                             const char* ended) {
            DownloadRecord r;
            r.serial = r.deviceKey = w.serial;
            // Relative to the archive directory, as the index keeps it; only the write below makes
            // it a full path.
            r.file = w.serial + u'/' + name;
            r.started = r.ended = LocalUtc(ended);
            r.clockDrift = w.drift;
            r.outcome = QStringLiteral("ok");
            // Hashed from the very bytes written, so the report finds the file unchanged until a
            // test alters it.
            r.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
            ASSERT_TRUE(test::WriteTeamFile(dir_.filePath(r.file), bytes));
            ASSERT_EQ(index.add(r), QString());
        };
        // Wearer A has three whole downloads around the span of 13:30 to 15:00. The one of 13:00
        // ended too early, and a.log of 16:00 is the first after the span. later.log repeats all
        // of a.log and adds an entry, so it covers the span as well and only the rule of taking
        // the first keeps it out.
        add(team[0], QStringLiteral("before.log"), test::IncidentEntry(1, 120, 12, 0, 0), "2026-03-10 13:00:00");
        add(team[0], QStringLiteral("a.log"), team[0].log, "2026-03-10 16:00:00");
        add(team[0], QStringLiteral("later.log"), team[0].log + test::IncidentEntry(0, 120, 18, 0, 0),
            "2026-03-11 09:00:00");
        add(team[1], QStringLiteral("b.log"), team[1].log, "2026-03-10 16:05:00");
        add(team[2], QStringLiteral("c.log"), team[2].log, "2026-03-10 16:10:00");
        // Kept in team order, so hashes_[2] belongs to wearer C.
        for (const test::TeamWearer& w : team)
            hashes_ << QString::fromLatin1(QCryptographicHash::hash(w.log, QCryptographicHash::Sha256).toHex());
    }

    // Local times that lie between A's download of 13:00 and the one of 16:00. Moving either end
    // past those times changes which file the report should choose.
    QStringList Span() const
    {
        return {QStringLiteral("--from"), QStringLiteral("2026-03-10 13:30:00"), QStringLiteral("--to"),
                QStringLiteral("2026-03-10 15:00:00")};
    }
    QString Path(const char* name) const { return out_.filePath(QString::fromLatin1(name)); }

    // Outputs go to out_, apart from the archive in dir_. It never gets an index, which the error
    // cases use as a directory that is no archive.
    QTemporaryDir dir_, out_;
    QStringList hashes_;
};

TEST_F(IncidentArchive, ReportAndAnswersOfTheWholeTeam)
{
    const IncidentRun run =
        RunIncident(QStringList {QStringLiteral("--archive"), dir_.path()} + Span() +
                    QStringList {QStringLiteral("--pdf"), Path("r.pdf"), QStringLiteral("--csv"), Path("r.csv")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(ReadAll(Path("r.csv")), test::TeamCsv());

    QString error;
    // The dash makes pdftotext write to its standard output, which is what the helper returns.
    const QString text = test::Poppler(QStringLiteral("pdftotext"), {Path("r.pdf"), QStringLiteral("-")}, &error);
    ASSERT_FALSE(text.isEmpty()) << error.toStdString();
    QProcess version;
    version.start(QStringLiteral(MYRK5_BIN), {QStringLiteral("--version")});
    version.waitForFinished(10'000);
    // Drops the first six characters, the length of "myrk5 ", to leave the bare version that the
    // report prints after "myrk5 version ".
    const QString versionText = QString::fromUtf8(version.readAllStandardOutput()).trimmed().mid(6);
    for (const QString& expected :
         QStringList {
             QStringLiteral("Incident review"), QStringLiteral("From 2026-03-10 13:30:00 to 2026-03-10 15:00:00"),
             QStringLiteral("corrected time = device time - offset"), QStringLiteral("myrk5 version ") + versionText,
             QStringLiteral("File: a.log (the first whole download after the span)"), QStringLiteral("File: b.log"),
             QStringLiteral("File: c.log"), QStringLiteral("Downloaded: 2026-03-10 16:00:00"),
             QStringLiteral("clock 120 s ahead"), QStringLiteral("clock 30 s behind"),
             QStringLiteral("no offset known"), QStringLiteral("answered late"), QStringLiteral("no answer"),
             QStringLiteral("not received"), QStringLiteral("Internal Heat Alarm cooled off"),
             QStringLiteral("the shared")} +
             hashes_)
        EXPECT_TRUE(text.contains(expected)) << expected.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("later.log")));
    EXPECT_FALSE(text.contains(QStringLiteral("before.log")));
}

// Each file is checked as myrk5 verify checks it; a changed one is told, not hidden.
TEST_F(IncidentArchive, AFileChangedSinceItsDownloadIsTold)
{
    QFile c(dir_.filePath(QStringLiteral("%1/c.log").arg(test::TeamLogs()[2].serial)));
    ASSERT_TRUE(c.open(QIODevice::ReadWrite));
    QByteArray bytes = c.readAll();
    // Flips the lowest bit of the fourth byte, the last data byte of the first eight-byte entry.
    // Code, time and file length stay the same, so the log still decodes and the hash tells the
    // change.
    bytes[3] = char(bytes[3] ^ 1);
    ASSERT_TRUE(c.seek(0) && c.write(bytes) == bytes.size());
    c.close();
    // A changed file doesn't fail the run: the exit code stays 0 and the report carries the
    // warning.
    const IncidentRun run = RunIncident(QStringList {QStringLiteral("--archive"), dir_.path()} + Span() +
                                        QStringList {QStringLiteral("--pdf"), Path("r.pdf")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    QString error;
    // Raw order and simplified() turn line breaks into single spaces, so a sentence wrapped on the
    // page can still be matched whole.
    const QString text =
        test::Poppler(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), Path("r.pdf"), QStringLiteral("-")}, &error)
            .simplified();
    ASSERT_FALSE(text.isEmpty()) << error.toStdString();
    // Two for the untouched files of A and B. C's line quotes the recorded hash, which is that of
    // the log before the flip.
    EXPECT_EQ(text.count(QStringLiteral("Hash: ok, the same as the one the archive recorded")), 2)
        << text.toStdString();
    EXPECT_EQ(text.count(QStringLiteral("Hash: CHANGED: the archive recorded ") + hashes_[2]), 1) << text.toStdString();
}

TEST_F(IncidentArchive, OneSerialAndEitherPaper)
{
    struct Case {
        const char* size;
        // What pdfinfo prints beside the page size; it writes letter in lower case, unlike the
        // option's value.
        const char* pdfinfo;
    };
    for (const Case c : {Case {"A4", "(A4)"}, Case {"Letter", "(letter)"}}) {
        const IncidentRun run =
            RunIncident(QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--serial"),
                                     QStringLiteral("C1000003")} +
                        Span() +
                        QStringList {QStringLiteral("--pdf"), Path("c.pdf"), QStringLiteral("--csv"), Path("c.csv"),
                                     QStringLiteral("--page-size"), QString::fromLatin1(c.size)});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        // With C alone the evacuate is timed by C's own entry, 14:00:02, not by the 14:00:00 of
        // the whole team's review. It has no answer, so its last two fields are empty; the roll
        // call was answered five seconds after 14:20:00.
        EXPECT_EQ(ReadAll(Path("c.csv")),
                  QByteArray("message_time,message,serial,answer_time,seconds\n"
                             "2026-03-10 14:00:02,Evacuate,C1000003,,\n"
                             "2026-03-10 14:20:00,Roll Call,C1000003,2026-03-10 14:20:05,5\n"));
        const QString info = test::Poppler(QStringLiteral("pdfinfo"), {Path("c.pdf")});
        EXPECT_TRUE(info.contains(QString::fromLatin1(c.pdfinfo))) << info.toStdString();
    }
}

// A log named on the command line comes without an index record, so there is no clock drift to
// correct by. The report still prints the hash computed from the file.
TEST_F(IncidentArchive, PlainFilesHaveNoOffset)
{
    const QString file = Path("C1000003.log");
    ASSERT_TRUE(test::WriteTeamFile(file, test::TeamLogs()[2].log));
    const IncidentRun run =
        RunIncident(QStringList {file} + Span() + QStringList {QStringLiteral("--pdf"), Path("f.pdf")});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString text = test::Poppler(QStringLiteral("pdftotext"), {Path("f.pdf"), QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QStringLiteral("no offset known")));
    EXPECT_TRUE(text.contains(hashes_[2]));
}

TEST_F(IncidentArchive, ProblemsAndUsageErrors)
{
    const QString pdf = Path("x.pdf");
    // Added to the cases that aren't about a missing output, so that the lack of --pdf can't be
    // the error they meet.
    const QStringList out {QStringLiteral("--pdf"), pdf};
    struct Case {
        QStringList args;
        int status;
        const char* says;
    };
    // Status 2 is a command line that can't be accepted, 1 a valid one whose archive, serial or
    // file can't be used. The x.log in some cases doesn't exist, and status 2 shows that the
    // arguments are judged before any log is opened.
    const Case cases[] = {
        {{}, 2, "no --archive, --site or log file given"},
        {QStringList {QStringLiteral("--archive"), dir_.path()} + out, 2, "--from and --to are both needed"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--from"), QStringLiteral("yesterday"),
                      QStringLiteral("--to"), QStringLiteral("2026-03-10 15:00:00")} +
             out,
         2, "--from 'yesterday' is no time"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--from"),
                      QStringLiteral("2026-03-10 15:00:00"), QStringLiteral("--to"),
                      QStringLiteral("2026-03-10 13:00:00")} +
             out,
         2, "--from must be before --to"},
        {QStringList {QStringLiteral("--archive"), dir_.path()} + Span(), 2, "no --pdf output given"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("x.log")} + Span() + out, 2, "not more"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--site"), Path("site.ini")} + Span() +
             out,
         2, "one of --archive, --site or log files, not more"},
        {QStringList {QStringLiteral("x.log"), QStringLiteral("--serial"), QStringLiteral("A")} + Span() + out, 2,
         "--serial needs --archive or --site"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--bogus")} + Span() + out, 2,
         "unknown option '--bogus'"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--page-size"), QStringLiteral("A3")} +
             Span() + out,
         2, "--page-size must be A4 or Letter"},
        {QStringList {QStringLiteral("--archive"), out_.path()} + Span() + out, 1, "holds no archive index"},
        {QStringList {QStringLiteral("--archive"), dir_.path(), QStringLiteral("--serial"), QStringLiteral("Z9")} +
             Span() + out,
         1, "the archive has no log of Z9"},
        {QStringList {Path("missing.log")} + Span() + out, 1, "missing.log"},
    };
    for (const Case& c : cases) {
        const IncidentRun run = RunIncident(c.args);
        EXPECT_EQ(run.exitCode, c.status) << c.says;
        // A part of the message is enough, so a case may give just its telling words.
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
}

} // namespace
} // namespace myrk5
