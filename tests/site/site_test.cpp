// The site archive on a real MariaDB server: whatever happens on the way (two docks at
// once, the server stopped, a dock killed mid-send, sends repeated, an account without
// rights, tables of an older version), every local record ends on the server exactly
// once with its bytes and hash.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

#include "fleet/archiveindex.h"
#include "fleet/fleettable.h"
#include "site/forwarder.h"
#include "site/sitearchive.h"
#include "tests/common/pdftext.h"
#include "tests/incident/teamlogs.h"
#include "tests/factory/dbserver.h"

namespace myrk5 {
namespace {

using test::MariaDbEnvironment;

// addRecords deals these out in turn and leaves out the log of every third record, so with three
// serials the records without a log are all those of 34567890. The expected fleet row counts
// follow the length of this list.
const QStringList kSerials = {QStringLiteral("12345678"), QStringLiteral("23456789"), QStringLiteral("34567890")};

// Gives each test a server without site tables or script accounts and a temporary folder for local
// archives. The usual path is addRecords to fill a station's archive, a SiteLink in this program
// or a dock process to send it, and expectServerHoldsOnce to compare the two sides.
class SiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        // The tests share one server, so what an earlier one left is dropped first. site_files
        // goes before site_downloads because its foreign key refers to that table. IF EXISTS
        // covers tests that made no tables or accounts.
        for (const char* sql : {"DROP TABLE IF EXISTS site_files", "DROP TABLE IF EXISTS site_downloads",
                                "DROP TABLE IF EXISTS site_schema", "DROP USER IF EXISTS 'myrk5dock'@'%'",
                                "DROP USER IF EXISTS 'myrk5review'@'%'"})
            MariaDbEnvironment::exec(QLatin1String(sql));
    }

    SiteSettings settings(const QString& station, const QString& user = {}, const QString& password = {}) const
    {
        const test::DbLogin& l = MariaDbEnvironment::login();
        SiteSettings s;
        s.host = l.host;
        s.port = l.port.toInt();
        s.database = l.name;
        // Without a user, the server's own login is used and the password argument is ignored. An
        // empty station is enough for callers that open the archive without sending.
        s.user = user.isEmpty() ? l.user : user;
        s.password = user.isEmpty() ? l.password : password;
        s.hasPassword = true;
        s.station = station;
        return s;
    }

    QString iniFor(const SiteSettings& s)
    {
        // Station and user make the name, so a second call for the same pair writes over the first
        // file.
        const QString path = root_.filePath(QStringLiteral("site-%1-%2.ini").arg(s.station, s.user));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        // The four texts go into one arg call, which fills its places in a single pass; a percent
        // sign in a password is therefore not taken for another place. The missing password test
        // removes the Password line by its exact text, so keep its form.
        f.write(QStringLiteral("[Site]\nHost=%1\nPort=%2\nDatabase=%3\nUser=%4\nPassword=%5\nStation=%6\n")
                    .arg(s.host)
                    .arg(s.port)
                    .arg(s.database, s.user, s.password, s.station)
                    .toUtf8());
        return path;
    }

