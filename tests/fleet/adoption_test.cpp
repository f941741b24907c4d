// Logs in the archive that no record names (a dock ended between writing a log and
// recording it): recorded from the file itself whenever the archive is opened, once.
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "fleet/adoption.h"
#include "fleet/fleettable.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;

namespace {

QByteArray Complete(std::size_t entries, std::uint64_t seed)
{
    return test::DownloadedBytes(sim::GenerateLog(entries, seed));
}
QByteArray Partial(std::size_t entries, std::uint64_t seed) { return test::LogBytes(sim::GenerateLog(entries, seed)); }

int RecordsNaming(const std::vector<DownloadRecord>& records, const QString& file)
{
    return int(std::count_if(records.begin(), records.end(), [&](const DownloadRecord& r) { return r.file == file; }));
}

TEST(AdoptionTest, EveryLogWithoutARecordIsRecordedFromItselfOnce)
{
    QTemporaryDir dir;
    const QDir archive(dir.path());
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir.path()), QString());
    // A download recorded before: the device's model comes from it.
    DownloadRecord earlier;
    earlier.serial = earlier.deviceKey = QStringLiteral("91000001");
    earlier.model = QStringLiteral("ZELTA 5");
    earlier.outcome = QStringLiteral("ok");
    earlier.file = QStringLiteral("91000001/Z5 91000001 earlier.log");
    ASSERT_EQ(index.add(earlier), QString());

    struct Case {
        const char* file;
        QByteArray bytes;
        bool adopted;
        const char* serial;
        const char* deviceKey;
        qint64 entries;
        bool partial;
        const char* model;
    };
    const Case cases[] = {
        {"91000001/Z5 91000001 earlier.log", Complete(30, 1), false, "", "", 0, false, ""}, // has its record
        {"91000001/Z5 91000001 later.log", Complete(300, 2), true, "91000001", "91000001", 300, false, "ZELTA 5"},
        {"91000002/Z5 91000002 cut.log", Partial(16, 3), true, "91000002", "91000002", 16, true, ""},
        {"no-serial/hidraw3/Z5 06-01-26 08.00.00am.log", Complete(9, 4), true, "", "no-serial/hidraw3", 9, false, ""},
        // QSaveFile's temporary file, where the system has no nameless one: never a log.
        {"91000003/Z5 91000003 going.log.Ab12Cd", Complete(40, 5), false, "", "", 0, false, ""},
        {"notes.log", Complete(5, 6), false, "", "", 0, false, ""}, // in no device's folder
        // The suffix in any case; a hidden file is left alone.
        {"91000004/Z5 91000004 A.LOG", Complete(12, 7), true, "91000004", "91000004", 12, false, ""},
        {"91000004/.Z5 91000004 hidden.log", Complete(8, 8), false, "", "", 0, false, ""},
    };
    for (const Case& c : cases) {
        archive.mkpath(QFileInfo(archive.filePath(c.file)).path());
        test::WriteAll(archive.filePath(c.file), c.bytes);
    }
    archive.mkpath(QStringLiteral("91000004/folder.log")); // no file

    // The fleet table is one of the openings: it shows the adopted logs at once.
    const FleetLoad fleet = LoadFleet(dir.path());
    ASSERT_EQ(fleet.error, QString());
    const std::vector<DownloadRecord> records = index.records();
    EXPECT_EQ(records.size(), 5u);
    EXPECT_EQ(RecordsNaming(records, QStringLiteral("91000004/folder.log")), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const QString file = QString::fromUtf8(c.file);
        EXPECT_EQ(RecordsNaming(records, file), c.adopted || file == earlier.file ? 1 : 0);
        EXPECT_TRUE(QFileInfo::exists(archive.filePath(file))); // nothing is removed
        if (!c.adopted)
            continue;
        const DownloadRecord& r =
            *std::find_if(records.begin(), records.end(), [&](const DownloadRecord& x) { return x.file == file; });
        EXPECT_EQ(r.outcome, kAdoptedOutcome);
        EXPECT_EQ(r.serial, c.serial);
        EXPECT_EQ(r.deviceKey, c.deviceKey);
        EXPECT_EQ(r.entries, c.entries);
        EXPECT_EQ(r.partial, c.partial);
        EXPECT_EQ(r.blocks, int(c.bytes.size() / 64));
        EXPECT_EQ(r.model, c.model);
        EXPECT_EQ(r.ended, QFileInfo(archive.filePath(file)).lastModified().toUTC());
        EXPECT_TRUE(r.note.startsWith("adopted")) << r.note.toStdString();
        const auto row = std::find_if(fleet.rows.begin(), fleet.rows.end(),
                                      [&](const FleetRow& x) { return x.deviceKey == r.deviceKey; });
        ASSERT_NE(row, fleet.rows.end());
        EXPECT_EQ(row->figures.entries, c.entries);
    }
    // The temporary file's folder holds no log: no device of the fleet.
    EXPECT_EQ(fleet.rows.size(), 4u);

    // Opened again: nothing more.
    EXPECT_EQ(AdoptUnrecordedLogs(index).adopted, 0);
    EXPECT_EQ(index.records().size(), 5u);

    // A dock that records the file after all (another program adopted it meanwhile) replaces
    // the adopted record.
    DownloadRecord late;
    late.serial = late.deviceKey = QStringLiteral("91000002");
    late.outcome = QStringLiteral("partial");
    late.partial = true;
    late.file = QStringLiteral("91000002/Z5 91000002 cut.log");
    ASSERT_EQ(index.add(late), QString());
    const std::vector<DownloadRecord> after = index.records();
    EXPECT_EQ(after.size(), 5u);
    ASSERT_EQ(RecordsNaming(after, late.file), 1);
    EXPECT_EQ(after.back(), late);
}

} // namespace
