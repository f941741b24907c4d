// myrk5 print: the printed log of a file as a PDF, read back with poppler-utils.
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "tests/common/pdftext.h"
#include "tests/common/testutil.h"

namespace {

struct PrintOutcome {
    int exitCode = -1;
    QString err;
};

PrintOutcome Print(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(MYRK5_BIN), QStringList {QStringLiteral("print")} + args);
    p.waitForFinished(60'000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromLocal8Bit(p.readAllStandardError())};
}

// The printed row lines the grid would show: from the decode golden files.
QStringList GoldenRows(const char* tsv)
{
    QStringList out;
    const QList<QByteArray> lines =
        myrk5::test::ReadAll(myrk5::test::DataPath(QString::fromLatin1(tsv))).trimmed().split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList f = QString::fromUtf8(lines[i]).split(u'\t');
        out << QStringLiteral("     ") + f[0].rightJustified(6) + "    " + f[1].leftJustified(22) + "    " + f[2];
    }
    return out;
}

// Lines of page 1 after the header, without the page number. Courier and its
// stand-ins are 0.6 em wide, 7.2 points at 12 points.
QStringList PrintedRows(const QString& pdf, QString* error)
{
    QList<QStringList> pages = myrk5::test::PdfPages(pdf, 7.2, error);
    if (pages.size() != 1)
        return {};
    QStringList lines = pages[0];
    lines.removeAll(QString());
    return lines.mid(2, lines.size() - 3);
}

class PrintCommand : public ::testing::Test {
protected:
    QString Path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir_;
};

TEST_F(PrintCommand, RowsAsTheGridShowsThem)
{
    PrintOutcome r = Print({QStringLiteral("--pdf"), Path("user.pdf"), myrk5::test::SampleLogPath()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    QString error;
    EXPECT_EQ(PrintedRows(Path("user.pdf"), &error), GoldenRows("log/sample.user.tsv")) << qPrintable(error);
    EXPECT_EQ(myrk5::test::PdfInfo(Path("user.pdf")), (QStringList {"1", "595 x 842 pts (A4)"}));

    // Factory-only events only with --factory; Letter on request.
    r = Print({QStringLiteral("--factory"), QStringLiteral("--page-size=Letter"), QStringLiteral("--pdf"),
               Path("factory.pdf"), myrk5::test::SampleLogPath()});
    ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_EQ(PrintedRows(Path("factory.pdf"), &error), GoldenRows("log/sample.factory.tsv")) << qPrintable(error);
    EXPECT_EQ(myrk5::test::PdfInfo(Path("factory.pdf"))[1], "612 x 792 pts (letter)");
}

// The window's rule: anything but an empty grid prints.
TEST_F(PrintCommand, EveryLogButAnEmptyOnePrints)
{
    const QStringList golden = GoldenRows("log/sample.user.tsv");
    for (const int rows : {1, 2}) {
        SCOPED_TRACE(rows);
        myrk5::test::WriteAll(Path("short.log"), myrk5::test::ReadAll(myrk5::test::SampleLogPath()).left(8 * rows));
        const PrintOutcome r = Print({QStringLiteral("--pdf"), Path("short.pdf"), Path("short.log")});
        ASSERT_EQ(r.exitCode, 0) << qPrintable(r.err);
        QString error;
        EXPECT_EQ(PrintedRows(Path("short.pdf"), &error), golden.mid(0, rows)) << qPrintable(error);
    }
}

TEST_F(PrintCommand, FailuresLeaveNoFile)
{
    myrk5::test::WriteAll(Path("old.pdf"), "old");
    myrk5::test::WriteAll(Path("empty.log"), QByteArray());
    const struct {
        QStringList args;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"--pdf", Path("old.pdf"), Path("missing.log")}, 1, "missing.log"},
        {{"--pdf", Path("old.pdf"), Path("empty.log")}, 1, "Nothing in the log to print!"},
        {{"--pdf", Path("empty.log") + "/x.pdf", myrk5::test::SampleLogPath()}, 1, "Cannot write"},
        {{"--pdf", dir_.path(), myrk5::test::SampleLogPath()}, 1, "Cannot write"},
        {{"--pdf", Path("old.pdf"), "--page-size", "A5", myrk5::test::SampleLogPath()}, 2, "A4 or Letter"},
        {{myrk5::test::SampleLogPath()}, 2, "--pdf"},
        {{"--pdf", Path("old.pdf")}, 2, "no log file"},
    };
    for (const auto& c : cases) {
        const PrintOutcome r = Print(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode) << qPrintable(c.args.join(' '));
        EXPECT_TRUE(r.err.contains(QString::fromLatin1(c.message))) << qPrintable(r.err);
    }
    EXPECT_EQ(myrk5::test::ReadAll(Path("old.pdf")), "old");
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files), (QStringList {"empty.log", "old.pdf"}));
}

} // namespace