    // A station's local archive with n more records; every third without a log file, the
    // others with a file of random bytes and its figures.
    QString addRecords(const QString& station, int n, int fileBytes = 4096)
    {
        const QString dir = root_.filePath(station);
        EXPECT_EQ(MakeFolder(dir), QString());
        ArchiveIndex index;
        EXPECT_EQ(index.open(dir), QString());
        const QDateTime base = QDateTime(QDate(2026, 5, 1), QTime(8, 0), Qt::UTC);
        // Numbering goes on from the records already there, so a second call on a station adds new
        // times and new file names. After 20 records the next one is k = 20.
        const qint64 had = index.countAfter(0).value_or(0);
        for (int i = 0; i < n; ++i) {
            const int k = int(had) + i;
            DownloadRecord r;
            r.serial = kSerials[k % kSerials.size()];
            r.deviceKey = r.serial;
            r.model = QStringLiteral("ZELTA 5");
            // Each record gets its own minute from a fixed start. Records without a log have no
            // hash to tell them apart, so their times have to differ.
            r.started = base.addSecs(k * 60);
            r.ended = r.started.addMSecs(1500 + k);
            r.entries = 100 + k;
            r.blocks = 4;
            r.outcome = QStringLiteral("ok");
            // The drift runs from -3 to 3 seconds and the device clock is written to match: for k
            // = 0 it is -3 and the clock reads 07:59:57 against a start of 08:00:00.
            r.clockDrift = k % 7 - 3;
            r.deviceClock = r.started.addSecs(k % 7 - 3).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
            r.seconds = 1.5;
            std::optional<FileFigures> figures;
            if (k % 3 != 2) {
                r.file = QStringLiteral("%1/%2-%3.log").arg(r.serial, station).arg(k);
                EXPECT_EQ(MakeFolder(QDir(dir).filePath(r.serial)), QString());
                QByteArray bytes(fileBytes, '\0');
                // Filled in words of four bytes, so fileBytes should be a multiple of 4; the tail
                // would stay zero otherwise. Random content gives each log a hash of its own.
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), fileBytes / 4);
                QFile f(QDir(dir).filePath(r.file));
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(bytes);
                // Closed before the record is added, so the whole file is on disk when a forwarder
                // learns of it.
                f.close();
                r.sha256 = BytesSha256(bytes); // as the download records it
                FileFigures ff;
                ff.file = r.file;
                ff.size = fileBytes;
                ff.entries = r.entries;
                ff.lastTime = 1000 + k;
                ff.alarmsSince = k % 5;
                ff.batteryLast = 390 - k % 10;
                figures = ff;
            }
            EXPECT_EQ(index.add(r, figures), QString());
        }
        return dir;
    }

    // Every local record of the station is on the server once, with its file's bytes and
    // hash; the server holds nothing else of the station.
    void expectServerHoldsOnce(const QString& station, const QString& dir)
    {
        // A fatal assertion in here ends this helper but not the calling test. The comparison
        // reads the local files as they are now, so a test that alters a log on purpose needs its
        // own query.
        ArchiveIndex index;
        ASSERT_EQ(index.open(dir), QString());
        const std::vector<DownloadRecord> local = index.records();
        QSqlQuery q(MariaDbEnvironment::admin());
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM site_downloads WHERE station = ?")));
        q.addBindValue(station);
        ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        // The total and the check of each record belong together: if every local id is there once
        // and the number is the same, nothing else is stored for the station.
        EXPECT_EQ(q.value(0).toLongLong(), qint64(local.size())) << station.toStdString();
        // Aggregates without GROUP BY give one row even when nothing matches, so a missing record
        // shows as a count of 0 and not as a failed next(). COUNT(f.download_id) skips the nulls
        // of the left join and is 0 when no bytes are stored.
        q.prepare(QStringLiteral("SELECT COUNT(*), MIN(d.serial), MIN(d.sha256), MIN(d.file), COUNT(f.download_id), "
                                 "MIN(f.bytes), MIN(d.device_clock), MIN(d.program_version) FROM site_downloads d "
                                 "LEFT JOIN site_files f ON f.download_id = d.id "
                                 "WHERE d.station = ? AND d.local_id = ?"));
        for (const DownloadRecord& r : local) {
            // The prepared query is used again for each record; after an exec, bind values are
            // counted from the first place again.
            q.addBindValue(station);
            q.addBindValue(r.id);
            ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
            SCOPED_TRACE(QStringLiteral("%1 record %2").arg(station).arg(r.id).toStdString());
            ASSERT_EQ(q.value(0).toInt(), 1);
            EXPECT_EQ(q.value(1).toString(), r.serial);
            EXPECT_EQ(q.value(3).toString(), r.file);
            EXPECT_EQ(q.value(6).toString(), r.deviceClock);
            EXPECT_EQ(q.value(7).toString(), r.programVersion);
            // A record without a log must have no row in site_files and no hash, and there is no
            // local file to compare.
            if (!r.hasLog()) {
                EXPECT_EQ(q.value(4).toInt(), 0);
                EXPECT_EQ(q.value(2).toString(), QString());
                continue;
            }
            QFile f(QDir(dir).filePath(r.file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(q.value(4).toInt(), 1);
            // Compared inside EXPECT_TRUE so that a failure does not print thousands of binary
            // bytes.
            EXPECT_TRUE(q.value(5).toByteArray() == bytes);
            EXPECT_EQ(q.value(2).toString(), FileSha256(f.fileName()));
            EXPECT_EQ(q.value(2).toString(), BytesSha256(bytes));
        }
    }

    // Runs `myrk5 dock --once --site` on the station's archive, with no device to find.
    QProcess* startDock(const QString& dir, const QString& ini)
    {
        // The caller owns the process and hands it to finish, which deletes it.
        auto* p = new QProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // An empty folder in place of the device directory keeps the dock from finding simulated
        // devices that run on the same machine.
        env.insert(QStringLiteral("MYRK5_VHID_DIR"), root_.filePath(QStringLiteral("no-bus")));
        QDir().mkpath(root_.filePath(QStringLiteral("no-bus")));
        p->setProcessEnvironment(env);
        // Merging the channels lets finish return progress and errors as one text.
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(MYRK5_BIN),
                 {QStringLiteral("dock"), QStringLiteral("--once"), QStringLiteral("--archive"), dir,
                  QStringLiteral("--site"), ini});
        return p;
    }

    static QString finish(QProcess* p)
    {
        // The state is asked first because waitForFinished returns false for a process that has
        // already ended. EXPECT is used since a fatal assertion cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
        const QString out = QString::fromUtf8(p->readAll());
        delete p;
        return out;
    }

    // Forwards the station's waiting records in this program, as the Dock window does.
    static bool forwardAll(SiteLink& link)
    {
        // Two flags, because a flush can end with records left over: done stops the wait at once
        // and allSent then makes the result false, without using up the 60 seconds.
        bool allSent = false, done = false;
        // Connected before flush() is called, so a signal sent during that call is not missed.
        QObject::connect(&link, &SiteLink::flushed, [&](bool all) {
            allSent = all;
            done = true;
        });
        link.flush();
        return QTest::qWaitFor([&] { return done; }, 60000) && allSent;
    }

    // The accounts of scripts/site-accounts.sql: myrk5dock (d0ckSecret), myrk5review (r3viewSecret).
    static void makeAccounts()
    {
        QFile script(QStringLiteral(MYRK5_SOURCE_DIR "/scripts/site-accounts.sql"));
        ASSERT_TRUE(script.open(QIODevice::ReadOnly));
        QString sql = QString::fromUtf8(script.readAll());
        // The script's database name and placeholder passwords are replaced by those of the test
        // server. The accounts are for tables that exist already, so the tests open the archive
        // with the owner's login first.
        sql.replace(QStringLiteral("myrk5site"), MariaDbEnvironment::login().name);
        sql.replace(QStringLiteral("CHANGE-ME-dock"), QStringLiteral("d0ckSecret"));
        sql.replace(QStringLiteral("CHANGE-ME-review"), QStringLiteral("r3viewSecret"));
        // Comments first: they hold ';' of their own.
        sql = sql.split(u'\n').filter(QRegularExpression(QStringLiteral("^(?!\\s*--)"))).join(u'\n');
        // Splitting at each semicolon works as long as no statement in the script holds one inside
        // a quoted text.
        for (const QString& statement : sql.split(u';'))
            if (!statement.trimmed().isEmpty())
                MariaDbEnvironment::exec(statement);
    }

    // Holds a folder for each station's archive, the settings files and the empty device folder.
    QTemporaryDir root_;
};

TEST_F(SiteTest, ForwardsEveryLocalRecordOnceAndCountsWhatWaits)
{
    const QString dir = addRecords(QStringLiteral("alpha"), 20);
    SiteLink link(settings(QStringLiteral("alpha")), dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(link));
    EXPECT_EQ(link.waiting(), 0);
    expectServerHoldsOnce(QStringLiteral("alpha"), dir);
    // Records made while the link runs follow; those sent are not sent again.
    addRecords(QStringLiteral("alpha"), 7);
    // Tells the running link that its archive has grown.
    link.recorded();
    ASSERT_TRUE(forwardAll(link));
    EXPECT_EQ(link.waiting(), 0);
    // The server must now hold 27 records: a second sending of the first 20 would raise the count,
    // and a missed new one would lower it.
    expectServerHoldsOnce(QStringLiteral("alpha"), dir);
}

