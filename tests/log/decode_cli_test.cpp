#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/common/testutil.h"

namespace {

struct DecodeOutcome {
    int exitCode = -1;
    QByteArray out, err;
};

DecodeOutcome Decode(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MYRK5_BIN), QStringList {QStringLiteral("decode")} + args);
    p.waitForFinished(60'000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QByteArray Golden(const char* name) { return myrk5::test::ReadAll(myrk5::test::DataPath(QString::fromLatin1(name))); }

TEST(DecodeCommand, TsvIsTheGoldenText)
{
    const DecodeOutcome user = Decode({myrk5::test::SampleLogPath()});
    EXPECT_EQ(user.exitCode, 0) << user.err.constData();
    EXPECT_EQ(user.out, Golden("log/sample.user.tsv"));

    const DecodeOutcome factory = Decode(
        {QStringLiteral("--factory"), QStringLiteral("--format"), QStringLiteral("tsv"), myrk5::test::SampleLogPath()});
    EXPECT_EQ(factory.out, Golden("log/sample.factory.tsv"));
}

TEST(DecodeCommand, CsvAndJsonCarryTheSameRows)
{
    const QList<QByteArray> tsv = Golden("log/sample.user.tsv").trimmed().split('\n');

    const DecodeOutcome csv = Decode({QStringLiteral("--format=csv"), myrk5::test::SampleLogPath()});
    ASSERT_EQ(csv.exitCode, 0);
    QByteArray fromTsv;
    for (const QByteArray& line : tsv)
        fromTsv += QByteArray(line).replace('\t', ',') + "\r\n";
    EXPECT_EQ(csv.out, fromTsv);

    const DecodeOutcome json =
        Decode({QStringLiteral("--format"), QStringLiteral("json"), myrk5::test::SampleLogPath()});
    ASSERT_EQ(json.exitCode, 0);
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), tsv.size() - 1); // no header line
    EXPECT_EQ(
        lines[3],
        R"({"idx":4,"time":"01/01/2016 12:00:00 AM","event":"Turn Off","bad":"BAD","raw":"0-250-0-0-64-66-0-0","data":16384000})");
}

TEST(DecodeCommand, SeveralFilesNumberedEachWithAFileColumn)
{
    QTemporaryDir dir;
    const QString second = dir.filePath(QStringLiteral("two.log"));
    myrk5::test::WriteAll(second, QByteArray::fromHex("C4000000571CD149") + QByteArray(8, '\xFF'));
    const DecodeOutcome run = Decode({myrk5::test::SampleLogPath(), second});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + 10 + 1);
    EXPECT_EQ(lines[0], "file\tidx\ttime\tevent\tbad\traw\tdata");
    EXPECT_EQ(lines[1],
              myrk5::test::SampleLogPath().toUtf8() +
                  "\t1\t12/14/2021 1:05:09 PM\tEvacuate\t\t196-0-0-0-87-28-209-73\t0");
    EXPECT_EQ(lines[10].split('\t').mid(0, 2), (QList<QByteArray> {myrk5::test::SampleLogPath().toUtf8(), "10"}));
    EXPECT_EQ(lines[11], second.toUtf8() + "\t1\t12/14/2021 1:05:09 PM\tEvacuate\t\t196-0-0-0-87-28-209-73\t0");
}

TEST(DecodeCommand, EmptyAndShortFilesGiveTheHeaderOnly)
{
    QTemporaryDir dir;
    for (int size : {0, 7}) {
        const QString path = dir.filePath(QStringLiteral("short%1.log").arg(size));
        myrk5::test::WriteAll(path, QByteArray(size, '\x01'));
        const DecodeOutcome run = Decode({path});
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.out, "idx\ttime\tevent\tbad\traw\tdata\n");
    }
}

TEST(DecodeCommand, ErrorsAndExitStatus)
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.log"));
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{missing}, 1, "missing.log"},
        {{dir.path()}, 1, "folder"},
        {{myrk5::test::SampleLogPath(), missing}, 1, "missing.log"},
        {{}, 2, "usage"},
        {{QStringLiteral("--format"), QStringLiteral("xml"), myrk5::test::SampleLogPath()}, 2, "tsv, csv or json"},
        {{QStringLiteral("--format")}, 2, "usage"},
        {{QStringLiteral("--bogus"), myrk5::test::SampleLogPath()}, 2, "--bogus"},
    };
    for (const auto& c : cases) {
        const DecodeOutcome run = Decode(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }
    // The readable file is still decoded before the missing one is reported.
    const DecodeOutcome partly = Decode({myrk5::test::SampleLogPath(), missing});
    EXPECT_TRUE(partly.out.contains("Evacuate"));
}

} // namespace
