#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <random>

#include "log/loader.h"
#include "logtestutil.h"
#include "tests/common/testutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Repeat;

namespace {

// The rows as the lines of `myrk5 decode` would show them (golden files).
QStringList AsLines(const std::vector<LogRow>& rows)
{
    QStringList lines {QStringLiteral("idx\ttime\tevent\tbad\traw\tdata")};
    for (const LogRow& r : rows)
        lines << QStringList {r.Cell(0), r.Cell(1), r.Cell(2), r.Cell(5), r.Cell(3), r.Cell(6)}.join(u'\t');
    return lines;
}

QStringList GoldenLines(const QString& name)
{
    QStringList lines = QString::fromUtf8(test::ReadAll(test::DataPath(name))).split(u'\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

TEST(Loader, SampleFileGivesTheGoldenRows)
{
    const struct {
        bool factory;
        const char* golden;
    } cases[] = {{false, "log/sample.user.tsv"}, {true, "log/sample.factory.tsv"}};
    for (const auto& c : cases) {
        DecodeOptions options;
        options.FactoryMode = c.factory;
        const LoadResult r = LoadLogFile(test::DataPath("log/sample.log"), options);
        ASSERT_TRUE(r.ok()) << qPrintable(r.Error);
        EXPECT_EQ(AsLines(r.Rows), GoldenLines(QString::fromLatin1(c.golden))) << c.golden;
        EXPECT_EQ(r.Rows[1].Cell(4), QString());
        EXPECT_EQ(r.LeftOut, 0);
    }
}

TEST(Loader, SkipsAndNumbering)
{
    const QByteArray ff(8, '\xFF'), zero(8, '\0');
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList events;
    } cases[] = {
        {"empty", QByteArray(), {}},
        {"seven bytes", Entry(1, 0).left(7), {}},
        {"one event and seven 0xFF entries", Entry(1, 0) + Repeat(ff, 7), {"Turn On"}},
        {"12 bytes: the last 4 are ignored", Entry(1, 0) + Entry(0, 0).left(4), {"Turn On"}},
        {"end marker FF AD BE EF is skipped",
         Entry(1, 0) + QByteArray::fromHex("FFADBEEF00000000") + Entry(0, 0),
         {"Turn On", "Turn Off"}},
        {"watchdog takes no number in user mode", Entry(1, 0) + Entry(182, 0) + Entry(0, 0), {"Turn On", "Turn Off"}},
        {"a damaged watchdog entry is shown in user mode",
         Entry(1, 0) + Entry(182, kBadEventData) + Entry(0, 0),
         {"Turn On", "Watchdog Reset", "Turn Off"}},
        {"zero and 0xFF entries", zero + Entry(3, 0) + ff + zero, {"Log Erased"}},
        {"code 255 with data", Entry(255, 5) + Entry(4, 0), {"Setup Entered"}},
    };
    for (const auto& c : cases) {
        const LoadResult r = DecodeLogBytes(c.bytes, DecodeOptions {});
        ASSERT_EQ(int(r.Rows.size()), int(c.events.size())) << c.name;
        for (std::size_t i = 0; i < r.Rows.size(); ++i) {
            EXPECT_EQ(r.Rows[i].Event, c.events[qsizetype(i)]) << c.name;
            EXPECT_EQ(r.Rows[i].Order, int(i) + 1) << c.name;
        }
    }
}

TEST(Loader, CapKeepsTheFirstRowsAndCountsTheRest)
{
    // Hidden entries past the cap are not counted as left out.
    const QByteArray bytes = Repeat(Entry(1, 0), 10'000) + Repeat(Entry(182, 0), 10) + Repeat(Entry(0, 0), 50);
    const LoadResult capped = DecodeLogBytes(bytes, DecodeOptions {}, kGridRowCap);
    ASSERT_EQ(capped.Rows.size(), 9'999u);
    EXPECT_EQ(capped.Rows.back().Order, 9'999);
    EXPECT_EQ(capped.Rows.back().Event, QStringLiteral("Turn On"));
    EXPECT_EQ(capped.LeftOut, 51);

    const LoadResult all = DecodeLogBytes(bytes, DecodeOptions {}, kNoRowCap);
    EXPECT_EQ(all.Rows.size(), 10'050u);
    EXPECT_EQ(all.LeftOut, 0);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("big.log"));
    test::WriteAll(path, bytes);
    const LoadResult fromFile = LoadLogFile(path, DecodeOptions {}, 100);
    EXPECT_EQ(fromFile.Rows.size(), 100u);
    EXPECT_EQ(fromFile.LeftOut, 9'950);
    EXPECT_TRUE(fromFile.LeftOutExact);
}

TEST(Loader, StopAtCapReadsNoFurtherThanNeeded)
{
    // Larger than one read, so the rest of the file is only sized up, not read.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.log"));
    test::WriteAll(path, Repeat(Entry(1, 0), 20'000) + Repeat(Entry(182, 0), 30'000));
    const LoadResult r = LoadLogFile(path, DecodeOptions {}, kGridRowCap, {}, true);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.Rows.size(), 9'999u);
    EXPECT_FALSE(r.LeftOutExact);
    // Counted where it was read, then every unread entry as an upper bound.
    EXPECT_GE(r.LeftOut, 20'000 - 9'999);
    EXPECT_LE(r.LeftOut, 50'000 - 9'999);
    EXPECT_LT(r.LeftOut, 50'000 - 9'999) << "the hidden entries read were not counted";
}

TEST(Loader, ProgressEveryThousandRows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("p.log"));
    test::WriteAll(path, Repeat(Entry(1, 0), 2'500));
    std::vector<std::int64_t> seen;
    LoadLogFile(path, DecodeOptions {}, kGridRowCap, [&](std::int64_t n) { seen.push_back(n); });
    EXPECT_EQ(seen, (std::vector<std::int64_t> {1000, 2000}));
}

TEST(StreamDecoder, PiecesOfAnySizeGiveTheSameRows)
{
    std::mt19937 rng(7);
    QByteArray bytes;
    for (int i = 0; i < 3000; ++i) {
        QByteArray e(8, '\0');
        for (char& c : e)
            c = char(rng());
        if (i % 5 == 0)
            e[0] = char(0xC4);
        bytes += e;
    }
    bytes += "abc"; // trailing partial entry
    const LoadResult whole = DecodeLogBytes(bytes, DecodeOptions {true, "."}, kNoRowCap);

    LogStreamDecoder decoder(DecodeOptions {true, "."});
    std::vector<QString> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        const qsizetype n = std::min<qsizetype>(bytes.size() - pos, qsizetype(rng() % 23));
        decoder.Feed(bytes.constData() + pos, std::size_t(n), [&](const DecodedEntry& e) {
            lines.push_back(QString::number(e.Order) + u'|' + QString::fromLatin1(e.Time, e.TimeLength) + u'|' +
                            QString::fromUtf8(e.Event.Text, e.Event.Length) + u'|' +
                            QString::fromLatin1(e.Raw, e.RawLength));
        });
        pos += n;
    }
    ASSERT_EQ(lines.size(), whole.Rows.size());
    ASSERT_GT(lines.size(), 2000u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const LogRow& r = whole.Rows[i];
        EXPECT_EQ(lines[i], r.Cell(0) + u'|' + r.Time + u'|' + r.Event + u'|' + r.Raw());
    }
}

TEST(Loader, UnreadableFilesGiveAClearMessage)
{
    QTemporaryDir dir;
    const LoadResult missing = LoadLogFile(dir.filePath(QStringLiteral("none.log")), DecodeOptions {});
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.Error.contains(QStringLiteral("none.log")));
    EXPECT_TRUE(missing.Rows.empty());

    const LoadResult folder = LoadLogFile(dir.path(), DecodeOptions {});
    EXPECT_FALSE(folder.ok());
    EXPECT_TRUE(folder.Error.contains(QStringLiteral("folder")));
}

} // namespace