// A log changed after its download is not sent as the device's: its record goes with the
// hash it was made with, and without the bytes.
TEST_F(SiteTest, AFileChangedAfterItsDownloadIsNotSentAsTheDevices)
{
    // With two records, k is 0 and 1, and both have a log.
    const QString dir = addRecords(QStringLiteral("delta"), 2);
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir), QString());
    const DownloadRecord first = index.records().front();
    ASSERT_TRUE(first.hasLog());
    QFile f(QDir(dir).filePath(first.file));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // One flipped bit leaves the size as it was, so the hash alone can show the change.
    bytes[0] = char(bytes[0] ^ 1);
    ASSERT_TRUE(f.seek(0) && f.write(bytes) == bytes.size());
    f.close();

    SiteLink link(settings(QStringLiteral("delta")), dir, nullptr, 100);
    // The changed log must not hold up the queue: the flush still ends with everything sent.
    ASSERT_TRUE(forwardAll(link));
    QSqlQuery q(MariaDbEnvironment::admin());
    // The join counts the rows of bytes and is 0 here, while the record itself has to be present
    // with a note that says why.
    ASSERT_TRUE(q.prepare(QStringLiteral("SELECT d.sha256, d.note, COUNT(f.download_id) FROM site_downloads d "
                                         "LEFT JOIN site_files f ON f.download_id = d.id "
                                         "WHERE d.station = ? AND d.local_id = ? GROUP BY d.id")));
    q.addBindValue(QStringLiteral("delta"));
    q.addBindValue(first.id);
    ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
    EXPECT_EQ(q.value(0).toString(), first.sha256);
    EXPECT_TRUE(q.value(1).toString().contains(QStringLiteral("its bytes were not sent")))
        << q.value(1).toString().toStdString();
    EXPECT_EQ(q.value(2).toInt(), 0);
}

TEST_F(SiteTest, TwoDocksAtOnceOnAFreshServer)
{
    // Both start on a server without tables: one makes them, the other waits for it. A third
    // process of station a sends the same records as the first at the same time.
    const QString a = addRecords(QStringLiteral("a"), 40), b = addRecords(QStringLiteral("b"), 40);
    // All three are started before any is waited for, so that making the tables and sending the
    // records can overlap.
    QProcess* pa = startDock(a, iniFor(settings(QStringLiteral("a"))));
    QProcess* pb = startDock(b, iniFor(settings(QStringLiteral("b"))));
    QProcess* pa2 = startDock(a, iniFor(settings(QStringLiteral("a"))));
    const QString outB = finish(pb);
    // Station b has one process, so its counts are certain: 40 at the start and 0 at the end.
    // Those of station a depend on how its two processes share the records, so their output is
    // just searched for messages about the site archive.
    EXPECT_TRUE(outB.contains(QStringLiteral("waiting to send: 40\n"))) << outB.toStdString();
    EXPECT_TRUE(outB.contains(QStringLiteral("waiting to send: 0\n"))) << outB.toStdString();
    for (QProcess* p : {pa, pa2}) {
        const QString out = finish(p);
        EXPECT_FALSE(out.contains(QStringLiteral("site archive"))) << out.toStdString();
    }
    expectServerHoldsOnce(QStringLiteral("a"), a);
    expectServerHoldsOnce(QStringLiteral("b"), b);
    // The archive lives inside the lambda, so its connection is closed once the rows are loaded.
    const FleetLoad fleet = [&] {
        SiteArchive site;
        EXPECT_EQ(site.open(settings({})), QString());
        return site.fleet();
    }();
    // Both stations have records of the same three serials, and the fleet has one row for each
    // device, not one for each station and device.
    ASSERT_EQ(fleet.rows.size(), std::size_t(kSerials.size())) << fleet.error.toStdString();
    int downloads = 0;
    for (const FleetRow& r : fleet.rows)
        downloads += r.downloads;
    // 40 records of each station. Records that pa2 stored a second time would push the sum above
    // 80.
    EXPECT_EQ(downloads, 80);
}

TEST_F(SiteTest, ServerStoppedAndRestartedWhileDocking)
{
    const QString dir = addRecords(QStringLiteral("gamma"), 10);
    SiteLink link(settings(QStringLiteral("gamma")), dir, nullptr, 100);
    QStringList notices;
    QObject::connect(&link, &SiteLink::notice, [&](const QString& t) { notices << t; });
    // Everything is sent before the server stops, so the waiting counts below start from 0.
    ASSERT_TRUE(forwardAll(link));
    if (!MariaDbEnvironment::stopServer())
        GTEST_SKIP() << "the server is not this program's own";
    addRecords(QStringLiteral("gamma"), 6);
    link.recorded();
    // The server is down at this point, so the number waiting has to come from what the link knows
    // locally.
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.waiting() == 6; }, 10000)) << link.waiting();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return notices.join(u'\n').contains(QStringLiteral("cannot be reached")); }, 10000))
        << notices.join(u'\n').toStdString();
    addRecords(QStringLiteral("gamma"), 4);
    link.recorded();
    // The 6 from before and 4 more; the failed attempt neither lost records nor counted them
    // twice.
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.waiting() == 10; }, 10000)) << link.waiting();
    ASSERT_TRUE(MariaDbEnvironment::restartServer());
    // The retry comes by itself, after its pause.
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.waiting() == 0; }, 30000)) << link.waiting();
    // Error texts of a failed connection are shown to the user, so each notice is searched for the
    // password.
    for (const QString& n : notices)
        EXPECT_FALSE(n.contains(MariaDbEnvironment::login().password)) << n.toStdString();
    expectServerHoldsOnce(QStringLiteral("gamma"), dir);
}

TEST_F(SiteTest, DockKilledMidSendLosesAndDoublesNothing)
{
    // 267 of the 400 records have a 64 KiB log, about 17 MB in all, so that sending lasts long
    // enough for a kill to fall in the middle.
    const QString dir = addRecords(QStringLiteral("delta"), 400, 65536);
    const QString ini = iniFor(settings(QStringLiteral("delta")));
    // Each run is killed a moment after it starts, until the records are all there.
    SiteArchive site;
    ASSERT_EQ(site.open(settings(QStringLiteral("delta"))), QString());
    int midway = 0;
    // Local ids start at 1, so a mark of 400 means that the last record has arrived. The limit of
    // 20 runs ends the loop if the docks make no progress.
    for (int run = 0; run < 20 && site.sentUpTo(QStringLiteral("delta")).value_or(0) < 400; ++run) {
        QProcess* p = startDock(dir, ini);
        ASSERT_TRUE(p->waitForStarted());
        // Long enough for a dock to start and begin sending. A run that has ended by itself within
        // that time is not counted as a kill.
        QTest::qWait(120);
        if (p->state() == QProcess::Running) {
            p->kill();
            const qint64 sent = site.sentUpTo(QStringLiteral("delta")).value_or(0);
            // Counts the kills that left some but not all records on the server.
            midway += sent > 0 && sent < 400;
        }
        finish(p);
    }
    // If each kill came before the first record or after the last, the test would show nothing
    // about a broken send, so that outcome fails.
    EXPECT_GT(midway, 0) << "no kill came while records were being sent";
    // One run is left to finish and sends what the killed ones did not.
    finish(startDock(dir, ini));
    expectServerHoldsOnce(QStringLiteral("delta"), dir);
}

