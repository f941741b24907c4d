// Chain of custody: the hash each download records is that of the file on disk,
// `myrk5 verify` says of each file whether it is still the one downloaded, an index from
// before hashes were kept is brought up to date, and the fleet table marks a changed log.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "fleet/adoption.h"
#include "fleet/custody.h"
#include "fleet/fleettable.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using myrk5::test::SimBus;

namespace {

QString HashOfBytes(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(test::ReadAll(path), QCryptographicHash::Sha256).toHex());
}

// Runs sql on a connection of its own to the file.
void OnDatabase(const QString& path, const QStringList& sql)
{
    const QString name = QStringLiteral("custody-test-") + test::UniqueName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString& s : sql)
            ASSERT_TRUE(QSqlQuery(db).exec(s)) << s.toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

int UserVersion(const QString& path)
{
    int version = -1;
    const QString name = QStringLiteral("custody-test-") + test::UniqueName();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
                version = q.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return version;
}

void CopyFolder(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(file));
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(file, target)) << target.toStdString();
    }
}

// A byte of the file changed, its size kept; its time moved on, as an editor's save would.
void ChangeOneByte(const QString& path)
{
    QByteArray bytes = test::ReadAll(path);
    bytes[3] = char(bytes[3] ^ 0x01);
    test::WriteAll(path, bytes);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    f.setFileTime(QFileInfo(path).lastModified().addSecs(5), QFileDevice::FileModificationTime);
}

// Two devices docked into archive; their files, relative to it.
QStringList DockTwo(const QString& archive)
{
    SimBus bus;
    for (const char* serial : {"84000001", "84000002"}) {
        sim::SimDevice d;
        d.setLog(sim::GenerateLog(120, 7));
        d.setSerial(serial);
        bus.add(PID_ZL5, serial, {}, std::move(d));
    }
    const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", archive, "--once"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    ArchiveIndex index;
    EXPECT_EQ(index.open(archive), QString());
    QStringList files;
    for (const DownloadRecord& r : index.records())
        files << r.file;
    files.sort();
    return files;
}

// The index as a version-1 program made it, with one record.
void MakeVersionOneIndex(const QString& dir)
{
    OnDatabase(QDir(dir).filePath(QLatin1String(ArchiveIndex::kFileName)),
               {"CREATE TABLE downloads ("
                " id INTEGER PRIMARY KEY,"
                " started TEXT NOT NULL, ended TEXT NOT NULL,"
                " serial TEXT NOT NULL, device_key TEXT NOT NULL,"
                " model TEXT NOT NULL, build TEXT NOT NULL, radio TEXT NOT NULL, device_path TEXT NOT NULL,"
                " entries INTEGER NOT NULL, blocks INTEGER NOT NULL, given_up INTEGER NOT NULL,"
                " outcome TEXT NOT NULL, partial INTEGER NOT NULL, file TEXT NOT NULL,"
                " clock_drift_s INTEGER, clock_set INTEGER, seconds REAL NOT NULL, note TEXT NOT NULL)",
                "CREATE INDEX downloads_by_device ON downloads (device_key, id)",
                "CREATE TABLE file_figures ("
                " file TEXT PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL, since INTEGER NOT NULL,"
                " error TEXT NOT NULL, entries INTEGER NOT NULL, last_time INTEGER NOT NULL,"
                " alarms_since INTEGER NOT NULL, rollcalls_unanswered_since INTEGER NOT NULL,"
                " battery_last INTEGER, battery_low_since INTEGER)",
                "INSERT INTO downloads VALUES (1, '2026-05-01T10:00:00.000Z', '2026-05-01T10:00:09.000Z', '81000001',"
                " '81000001', 'ZELTA 5', 'v1.23', 'R1', '/bus/a.sock', 16, 3, 0, 'ok', 0, '81000001/old.log',"
                " 4, NULL, 9.0, '')",
                "PRAGMA user_version = 1"});
}

} // namespace

