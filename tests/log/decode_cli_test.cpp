#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/common/testutil.h"

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

Outcome Decode(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MYRK5_BIN), QStringList{QStringLiteral("decode")} + args);
    p.waitForFinished(60'000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput(),
            p.readAllStandardError()};
}

QString Sample() { return myrk5::test::DataPath(QStringLiteral("log/sample.log")); }

QByteArray Golden(const char* name)
{
    return myrk5::test::ReadAll(myrk5::test::DataPath(QString::fromLatin1(name)));
}

TEST(DecodeCommand, TsvIsTheGoldenText)
{
    const Outcome user = Decode({Sample()});
    EXPECT_EQ(user.exitCode, 0) << user.err.constData();
    EXPECT_EQ(user.out, Golden("log/sample.user.tsv"));

    const Outcome factory = Decode({QStringLiteral("--factory"), QStringLiteral("--format"), QStringLiteral("tsv"), Sample()});
    EXPECT_EQ(factory.out, Golden("log/sample.factory.tsv"));
}

TEST(DecodeCommand, CsvAndJsonCarryTheSameRows)
{
    const QList<QByteArray> tsv = Golden("log/sample.user.tsv").trimmed().split('\n');

    const Outcome csv = Decode({QStringLiteral("--format=csv"), Sample()});
    ASSERT_EQ(csv.exitCode, 0);
    QByteArray fromTsv;
    for (const QByteArray& line : tsv) fromTsv += QByteArray(line).replace('\t', ',') + "\r\n";
    EXPECT_EQ(csv.out, fromTsv);

    const Outcome json = Decode({QStringLiteral("--format"), QStringLiteral("json"), Sample()});
    ASSERT_EQ(json.exitCode, 0);
    const QList<QByteArray> lines = json.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), tsv.size() - 1);  // no header line
    EXPECT_EQ(lines[3],
              R"({"idx":4,"time":"01/01/2016 12:00:00 AM","event":"Turn Off","bad":"BAD","raw":"0-250-0-0-64-66-0-0","data":16384000})");
}

TEST(DecodeCommand, SeveralFilesNumberedEachWithAFileColumn)
{
    QTemporaryDir dir;
    const QString second = dir.filePath(QStringLiteral("two.log"));
    myrk5::test::WriteAll(second, QByteArray::fromHex("C4000000571CD149") + QByteArray(8, '\xFF'));
    const Outcome run = Decode({Sample(), second});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1 + 10 + 1);
    EXPECT_EQ(lines[0], "file\tidx\ttime\tevent\tbad\traw\tdata");
    EXPECT_EQ(lines[1], Sample().toUtf8() + "\t1\t12/14/2021 1:05:09 PM\tEvacuate\t\t196-0-0-0-87-28-209-73\t0");
    EXPECT_EQ(lines[10].split('\t').mid(0, 2), (QList<QByteArray>{Sample().toUtf8(), "10"}));
    EXPECT_EQ(lines[11], second.toUtf8() + "\t1\t12/14/2021 1:05:09 PM\tEvacuate\t\t196-0-0-0-87-28-209-73\t0");
}

TEST(DecodeCommand, EmptyAndShortFilesGiveTheHeaderOnly)
{
    QTemporaryDir dir;
    for (int size : {0, 7}) {
        const QString path = dir.filePath(QStringLiteral("short%1.log").arg(size));
        myrk5::test::WriteAll(path, QByteArray(size, '\x01'));
        const Outcome run = Decode({path});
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
        {{Sample(), missing}, 1, "missing.log"},
        {{}, 2, "usage"},
        {{QStringLiteral("--format"), QStringLiteral("xml"), Sample()}, 2, "tsv, csv or json"},
        {{QStringLiteral("--format")}, 2, "usage"},
        {{QStringLiteral("--bogus"), Sample()}, 2, "--bogus"},
    };
    for (const auto& c : cases) {
        const Outcome run = Decode(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(u' ').toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.constData();
    }
    // The readable file is still decoded before the missing one is reported.
    const Outcome partly = Decode({Sample(), missing});
    EXPECT_TRUE(partly.out.contains("Evacuate"));
}

}  // namespace