TEST_F(SiteTest, ARecordSentTwiceIsStoredOnce)
{
    const QString dir = addRecords(QStringLiteral("eps"), 3);
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir), QString());
    SiteArchive site;
    ASSERT_EQ(site.open(settings(QStringLiteral("eps"))), QString());
    for (const DownloadRecord& r : index.records()) {
        // Bytes and hash stay unset for the third record, which has no log, so the repeat is tried
        // for both kinds of record.
        SiteRecord s {QStringLiteral("eps"), r, index.figuresOf(r.file), {}, {}};
        if (r.hasLog()) {
            QFile f(QDir(dir).filePath(r.file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            s.bytes = f.readAll();
            s.sha256 = BytesSha256(*s.bytes);
        }
        EXPECT_EQ(site.send(s), SiteArchive::Sent::Stored);
        // A repeat is reported as Duplicate and not as an error, which lets a forwarder count the
        // record as sent and go on.
        EXPECT_EQ(site.send(s), SiteArchive::Sent::Duplicate);
    }
    // A forwarder that starts over from the first record finds them there.
    SiteLink link(settings(QStringLiteral("eps")), dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(link));
    expectServerHoldsOnce(QStringLiteral("eps"), dir);
}

TEST_F(SiteTest, AccountsOfTheScriptHaveTheirRightsAndNoMore)
{
    {
        SiteArchive owner; // makes the tables, as the script's comment says
        ASSERT_EQ(owner.open(settings({})), QString());
    }
    // Comes after the tables are made and the owner's connection is closed.
    makeAccounts();
    const QString dir = addRecords(QStringLiteral("zeta"), 9);

    // The reviewing account reads the fleet but may not add a record.
    const SiteSettings review =
        settings(QStringLiteral("zeta"), QStringLiteral("myrk5review"), QStringLiteral("r3viewSecret"));
    {
        SiteArchive site;
        // Opening succeeds without the right to change tables because they are already at the
        // current version.
        ASSERT_EQ(site.open(review), QString());
        EXPECT_EQ(site.fleet().error, QString());
    }
    SiteLink refused(review, dir, nullptr, 100);
    QStringList notices;
    QObject::connect(&refused, &SiteLink::notice, [&](const QString& t) { notices << t; });
    EXPECT_FALSE(forwardAll(refused));
    // The refused records stay in the queue, so the docking account below can send the same nine
    // from the same folder.
    EXPECT_EQ(refused.waiting(), 9);
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_EQ(notices.last(),
              QStringLiteral("the account myrk5review may not add records to the site archive (INSERT denied)"));
    EXPECT_FALSE(notices.join(u' ').contains(QStringLiteral("r3viewSecret")));

    // The docking account sends, and may not read the fleet.
    const SiteSettings dock =
        settings(QStringLiteral("zeta"), QStringLiteral("myrk5dock"), QStringLiteral("d0ckSecret"));
    SiteLink link(dock, dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(link));
    expectServerHoldsOnce(QStringLiteral("zeta"), dir);
    SiteArchive site;
    // Opening the archive works for the docking account; it is reading the fleet that is refused.
    ASSERT_EQ(site.open(dock), QString());
    const FleetLoad fleet = site.fleet();
    EXPECT_EQ(fleet.error, QStringLiteral("the account myrk5dock may not read the site archive (SELECT denied)"));
    QSqlQuery q(MariaDbEnvironment::admin());
    EXPECT_TRUE(q.exec(QStringLiteral("SHOW GRANTS FOR 'myrk5dock'@'%'")));
    while (q.next()) {
        // Without UPDATE and DELETE, a docking account cannot change or remove records that have
        // been stored.
        EXPECT_FALSE(q.value(0).toString().contains(QStringLiteral("UPDATE"))) << q.value(0).toString().toStdString();
        EXPECT_FALSE(q.value(0).toString().contains(QStringLiteral("DELETE"))) << q.value(0).toString().toStdString();
    }
}

TEST_F(SiteTest, TablesOfTheFirstVersionAreUpgradedAndKeepTheirRecords)
{
    // As the first version of the program left them: no figures, no fleet key.
    for (const char* sql :
         {"CREATE TABLE site_schema (version INT NOT NULL PRIMARY KEY) ENGINE=InnoDB",
          "CREATE TABLE site_downloads (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
          " station VARCHAR(64) NOT NULL, local_id BIGINT NOT NULL, started DATETIME(3) NOT NULL,"
          " ended DATETIME(3) NOT NULL, serial VARCHAR(64) NOT NULL, device_key VARCHAR(255) NOT NULL,"
          " model VARCHAR(64) NOT NULL, build VARCHAR(64) NOT NULL, radio VARCHAR(64) NOT NULL,"
          " device_path VARCHAR(255) NOT NULL, entries BIGINT NOT NULL, blocks INT NOT NULL, given_up INT NOT NULL,"
          " outcome VARCHAR(64) NOT NULL, partial TINYINT NOT NULL, file VARCHAR(512) NOT NULL,"
          " clock_drift_s BIGINT NULL, clock_set TINYINT NULL, seconds DOUBLE NOT NULL, note TEXT NOT NULL,"
          " sha256 CHAR(64) NOT NULL, UNIQUE KEY site_download_once (station, serial, ended, sha256),"
          " KEY site_by_station (station, local_id)) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
          "CREATE TABLE site_files (download_id BIGINT NOT NULL PRIMARY KEY, bytes LONGBLOB NOT NULL,"
          " FOREIGN KEY (download_id) REFERENCES site_downloads (id)) ENGINE=InnoDB",
          "INSERT INTO site_schema VALUES (1)",
          "INSERT INTO site_downloads (station, local_id, started, ended, serial, device_key, model, build, radio,"
          " device_path, entries, blocks, given_up, outcome, partial, file, seconds, note, sha256) VALUES"
          " ('old', 1, '2025-01-01 10:00:00', '2025-01-01 10:00:02', '99999999', '99999999', 'ORVEX 5', '', '',"
          " '', 5, 1, 0, 'ok', 0, '', 2, '', '')"})
        MariaDbEnvironment::exec(QLatin1String(sql));
    // The old table holds one record of another station and a fourth serial, so it can be told
    // from the twelve added now.
    const QString dir = addRecords(QStringLiteral("eta"), 12);
    SiteLink link(settings(QStringLiteral("eta")), dir, nullptr, 100);
    // The link itself opens the archive, so the upgrade happens on the way to the first send and
    // not in a separate step.
    ASSERT_TRUE(forwardAll(link));
    expectServerHoldsOnce(QStringLiteral("eta"), dir);
    SiteArchive site;
    ASSERT_EQ(site.open(settings({})), QString());
    EXPECT_EQ(site.schemaVersion(), SiteArchive::kSchemaVersion);
    QSqlQuery q(MariaDbEnvironment::admin());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM site_schema")) && q.next());
    // Each version adds its own row and the older rows stay, so the number of rows equals the
    // current version.
    EXPECT_EQ(q.value(0).toInt(), SiteArchive::kSchemaVersion);
    const FleetLoad fleet = site.fleet();
    // The three serials and 99999999. The old record was written without the columns added later,
    // and must still form a fleet row after the upgrade.
    ASSERT_EQ(fleet.rows.size(), std::size_t(kSerials.size() + 1)) << fleet.error.toStdString();
    const auto old = std::find_if(fleet.rows.begin(), fleet.rows.end(),
                                  [](const FleetRow& r) { return r.serial == QStringLiteral("99999999"); });
    ASSERT_NE(old, fleet.rows.end());
    EXPECT_EQ(old->station, QStringLiteral("old"));
    EXPECT_EQ(old->downloads, 1);
}

// A program ended after an upgrade changed the tables but before it wrote the version row:
// the next one applies that upgrade again without harm.
TEST_F(SiteTest, AnUpgradeEndedBeforeItsVersionRowIsAppliedAgain)
{
    {
        SiteArchive site;
        ASSERT_EQ(site.open(settings({})), QString());
    }
    // The tables keep the newest layout and only its row goes, which is the state a program leaves
    // when it ends between the two steps. The next open finds the older version and repeats an
    // upgrade whose changes are already there.
    MariaDbEnvironment::exec(
        QStringLiteral("DELETE FROM site_schema WHERE version = %1").arg(SiteArchive::kSchemaVersion));
    SiteArchive site;
    ASSERT_EQ(site.open(settings({})), QString());
    EXPECT_EQ(site.schemaVersion(), SiteArchive::kSchemaVersion);
    QSqlQuery q(MariaDbEnvironment::admin());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM site_schema")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), SiteArchive::kSchemaVersion);
}

TEST_F(SiteTest, FleetCommandAsksForAMissingPasswordAndNeverShowsOne)
{
    const QString dir = addRecords(QStringLiteral("theta"), 6);
    SiteSettings s = settings(QStringLiteral("theta"));
    const QString password = s.password;
    s.password = QStringLiteral("left-out");
    QString ini = iniFor(s);
    {
        // The file without its Password line: the program reads it from stdin.
        QFile f(ini);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(f.readAll()).remove(QStringLiteral("Password=left-out\n"));
        f.close();
        // Truncated because the new text is shorter; the end of the old one would remain
        // otherwise.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }
    const auto run = [&](const QStringList& args, const QString& input) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYRK5_VHID_DIR"), root_.filePath(QStringLiteral("no-bus")));
        QDir().mkpath(root_.filePath(QStringLiteral("no-bus")));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(MYRK5_BIN), args);
        p.write(input.toUtf8());
        // Ends the input after the given text, so a program that asks once more gets the end of
        // the file and does not wait forever.
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
        // Unlike startDock, the two channels stay apart: tables are expected on standard output,
        // and progress and errors on standard error.
        return std::tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                          QString::fromUtf8(p.readAllStandardError()));
    };
    const auto [sent, sentOut, sentErr] = run({QStringLiteral("dock"), QStringLiteral("--once"),
                                               QStringLiteral("--archive"), dir, QStringLiteral("--site"), ini},
                                              password + u'\n');
    EXPECT_TRUE(sentErr.contains(QStringLiteral("waiting to send: 0"))) << sentErr.toStdString();
    expectServerHoldsOnce(QStringLiteral("theta"), dir);

    const auto [status, out, err] = run({QStringLiteral("fleet"), QStringLiteral("--site"), ini}, password + u'\n');
    EXPECT_EQ(status, 0) << err.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    // The header and one row for each serial. The third device has rows although none of its
    // records has a log.
    ASSERT_EQ(lines.size(), 1 + kSerials.size()) << out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Station\tSerial\tModel\tLast Download")));
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("theta\t12345678\tZELTA 5\t"))) << lines[1].toStdString();

    const auto [csvStatus, csv, csvErr] =
        run({QStringLiteral("fleet"), QStringLiteral("--site"), ini, QStringLiteral("--csv")}, password + u'\n');
    EXPECT_EQ(csvStatus, 0) << csvErr.toStdString();
    EXPECT_TRUE(csv.startsWith(QStringLiteral("station,serial,model,"))) << csv.toStdString();

    const QString wrong = QStringLiteral("Wr0ngSecret");
    const auto [refused, none, why] = run({QStringLiteral("fleet"), QStringLiteral("--site"), ini}, wrong + u'\n');
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(why.contains(QStringLiteral("the account myrk5 may not log in to the site archive")))
        << why.toStdString();
    // The refused password must show up on neither channel.
    EXPECT_FALSE(why.contains(wrong)) << why.toStdString();
    EXPECT_FALSE(none.contains(wrong));

    // A local archive needs no password, so nothing is written to stdin, and its table starts with
    // Serial, without the Station column.
    const auto [local, localOut, localErr] = run({QStringLiteral("fleet"), QStringLiteral("--archive"), dir}, {});
    EXPECT_EQ(local, 0) << localErr.toStdString();
    EXPECT_TRUE(localOut.startsWith(QStringLiteral("Serial\tModel\t"))) << localOut.toStdString();
    EXPECT_EQ(localOut.split(u'\n', Qt::SkipEmptyParts).size(), 1 + kSerials.size());
}

