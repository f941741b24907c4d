// The archive's index: records kept whole, its schema's version, the figures kept per
// file, and a writer killed in the middle of its records.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <thread>

#include "fleet/fleettable.h"
#include "log/logdocument.h"
#include "protocol/packedtime.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"
#include "tests/fleet/writerrecord.h"

using namespace myrk5;
using namespace std::chrono_literals;

namespace {

// Runs fn on a connection of its own to the index file.
template <class F> void WithDatabase(const QString& path, F fn)
{
    const QString name = QStringLiteral("index-test-") + test::UniqueName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        fn(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

TEST(ArchiveIndexTest, RecordsComeBackAsWrittenAndTheSchemaIsVersioned)
{
    QTemporaryDir dir;
    {
        ArchiveIndex index;
        ASSERT_EQ(index.open(dir.path()), QString());
        for (qint64 id : {1, 2, 3}) {
            DownloadRecord r = test::WriterRecord(id);
            ASSERT_EQ(index.add(r, test::WriterFigures(id)), QString());
            EXPECT_EQ(r.id, id);
        }
        DownloadRecord empty; // no serial, no file, nothing known
        empty.deviceKey = QStringLiteral("no-serial/x");
        ASSERT_EQ(index.add(empty), QString());
    }
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir.path()), QString());
    const auto records = index.records();
    ASSERT_EQ(records.size(), 4u);
    for (qint64 id : {1, 2, 3}) {
        DownloadRecord expected = test::WriterRecord(id);
        expected.id = id;
        EXPECT_EQ(records[std::size_t(id - 1)], expected);
        EXPECT_EQ(index.figuresOf(expected.file), test::WriterFigures(id));
    }
    EXPECT_FALSE(records[3].clockDrift.has_value());
    EXPECT_FALSE(records[3].clockSet.has_value());
    EXPECT_EQ(index.wholeFiles(QStringLiteral("00000001")), std::vector<QString> {test::WriterRecord(1).file});
    EXPECT_TRUE(index.wholeFiles(QStringLiteral("00000002")).empty()); // partial

    // A schema newer than this program knows is refused, not guessed at.
    WithDatabase(index.path(), [](QSqlDatabase& db) { QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 7")); });
    ArchiveIndex newer;
    const QString error = newer.open(dir.path());
    EXPECT_TRUE(error.contains("newer version of this program (schema 7")) << error.toStdString();
}

// What the fleet table reads of each device, against a walk over every record oldest
// first: devices interleaved, with and without serials, partial and whole logs, records
// without a file and adopted ones.
TEST(ArchiveIndexTest, HistoriesAreWhatAWalkOverTheRecordsGives)
{
    QTemporaryDir dir;
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir.path()), QString());
    const QStringList keys = {QStringLiteral("00000007"), QStringLiteral("no-serial/hidraw3"),
                              QStringLiteral("00000002"), QStringLiteral("no-serial/usb-1-2"),
                              QStringLiteral("00000011"), QStringLiteral("00000005")};
    QRandomGenerator random(29);
    for (int n = 0; n < 240; ++n) {
        // The last two devices: only partial logs; only records without a file.
        const int k = n < 6 ? n : int(random.bounded(keys.size()));
        DownloadRecord r = test::WriterRecord(n + 1);
        r.deviceKey = keys[k];
        r.serial = r.deviceKey.startsWith(QStringLiteral("no-serial/")) ? QString() : r.deviceKey;
        r.partial = k == 4 || random.bounded(3) == 0;
        r.file = k == 5 || random.bounded(6) == 0 ? QString() : r.deviceKey + QStringLiteral("/%1.log").arg(n);
        std::vector<DownloadRecord> adopted;
        if (!r.file.isEmpty() && random.bounded(5) == 0) {
            r.outcome = QString::fromLatin1(kAdoptedOutcome);
            adopted.push_back(r);
            ASSERT_EQ(index.adopt(adopted), QString());
        } else {
            ASSERT_EQ(index.add(r), QString());
        }
    }
    std::map<QString, ArchiveIndex::History> walked;
    for (const DownloadRecord& r : index.records()) {
        ArchiveIndex::History& h = walked[r.deviceKey];
        h.latest = r;
        ++h.downloads;
        if (!r.hasLog())
            continue;
        h.latestLog = r;
        if (r.partial)
            continue;
        if (h.whole)
            h.earlierWholes.insert(h.earlierWholes.begin(), h.whole->file);
        h.whole = r;
    }
    const std::vector<ArchiveIndex::History> histories = index.histories();
    ASSERT_EQ(histories.size(), walked.size());
    auto expected = walked.begin();
    for (const ArchiveIndex::History& h : histories) {
        SCOPED_TRACE(expected->first.toStdString());
        EXPECT_EQ(h.latest, expected->second.latest);
        EXPECT_EQ(h.downloads, expected->second.downloads);
        EXPECT_EQ(h.whole, expected->second.whole);
        EXPECT_EQ(h.earlierWholes, expected->second.earlierWholes);
        EXPECT_EQ(h.latestLog, expected->second.latestLog);
        ++expected;
    }
    EXPECT_FALSE(walked[keys[4]].whole.has_value());
    EXPECT_FALSE(walked[keys[5]].latestLog.has_value());
    EXPECT_GT(walked[keys[0]].earlierWholes.size(), 2u);
}

// A writer killed (SIGKILL) while it writes, again and again: every record is whole or
// absent, none is lost between two whole ones, and each has its file's figures.
TEST(ArchiveIndexTest, AWriterKilledMidWriteLeavesEveryRecordWholeOrAbsent)
{
    QTemporaryDir dir;
    qint64 before = 0;
    int midWrite = 0; // kills that left a half-written record (its journal) behind
    for (int round = 0; round < 6; ++round) {
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        writer.start(QStringLiteral(MYRK5_ARCHIVE_WRITER), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted(5000));
        // Killed once it is writing (it tells each record it committed): a few records in,
        // at a moment of no choosing.
        int committed = 0;
        ASSERT_TRUE(test::WaitUntil(
            [&] {
                while (writer.canReadLine()) {
                    writer.readLine();
                    ++committed;
                }
                return committed >= 3 + round;
            },
            test::Scaled(20s)))
            << "the writer wrote nothing";
        const auto pause = std::chrono::microseconds(QRandomGenerator::global()->bounded(20000));
        std::this_thread::sleep_for(pause); // where in the write the kill lands, not a wait for an event
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(5000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
        midWrite += QFile::exists(dir.filePath(QStringLiteral("archive-index.sqlite-journal")));

        ArchiveIndex index; // rolls a half-written record back
        ASSERT_EQ(index.open(dir.path()), QString());
        WithDatabase(index.path(), [](QSqlDatabase& db) {
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next());
            EXPECT_EQ(q.value(0).toString(), "ok");
        });
        const auto records = index.records();
        const auto figures = index.figures();
        ASSERT_GT(qint64(records.size()), before);
        for (std::size_t i = 0; i < records.size(); ++i) {
            const qint64 id = qint64(i) + 1;
            DownloadRecord expected = test::WriterRecord(id);
            expected.id = id;
            ASSERT_EQ(records[i], expected) << "record " << id << " after round " << round;
            ASSERT_EQ(figures.value(expected.file), test::WriterFigures(id)) << "figures of record " << id;
        }
        EXPECT_EQ(figures.size(), qsizetype(records.size()));
        before = qint64(records.size());
    }
    EXPECT_GT(midWrite, 0) << "no kill landed inside a record";
}

// Archived logs for the fleet table: device 1 downloaded twice (the second log goes on
// from the first), device 2 once and partial.
class FleetTableTest : public ::testing::Test {
protected:
    void Archive(const QString& serial, const std::vector<sim::LogEntry>& log, const QString& outcome, int minute)
    {
        DownloadRecord r;
        r.serial = r.deviceKey = serial;
        r.model = QStringLiteral("ZELTA 5");
        r.started = QDateTime(QDate(2026, 3, 1), QTime(8, minute), Qt::UTC);
        r.ended = r.started.addSecs(20);
        r.outcome = outcome;
        r.partial = outcome != QLatin1String("ok");
        r.file = serial + QStringLiteral("/Z5 %1 %2.log").arg(serial).arg(minute);
        r.clockDrift = minute;
        QDir(dir_.path()).mkpath(serial);
        test::WriteAll(QDir(dir_.path()).filePath(r.file), test::LogBytes(log));
        ASSERT_EQ(index_.add(r), QString());
    }
    static sim::LogEntry At(std::uint8_t code, int day, std::uint32_t data = 0x000001)
    {
        const auto t = sim::PackTime(2026, 2, day, 10, 0, 0);
        return {code, std::uint8_t(data >> 16), std::uint8_t(data >> 8), std::uint8_t(data), t[0], t[1], t[2], t[3]};
    }
    QTemporaryDir dir_;
    ArchiveIndex index_;
};

TEST_F(FleetTableTest, FiguresCountSinceThePreviousDownloadAndAreKeptPerFile)
{
    ASSERT_EQ(index_.open(dir_.path()), QString());
    // Codes: 0xE2 manual alarm, 0xC3 roll call, 0xC7 its acknowledgement, 0x10 a battery reading.
    std::vector<sim::LogEntry> shift1 = {At(0xE2, 1), At(0xC3, 2), At(0x10, 2, 380), At(0xE2, 3)};
    std::vector<sim::LogEntry> shift2 = shift1;
    for (const auto& e : {At(0xE2, 5), At(0xC3, 6), At(0xC3, 7), At(0xC7, 7), At(0x10, 7, 341), At(0x10, 8, 366)})
        shift2.push_back(e);
    Archive(QStringLiteral("11111111"), shift1, QStringLiteral("ok"), 1);
    Archive(QStringLiteral("11111111"), shift2, QStringLiteral("ok"), 2);
    Archive(QStringLiteral("22222222"), shift1, QStringLiteral("partial"), 3);

    const FleetLoad first = LoadFleet(dir_.path());
    ASSERT_EQ(first.error, QString());
    ASSERT_EQ(first.rows.size(), 2u);
    EXPECT_EQ(first.analysed, 3); // the two logs of device 1 (the one before for its time), device 2's
    const FleetRow& one = first.rows[0];
    EXPECT_EQ(one.serial, "11111111");
    EXPECT_EQ(one.downloads, 2);
    EXPECT_EQ(one.figures.entries, 10);
    EXPECT_EQ(one.figures.alarmsSince, 1); // day 5 only
    EXPECT_EQ(one.figures.rollCallsUnansweredSince, 1); // day 6; day 7's was answered
    EXPECT_EQ(one.figures.batteryLast, 366);
    EXPECT_EQ(one.figures.batteryLowSince, 341); // 380 was before the download before
    EXPECT_EQ(one.clockDrift, 2);
    // Shown in words, sorted by the seconds.
    FleetTableModel model;
    model.setRows(first.rows);
    EXPECT_EQ(model.index(0, FleetTableModel::ClockDrift).data().toString(), "2 s fast");
    EXPECT_EQ(model.index(1, FleetTableModel::ClockDrift).data(FleetTableModel::SortRole).toLongLong(), 3);
    EXPECT_TRUE(one.file.endsWith("11111111/Z5 11111111 2.log"));
    // A partial download is shown when there is nothing whole, counted from the start.
    const FleetRow& two = first.rows[1];
    EXPECT_EQ(two.lastOutcome, "partial");
    EXPECT_EQ(two.figures.alarmsSince, 2);

    // Warm: nothing is analysed again.
    const FleetLoad warm = LoadFleet(dir_.path());
    EXPECT_EQ(warm.analysed, 0);
    EXPECT_EQ(warm.rows[0].figures, one.figures);
    // A log that changed is.
    test::WriteAll(two.file, test::LogBytes(shift2));
    const FleetLoad changed = LoadFleet(dir_.path());
    EXPECT_EQ(changed.analysed, 1);
    EXPECT_EQ(changed.rows[1].figures.alarmsSince, 3);

    const QByteArray csv = FleetCsv(changed.rows);
    EXPECT_TRUE(csv.startsWith("serial,model,last_download,outcome,downloads,entries,alarms_since_previous,"
                               "battery_last_v,battery_lowest_v,rollcalls_unanswered,clock_drift_s,file,check\r\n"))
        << csv.toStdString();
    EXPECT_TRUE(csv.contains("11111111,ZELTA 5,2026-03-01T08:02:20Z,ok,2,10,1,3.66,3.41,1,2,")) << csv.toStdString();
    // Recorded without a hash: nothing vouches for the file.
    EXPECT_TRUE(csv.contains(",no record\r\n")) << csv.toStdString();
}

// Docked again with nothing new (docking stopped and started, the same log read twice), then
// cut short: the figures stay those of the log against the download that came before it.
TEST_F(FleetTableTest, ALogDownloadedAgainCountsFromTheDownloadBeforeIt)
{
    ASSERT_EQ(index_.open(dir_.path()), QString());
    std::vector<sim::LogEntry> shift1 = {At(0xE2, 1), At(0xC3, 2), At(0x10, 2, 380), At(0xE2, 3)};
    std::vector<sim::LogEntry> shift2 = shift1;
    for (const auto& e : {At(0xE2, 5), At(0xC3, 6), At(0x10, 7, 341)})
        shift2.push_back(e);
    const QString once = QStringLiteral("11111111"), again = QStringLiteral("22222222"),
                  first = QStringLiteral("33333333");
    Archive(once, shift1, QStringLiteral("ok"), 1);
    Archive(once, shift2, QStringLiteral("ok"), 2);
    Archive(again, shift1, QStringLiteral("ok"), 3);
    Archive(again, shift2, QStringLiteral("ok"), 4);
    Archive(again, shift2, QStringLiteral("ok"), 5);
    Archive(again, shift2, QStringLiteral("cancelled"), 6);
    Archive(first, shift1, QStringLiteral("ok"), 7);
    Archive(first, shift1, QStringLiteral("ok"), 8);

    const FleetLoad fleet = LoadFleet(dir_.path());
    ASSERT_EQ(fleet.rows.size(), 3u);
    const FileFigures& reference = fleet.rows[0].figures;
    EXPECT_EQ(reference.alarmsSince, 1);
    EXPECT_EQ(reference.rollCallsUnansweredSince, 1);
    EXPECT_EQ(reference.batteryLowSince, 341);
    const FleetRow& twice = fleet.rows[1];
    EXPECT_EQ(twice.lastOutcome, "cancelled");
    EXPECT_TRUE(twice.file.endsWith(" 5.log")) << twice.file.toStdString();
    FileFigures counted = twice.figures;
    counted.file = reference.file;
    counted.modified = reference.modified;
    EXPECT_EQ(counted, reference);
    // Nothing whole came before the same log: counted from its start.
    const FileFigures& same = fleet.rows[2].figures;
    EXPECT_EQ(same.alarmsSince, 2);
    EXPECT_EQ(same.rollCallsUnansweredSince, 1);
    EXPECT_EQ(same.batteryLowSince, 380);
    EXPECT_EQ(LoadFleet(dir_.path()).analysed, 0);
}

// The entries a log file stores: up to its end-of-log marker, whatever the grid shows.
TEST(StoredEntriesTest, EntriesUpToTheEndOfLogMarker)
{
    const auto entries = [](std::size_t n) { return test::LogBytes(sim::GenerateLog(n, 9)); };
    const QByteArray marker = test::LogBytes({sim::kEndOfLogEntry});
    const QByteArray erased(8, '\xFF'), zeros(8, '\0');
    struct Case {
        const char* what;
        QByteArray bytes;
        qint64 entries;
        bool complete;
    };
    const Case cases[] = {
        {"empty", {}, 0, false},
        {"cut short: no marker", entries(11), 11, false},
        {"a whole download: the marker, then zeros", test::DownloadedBytes(sim::GenerateLog(300, 9)), 300, true},
        {"the marker of eight 0xFF", entries(2) + erased + zeros.repeated(5), 2, true},
        {"an entry of zeros before the marker is stored", zeros + entries(3) + marker, 4, true},
        {"nothing after the marker", entries(4) + marker + entries(6), 4, true},
        {"a trailing piece of an entry is none", entries(2) + QByteArray(5, '\x11'), 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogStreamDecoder stored(DecodeOptions {});
        // In pieces that split entries, as a file is read.
        for (qsizetype at = 0; at < c.bytes.size(); at += 3)
            stored.Feed(c.bytes.constData() + at, std::size_t(std::min<qsizetype>(3, c.bytes.size() - at)),
                        [](const DecodedEntry&) {});
        EXPECT_EQ(stored.Stored(), c.entries);
        EXPECT_EQ(stored.Complete(), c.complete);
        // The document read for the fleet counts the same.
        LogDocument log;
        log.loadBytes(c.bytes, {});
        EXPECT_EQ(log.result().Stored, c.entries);
        EXPECT_EQ(log.result().Complete, c.complete);
    }
}

TEST_F(FleetTableTest, ALoadAskedToStopEndsWithoutTheRows)
{
    ASSERT_EQ(index_.open(dir_.path()), QString());
    Archive(QStringLiteral("11111111"), {At(0xE2, 1)}, QStringLiteral("ok"), 1);
    std::stop_source stop;
    stop.request_stop();
    const FleetLoad stopped = LoadFleet(dir_.path(), stop.get_token());
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_TRUE(stopped.rows.empty());
    const FleetLoad whole = LoadFleet(dir_.path());
    EXPECT_FALSE(whole.cancelled);
    EXPECT_EQ(whole.rows.size(), 1u);
}

} // namespace