TEST(CustodyIndex, AVersionOneIndexIsUpgradedOnceAndKeepsItsRecords)
{
    QTemporaryDir dir;
    MakeVersionOneIndex(dir.path());
    QDir(dir.path()).mkpath("81000001");
    test::WriteAll(dir.filePath("81000001/old.log"), QByteArray(64, '\x11'));
    {
        // Read as it is, when only read: the record without a hash vouches for nothing.
        ArchiveIndex old;
        ASSERT_EQ(old.openToRead(dir.path()), QString());
        const std::vector<VerifiedFile> v = VerifyFiles(old);
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0].file, "81000001/old.log");
        EXPECT_EQ(v[0].verdict, Verdict::NoRecord);
    }
    EXPECT_EQ(UserVersion(QDir(dir.path()).filePath(QLatin1String(ArchiveIndex::kFileName))), 1);
    {
        ArchiveIndex index;
        ASSERT_EQ(index.open(dir.path()), QString());
        const auto records = index.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].serial, "81000001");
        EXPECT_EQ(records[0].file, "81000001/old.log");
        EXPECT_EQ(records[0].clockDrift, 4);
        EXPECT_TRUE(records[0].sha256.isEmpty());
        EXPECT_EQ(index.kind(), ArchiveIndex::Kind::Archive);
        DownloadRecord r = records[0];
        r.file = QStringLiteral("81000001/new.log");
        r.sha256 = QString(64, u'a');
        ASSERT_EQ(index.add(r), QString());
    }
    EXPECT_EQ(UserVersion(QDir(dir.path()).filePath(QLatin1String(ArchiveIndex::kFileName))), 2);
    // Opened again, nothing is upgraded twice and both records are there.
    ArchiveIndex again;
    ASSERT_EQ(again.open(dir.path()), QString());
    const auto records = again.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].sha256.isEmpty());
    EXPECT_EQ(records[1].sha256, QString(64, u'a'));
    EXPECT_EQ(records[1].programVersion, ProgramVersion());
}

// What verify says of an archive after each thing that can happen to it.
TEST(CustodyCli, VerifySaysOfEachFileWhetherItIsTheOneDownloaded)
{
    QTemporaryDir dir;
    const QString docked = dir.filePath("docked");
    const QStringList files = DockTwo(docked);
    ASSERT_EQ(files.size(), 2);
    const QString a = files[0], b = files[1];
    {
        // The dock's hashes are those of the files as they lie on disk.
        ArchiveIndex index;
        ASSERT_EQ(index.open(docked), QString());
        for (const DownloadRecord& r : index.records()) {
            EXPECT_EQ(r.sha256, HashOfBytes(QDir(docked).filePath(r.file))) << r.file.toStdString();
            EXPECT_FALSE(r.deviceClock.isEmpty());
            EXPECT_EQ(r.programVersion, ProgramVersion());
        }
    }
    const QString extra = QStringLiteral("84000001/extra.log");
    struct Case {
        const char* name;
        std::function<void(const QString& archive)> change;
        QStringList args; // after the archive's path; empty: the archive itself
        int status;
        QStringList lines;
    };
    const auto putExtra = [&](const QString& archive) {
        QFile::copy(QDir(archive).filePath(a), QDir(archive).filePath(extra));
    };
    const Case cases[] = {
        {"as docked", [](const QString&) {}, {}, 0, {"ok\t" + a, "ok\t" + b}},
        {"one byte changed",
         [&](const QString& ar) { ChangeOneByte(QDir(ar).filePath(b)); },
         {},
         3,
         {"ok\t" + a, "changed\t" + b}},
        {"a log no record names", putExtra, {}, 3, {"ok\t" + a, "ok\t" + b, "no record\t" + extra}},
        // Adopted, its hash is the file's as found: a change still shows, a match vouches for nothing.
        {"a log adopted",
         [&](const QString& ar) {
             putExtra(ar);
             EXPECT_EQ(LoadFleet(ar).error, QString());
         },
         {},
         3,
         {"ok\t" + a, "ok\t" + b, "no record\t" + extra}},
        {"a recorded file gone",
         [&](const QString& ar) { QFile::remove(QDir(ar).filePath(a)); },
         {},
         3,
         {"missing\t" + a, "ok\t" + b}},
        {"one FILE", [](const QString&) {}, {b}, 0, {"ok\t" + b}},
        {"one changed FILE",
         [&](const QString& ar) { ChangeOneByte(QDir(ar).filePath(b)); },
         {b},
         3,
         {"changed\t" + b}},
        {"an index that is no database",
         [](const QString& ar) {
             test::WriteAll(QDir(ar).filePath(QLatin1String(ArchiveIndex::kFileName)), QByteArray(4096, 'x'));
         },
         {},
         1,
         {}},
    };
    SimBus none;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir copyDir;
        const QString archive = copyDir.filePath("archive");
        CopyFolder(docked, archive);
        c.change(archive);
        QStringList args {"verify"};
        if (c.args.isEmpty())
            args << archive;
        for (const QString& f : c.args)
            args << QDir(archive).filePath(f);
        const test::ProcessOut o = test::RunOnBus(none, MYRK5_BIN, args);
        EXPECT_EQ(o.status, c.status) << o.err.toStdString();
        QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts), expected = c.lines;
        lines.sort();
        expected.sort();
        EXPECT_EQ(lines, expected) << o.out.toStdString();
        if (c.status == 1) {
            EXPECT_TRUE(o.err.startsWith("myrk5: ")) << o.err.toStdString();
        }
    }
}