TEST_F(SiteTest, ANewArchiveOfAKnownStationSendsAllItsRecords)
{
    const QString first = addRecords(QStringLiteral("iota"), 10);
    SiteLink before(settings(QStringLiteral("iota")), first, nullptr, 100);
    ASSERT_TRUE(forwardAll(before));
    // The PC's archive made anew: its ids start again from 1, below the server's mark.
    QDir(first).removeRecursively();
    // Numbering starts at 0 again, so times and serials match those of the old archive's first
    // four records, while the random logs and their hashes are new.
    const QString dir = addRecords(QStringLiteral("iota"), 4);
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir), QString());
    QSqlQuery q(MariaDbEnvironment::admin());
    // The bytes go first because the foreign key of site_files refers to the downloads.
    q.prepare(QStringLiteral("DELETE FROM site_files WHERE download_id IN (SELECT id FROM site_downloads WHERE "
                             "station = 'iota' AND local_id <= 4)"));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM site_downloads WHERE station = 'iota' AND local_id <= 4")));
    // Left on the server: the old archive's records 5 to 10; the new one's 1 to 4 must come.
    SiteLink after(settings(QStringLiteral("iota")), dir, nullptr, 100);
    // The highest id left on the server is 10. A link that sent only the records above that mark
    // would pass over ids 1 to 4 and still report that all was sent.
    ASSERT_TRUE(forwardAll(after));
    for (const DownloadRecord& r : index.records()) {
        // Asks for id and hash together, so a record left by the old archive cannot pass for a new
        // one that has a log.
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM site_downloads WHERE station = 'iota' AND local_id = ? AND "
                                 "sha256 = ?"));
        q.addBindValue(r.id);
        q.addBindValue(r.hasLog() ? FileSha256(QDir(dir).filePath(r.file)) : QString(QStringLiteral("")));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << r.id;
    }
}

