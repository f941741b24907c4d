// The log document: what a reader of a log (the incident review, the statistics) gets
// from it, and the order of its signals for the views that follow it.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include "log/analysis.h"
#include "log/logdocument.h"
#include "logtestutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

TEST(LogDocumentTest, ALoadedFileGivesEachShownEntryWithItsBytesNumberTimeAndText)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("unit.log"));
    test::WriteAll(path,
                   Entry(196, 0, Stamp(2022, 5, 3, 9, 0, 0)) // Evacuate
                       + QByteArray(8, '\0') // blank: not shown, no number
                       + Entry(19, 402, Stamp(2022, 5, 3, 9, 0, 5)) // Battery Voltage 4.02
                       + Entry(19, kBadEventData) // damaged
                       + QByteArray(8, '\xFF') + Entry(1, 0)); // the end of the log, then a leftover
    LogDocument log;
    DecodeOptions options;
    options.DecimalSeparator = QStringLiteral(",");
    ASSERT_TRUE(log.load(path, options));
    EXPECT_EQ(log.fileName(), path);
    EXPECT_TRUE(log.deviceSerial().isEmpty());
    ASSERT_EQ(log.rowCount(), 4);
    EXPECT_EQ(log.damaged(), 1);
    EXPECT_EQ(log.result().Stored, 4); // blank included, up to the end mark
    EXPECT_TRUE(log.result().Complete);

    const LogRow& battery = log.rows()[1];
    EXPECT_EQ(battery.Order, 2);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(battery.Entry.Bytes.data()), 8),
              Entry(19, 402, Stamp(2022, 5, 3, 9, 0, 5)));
    EXPECT_EQ(FormatIsoTime(DeviceSeconds(battery.Entry)), "2022-05-03 09:00:05");
    EXPECT_EQ(battery.Event, QStringLiteral("Battery Voltage 4,02"));
    EXPECT_EQ(battery.Time.toStdString(), "05/03/2022 09:00:05 AM");
    EXPECT_TRUE(log.rows()[2].Bad);
    EXPECT_EQ(log.rows()[3].Order, 4);

    // Read for the figures alone: the same analysis, no rows kept.
    DecodeOptions figures;
    figures.Text = false;
    figures.KeepRows = false;
    figures.Analyse = true;
    LogDocument counted;
    ASSERT_TRUE(counted.load(path, figures));
    EXPECT_EQ(counted.rowCount(), 0);
    const LogAnalysis a = Analyse(counted), b = Analyse(log);
    EXPECT_EQ(a.Entries, 4);
    EXPECT_EQ(a.Entries, b.Entries);
    EXPECT_EQ(a.Damaged, b.Damaged);
    EXPECT_EQ(a.Battery.size(), b.Battery.size());
    EXPECT_EQ(a.Messages.size(), b.Messages.size());
}

TEST(LogDocumentTest, AFileThatCannotBeReadLeavesNoRowsAndSaysWhy)
{
    QTemporaryDir dir;
    LogDocument log;
    log.loadBytes(Entry(1, 0) + Entry(0, 0), {}, QStringLiteral("before.log"));
    ASSERT_EQ(log.rowCount(), 2);
    EXPECT_FALSE(log.load(dir.filePath(QStringLiteral("missing.log")), {}));
    EXPECT_EQ(log.rowCount(), 0);
    EXPECT_TRUE(log.result().Error.contains(QStringLiteral("missing.log")));
    EXPECT_TRUE(Analyse(log).Error.contains(QStringLiteral("missing.log")));
}

TEST(LogDocumentTest, ViewsAreWarnedBeforeTheRowsChange)
{
    LogDocument log;
    QStringList seen;
    QObject::connect(&log, &LogDocument::aboutToChange,
                     [&] { seen << QStringLiteral("about %1").arg(log.rowCount()); });
    QObject::connect(&log, &LogDocument::loaded, [&] { seen << QStringLiteral("loaded %1").arg(log.rowCount()); });
    QObject::connect(&log, &LogDocument::cleared, [&] { seen << QStringLiteral("cleared %1").arg(log.rowCount()); });
    log.loadBytes(test::Repeat(Entry(1, 0), 3), {});
    log.clear();
    EXPECT_EQ(seen, (QStringList {"about 0", "loaded 3", "about 3", "cleared 0"}));
}

} // namespace