// `myrk5 download` records its file: in the archive holding it, else in the file's own folder.
TEST(CustodyCli, DownloadRecordsTheHashOfTheFileItWrote)
{
    SimBus bus;
    sim::SimDevice d;
    d.setLog(sim::GenerateLog(90, 5));
    d.setSerial("85000001");
    bus.add(PID_ZL5, "z", {}, std::move(d));
    QTemporaryDir dir;

    const QString loose = dir.filePath("mine/x.log");
    QDir().mkpath(dir.filePath("mine/older"));
    test::WriteAll(dir.filePath("mine/older/y.log"), QByteArray(64, '\x22'));
    test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"download", "--out", loose});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    {
        ArchiveIndex index;
        ASSERT_EQ(index.open(dir.filePath("mine")), QString());
        EXPECT_EQ(index.kind(), ArchiveIndex::Kind::DownloadFolder);
        const auto records = index.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].file, "x.log");
        EXPECT_EQ(records[0].serial, "85000001");
        EXPECT_EQ(records[0].outcome, "ok");
        EXPECT_EQ(records[0].sha256, HashOfBytes(loose));
        EXPECT_TRUE(records[0].clockDrift.has_value()); // the device clock read after the download
        EXPECT_FALSE(records[0].deviceClock.isEmpty());
        // The user's own folders are no dock's: nothing in them is adopted.
        EXPECT_EQ(AdoptUnrecordedLogs(index).adopted, 0);
    }
    o = test::RunOnBus(bus, MYRK5_BIN, {"verify", loose});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(o.out, "ok\tx.log\n");

    // Into a folder of an archive: the archive's index takes it.
    const QString archive = dir.filePath("archive");
    DockTwo(archive);
    const QString inside = QDir(archive).filePath("84000001/by hand.log");
    o = test::RunOnBus(bus, MYRK5_BIN, {"download", "--out", inside});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(QDir(archive).filePath("84000001/archive-index.sqlite")));
    ArchiveIndex index;
    ASSERT_EQ(index.open(archive), QString());
    const auto records = index.latestByFile();
    ASSERT_TRUE(records.contains("84000001/by hand.log"));
    EXPECT_EQ(records["84000001/by hand.log"].sha256, HashOfBytes(inside));
}

// The fleet table checks each log shown, hashes it again only when it changed, and marks
// one that is not what its download wrote.
TEST(CustodyFleet, TheFleetTableMarksAChangedLogAndHashesOnlyWhatChanged)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath("archive");
    const QStringList files = DockTwo(archive);
    ASSERT_EQ(files.size(), 2);
    FleetLoad first = LoadFleet(archive);
    ASSERT_EQ(first.rows.size(), 2u);
    EXPECT_EQ(first.hashed, 2);
    for (const FleetRow& r : first.rows)
        EXPECT_EQ(r.verdict, Verdict::Ok);
    EXPECT_EQ(LoadFleet(archive).hashed, 0) << "unchanged files are not hashed again";

    ChangeOneByte(QDir(archive).filePath(files[1]));
    const FleetLoad after = LoadFleet(archive);
    EXPECT_EQ(after.hashed, 1);
    FleetTableModel model;
    model.setRows(after.rows);
    for (int row = 0; row < model.rowCount(); ++row) {
        const bool changed = model.row(row).file.endsWith(files[1]);
        SCOPED_TRACE(model.row(row).file.toStdString());
        EXPECT_EQ(FleetTableModel::CellText(model.row(row), FleetTableModel::Check), changed ? "changed" : "ok");
        EXPECT_EQ(model.data(model.index(row, FleetTableModel::Serial), FleetTableModel::FailedRole).toBool(), changed);
        if (changed) {
            EXPECT_TRUE(model.data(model.index(row, FleetTableModel::Entries), Qt::ToolTipRole)
                            .toString()
                            .contains("changed since download"));
        }
    }
    // Its figures are refreshed; the hash recorded at the download is not.
    ArchiveIndex index;
    ASSERT_EQ(index.open(archive), QString());
    EXPECT_NE(index.latestByFile()[files[1]].sha256, HashOfBytes(QDir(archive).filePath(files[1])));
}