// What the reviewing account reads back is the log its download wrote, or nothing: bytes
// changed on the server are refused, never written where a reader would take them.
TEST_F(SiteTest, AFetchedLogIsTheDownloadsOrRefused)
{
    // Makes the tables before the accounts are given their rights on them.
    SiteArchive owner;
    ASSERT_EQ(owner.open(settings({})), QString());
    makeAccounts();
    // Records 1 and 2 have logs and record 3 has none; all three are used below.
    const QString dir = addRecords(QStringLiteral("kappa"), 3);
    SiteLink link(settings(QStringLiteral("kappa")), dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(link));
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir), QString());
    const DownloadRecord local = index.records().front();
    ASSERT_TRUE(local.hasLog());
    QFile localFile(QDir(dir).filePath(local.file));
    ASSERT_TRUE(localFile.open(QIODevice::ReadOnly));
    const QByteArray bytes = localFile.readAll();

    SiteArchive site;
    ASSERT_EQ(
        site.open(settings(QStringLiteral("kappa"), QStringLiteral("myrk5review"), QStringLiteral("r3viewSecret"))),
        QString());
    // Found here by station and local id, and below by the id of the server's row. Both ways must
    // give the same record.
    const std::optional<SiteDownload> found = site.download(QStringLiteral("kappa"), local.id);
    ASSERT_TRUE(found) << site.lastError().toStdString();
    EXPECT_EQ(found->record.sha256, local.sha256);
    EXPECT_EQ(found->record.clockDrift, local.clockDrift);
    // The same record by the server's row, as the fleet table keys it.
    const std::optional<SiteDownload> byRow = site.download(found->id);
    ASSERT_TRUE(byRow);
    EXPECT_EQ(byRow->record, found->record);
    QTemporaryDir cache;
    // Writes the log into the given folder once its bytes match the recorded hash. The result
    // carries either a file or an error.
    const FetchedLog good = site.fetchLog(*found, cache.path());
    ASSERT_EQ(good.error, QString());
    QFile fetched(good.file);
    ASSERT_TRUE(fetched.open(QIODevice::ReadOnly));
    EXPECT_TRUE(fetched.readAll() == bytes);
    // A station name from the server is a folder name only when it is a plain one.
    for (const QString& station : {QStringLiteral(".."), QStringLiteral("../../escape")}) {
        // Only the copy in memory gets the odd station name; its row id still leads to the stored
        // bytes, so the fetch succeeds and what is tested is where the file lands.
        SiteDownload odd = *found;
        odd.station = station;
        const FetchedLog kept = site.fetchLog(odd, cache.path());
        ASSERT_EQ(kept.error, QString()) << station.toStdString();
        // The canonical path resolves any ".." in it, and the slash at the end keeps a
        // neighbouring folder whose name merely begins the same from matching.
        EXPECT_TRUE(QFileInfo(kept.file).canonicalFilePath().startsWith(QDir(cache.path()).canonicalPath() + u'/'))
            << kept.file.toStdString();
    }
    // The record without a log says so.
    const std::optional<SiteDownload> none = site.download(QStringLiteral("kappa"), 3);
    ASSERT_TRUE(none);
    EXPECT_TRUE(site.fetchLog(*none, cache.path()).error.contains(QStringLiteral("holds no bytes")));

    QSqlQuery q(MariaDbEnvironment::admin());
    // Adds one byte to the stored log and leaves the hash in site_downloads as it was, so the two
    // no longer agree.
    q.prepare(QStringLiteral("UPDATE site_files SET bytes = CONCAT(bytes, 'x') WHERE download_id = ?"));
    q.addBindValue(found->id);
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    const FetchedLog changed = site.fetchLog(*found, cache.path());
    EXPECT_EQ(changed.file, QString());
    // A refused fetch also removes the earlier copy, so a reader cannot take the old file for the
    // result of this call.
    EXPECT_FALSE(QFileInfo::exists(good.file)) << "the copy fetched before is no answer now";
    EXPECT_TRUE(changed.error.contains(QStringLiteral("are not the ones its download recorded")))
        << changed.error.toStdString();
    EXPECT_TRUE(changed.error.contains(local.sha256));
    // The result names the hash of what the server holds now, beside the recorded one in the error
    // text.
    EXPECT_EQ(changed.changedSha256, BytesSha256(bytes + 'x'));
    EXPECT_FALSE(changed.error.contains(QStringLiteral("r3viewSecret")));
}

// The incident review of two stations' records on the server is the review of the same
// logs in one local archive; stats reads the same rows from the server as from the files.
class SiteReviewTest : public SiteTest {
protected:
    void SetUp() override
    {
        // The base fixture's tables and accounts are cleared first; the links below then build the
        // archive anew.
        SiteTest::SetUp();
        ASSERT_TRUE(all_.isValid());
        ArchiveIndex whole;
        ASSERT_EQ(whole.open(all_.path()), QString());
        const std::vector<test::TeamWearer> team = test::TeamLogs();
        struct Download {
            int wearer;
            const char* station;
            const char* name;
            QByteArray bytes;
            const char* ended;
        };
        // The first wearer has a download before the span under review, one right after it and one
        // a day later at another station. The review has to choose a.log and the statistics
        // later.log, so the two choices cannot be confused.
        const Download downloads[] = {
            {0, "north", "before.log", test::IncidentEntry(1, 120, 12, 0, 0), "2026-03-10 13:00:00"},
            {0, "north", "a.log", team[0].log, "2026-03-10 16:00:00"},
            {0, "south", "later.log", team[0].log + test::IncidentEntry(0, 120, 18, 0, 0), "2026-03-11 09:00:00"},
            {1, "north", "b.log", team[1].log, "2026-03-10 16:05:00"},
            {2, "south", "c.log", team[2].log, "2026-03-10 16:10:00"},
        };
        for (const Download& d : downloads) {
            const test::TeamWearer& w = team[std::size_t(d.wearer)];
            DownloadRecord r;
            r.serial = r.deviceKey = w.serial;
            r.model = QStringLiteral("ZELTA 5");
            r.file = w.serial + u'/' + QLatin1String(d.name);
            // The text has no zone, so it is read as local time and then turned into UTC for the
            // record.
            r.started = r.ended =
                QDateTime::fromString(QLatin1String(d.ended), QStringLiteral("yyyy-MM-dd HH:mm:ss")).toUTC();
            r.clockDrift = w.drift;
            r.outcome = QStringLiteral("ok");
            r.sha256 = BytesSha256(d.bytes);
            const QString station = QLatin1String(d.station);
            const QString dir = root_.filePath(station);
            // The file is written before its record is added, in both archives, with the same
            // hash.
            for (const QString& into : {dir, all_.path()}) {
                ASSERT_TRUE(test::WriteTeamFile(QDir(into).filePath(r.file), d.bytes));
                ArchiveIndex index;
                ASSERT_EQ(index.open(into), QString());
                ASSERT_EQ(index.add(r), QString());
            }
            if (!stations_.contains(station))
                stations_ << station;
        }
        for (const QString& station : stations_) {
            SiteLink link(settings(station), root_.filePath(station), nullptr, 100);
            ASSERT_TRUE(forwardAll(link));
        }
        // The file names station north, yet the commands run with it are expected to show
        // downloads of south as well: the station does not limit what is read.
        ini_ = iniFor(settings(QStringLiteral("north")));
    }

    struct Run {
        int status = -1;
        QString out, err;
    };
    Run myrk5(const QStringList& args) const
    {
        QProcess p;
        p.start(QStringLiteral(MYRK5_BIN), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    Run incident(const QStringList& origin, const QString& pdf, const QString& csv) const
    {
        // All reviews use the same span, 13:30 to 15:00; origin tells where the logs come from and
        // may also name a serial.
        return myrk5(QStringList {QStringLiteral("incident")} + origin +
                     QStringList {QStringLiteral("--from"), QStringLiteral("2026-03-10 13:30:00"),
                                  QStringLiteral("--to"), QStringLiteral("2026-03-10 15:00:00"),
                                  QStringLiteral("--pdf"), pdf, QStringLiteral("--csv"), csv});
    }
    static QByteArray read(const QString& path)
    {
        QFile f(path);
        // An unreadable file gives an empty array, which then fails the comparison with the
        // expected text.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir all_; // every station's downloads in one local archive
    QStringList stations_;
    QString ini_;
};

TEST_F(SiteReviewTest, IncidentFromTheServerIsTheArchivesReviewAndNamesTheStations)
{
    const Run local = incident({QStringLiteral("--archive"), all_.path()}, root_.filePath(QStringLiteral("local.pdf")),
                               root_.filePath(QStringLiteral("local.csv")));
    ASSERT_EQ(local.status, 0) << local.err.toStdString();
    const Run site = incident({QStringLiteral("--site"), ini_}, root_.filePath(QStringLiteral("site.pdf")),
                              root_.filePath(QStringLiteral("site.csv")));
    ASSERT_EQ(site.status, 0) << site.err.toStdString();
    EXPECT_EQ(read(root_.filePath(QStringLiteral("site.csv"))), read(root_.filePath(QStringLiteral("local.csv"))));
    // Comparing with the fixed expected text as well keeps two equal but wrong outputs from
    // passing.
    EXPECT_EQ(read(root_.filePath(QStringLiteral("site.csv"))), test::TeamCsv());

    QString error;
    // The text goes to standard output, and simplified() turns line breaks into single spaces so
    // that phrases broken across lines are still found.
    const QString text =
        test::Poppler(QStringLiteral("pdftotext"),
                      {QStringLiteral("-raw"), root_.filePath(QStringLiteral("site.pdf")), QStringLiteral("-")}, &error)
            .simplified();
    ASSERT_FALSE(text.isEmpty()) << error.toStdString();
    for (const char* expected :
         {"A1000001, downloaded at station north", "B1000002, downloaded at station north",
          "C1000003, downloaded at station south", "File: a.log (the first whole download after the span)",
          "clock 120 s ahead", "clock 30 s behind", "no offset known"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
    // One line for each of the three wearers.
    EXPECT_EQ(text.count(QStringLiteral("Hash: ok, the same as the one the archive recorded")), 3)
        << text.toStdString();
    // The later download of A1000001 holds the same entries and more, but the first whole download
    // after the span is the one to use.
    EXPECT_FALSE(text.contains(QStringLiteral("later.log")));

    // One serial: its lane alone. Bytes changed on the server: told, the lane left empty.
    const Run one = incident({QStringLiteral("--site"), ini_, QStringLiteral("--serial"), QStringLiteral("B1000002")},
                             root_.filePath(QStringLiteral("one.pdf")), root_.filePath(QStringLiteral("one.csv")));
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    // The answer at 14:12 to the message of 14:00 gives 12 * 60 = 720 seconds.
    EXPECT_EQ(read(root_.filePath(QStringLiteral("one.csv"))),
              "message_time,message,serial,answer_time,seconds\n"
              "2026-03-10 14:00:00,Evacuate,B1000002,2026-03-10 14:12:00,720\n");
    QSqlQuery q(MariaDbEnvironment::admin());
    // Reversing keeps the length, so the hash has to reveal the change. The pattern matches c.log
    // and none of the other four file names.
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE site_files f JOIN site_downloads d ON d.id = f.download_id "
                                      "SET f.bytes = REVERSE(f.bytes) WHERE d.file LIKE '%c.log'")))
        << q.lastError().text().toStdString();
    const Run changed = incident({QStringLiteral("--site"), ini_}, root_.filePath(QStringLiteral("changed.pdf")),
                                 root_.filePath(QStringLiteral("changed.csv")));
    // The command reports failure but still writes both files with the lanes it could read.
    EXPECT_EQ(changed.status, 1);
    EXPECT_TRUE(changed.err.contains(QStringLiteral("the site archive's bytes of the log of C1000003 downloaded at "
                                                    "station south")))
        << changed.err.toStdString();
    const QByteArray csv = read(root_.filePath(QStringLiteral("changed.csv")));
    // A serial followed directly by a year would be an answer time taken from the refused log.
    EXPECT_FALSE(csv.contains("C1000003,2026")) << csv.toStdString();
    const QString changedText =
        test::Poppler(QStringLiteral("pdftotext"),
                      {QStringLiteral("-raw"), root_.filePath(QStringLiteral("changed.pdf")), QStringLiteral("-")})
            .simplified();
    EXPECT_TRUE(
        changedText.contains(QStringLiteral("Could not be read: the site archive's bytes of the log of C1000003")))
        << changedText.toStdString();
    // The two logs that were not changed are still confirmed.
    EXPECT_EQ(changedText.count(QStringLiteral("Hash: ok")), 2) << changedText.toStdString();
}

TEST_F(SiteReviewTest, StatsOfEachDevicesLatestWholeLogOnTheServer)
{
    // What the files give, each device's latest whole download.
    const QStringList latest = {QStringLiteral("A1000001/later.log"), QStringLiteral("B1000002/b.log"),
                                QStringLiteral("C1000003/c.log")};
    // Runs parallel to latest. The newest log of A1000001 came in at south, although its two
    // earlier ones came from north.
    const QStringList where = {QStringLiteral("south"), QStringLiteral("north"), QStringLiteral("south")};
    QStringList files;
    for (const QString& f : latest)
        files << QDir(all_.path()).filePath(f);
    const Run local =
        myrk5(QStringList {QStringLiteral("stats"), QStringLiteral("--format"), QStringLiteral("csv")} + files);
    ASSERT_EQ(local.status, 0) << local.err.toStdString();
    QStringList expected = local.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(expected.size(), 4);
    // Row 0 is the header, so file i is in row i + 1. The local run names a log by its path and
    // the server run by station and file; once that is replaced, the rest of each row must be
    // equal.
    for (int i = 0; i < 3; ++i)
        expected[i + 1].replace(files[i], where[i] + u':' + latest[i]);

    const Run site = myrk5(
        {QStringLiteral("stats"), QStringLiteral("--site"), ini_, QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(site.status, 0) << site.err.toStdString();
    EXPECT_EQ(site.out.split(u'\n', Qt::SkipEmptyParts), expected);
    EXPECT_TRUE(expected[1].startsWith(QStringLiteral("south:A1000001/later.log,")));

    const Run one = myrk5({QStringLiteral("stats"), QStringLiteral("--site"), ini_, QStringLiteral("--serial"),
                           QStringLiteral("C1000003"), QStringLiteral("--format"), QStringLiteral("csv")});
    ASSERT_EQ(one.status, 0) << one.err.toStdString();
    // The header and the row of C1000003, the third device.
    EXPECT_EQ(one.out.split(u'\n', Qt::SkipEmptyParts), (QStringList {expected[0], expected[3]}));
    const Run unknown = myrk5(
        {QStringLiteral("stats"), QStringLiteral("--site"), ini_, QStringLiteral("--serial"), QStringLiteral("Z9")});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("the site archive has no whole log of Z9")))
        << unknown.err.toStdString();
}

// The fleet table of the site archive starts with its station, and sorts by it.
TEST_F(SiteReviewTest, FleetTableShowsAndSortsByStation)
{
    SiteArchive site;
    ASSERT_EQ(site.open(settings({})), QString());
    FleetLoad load = site.fleet();
    ASSERT_EQ(load.error, QString());
    FleetTableModel model;
    // The rows move into the model, so the last loop reads them from there and not from load.
    model.setRows(std::move(load.rows));
    EXPECT_EQ(model.columnCount(), int(FleetTableModel::ColumnCount));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Serial"));
    // Showing the station puts one column in front and moves the others along by one: Serial goes
    // from 0 to 1, and Check stays last.
    model.setStationShown(true);
    ASSERT_EQ(model.columnCount(), FleetTableModel::ColumnCount + 1);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Station"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Serial"));
    EXPECT_EQ(model.headerData(model.columnCount() - 1, Qt::Horizontal).toString(), QStringLiteral("Check"));
    QSortFilterProxyModel sorted;
    sorted.setSourceModel(&model);
    // Sorting uses the model's own sort values and not the displayed text.
    sorted.setSortRole(FleetTableModel::SortRole);
    sorted.sort(0, Qt::DescendingOrder);
    QStringList shown;
    for (int r = 0; r < sorted.rowCount(); ++r)
        shown << sorted.index(r, 0).data().toString() + u' ' + sorted.index(r, 1).data().toString();
    // A1000001's latest download was at south; each row's log is a row on the server.
    EXPECT_EQ(shown,
              (QStringList {QStringLiteral("south A1000001"), QStringLiteral("south C1000003"),
                            QStringLiteral("north B1000002")}));
    for (const FleetRow& row : model.rows()) {
        // siteId is the id of the server's row, the same key that the fetch test uses for a
        // download.
        const std::optional<SiteDownload> d = site.download(row.siteId);
        ASSERT_TRUE(d) << row.serial.toStdString();
        EXPECT_EQ(d->record.serial, row.serial);
    }
}

} // namespace
} // namespace myrk5
