// The site archive on a real MariaDB server: whatever happens on the way (two docks at
// once, the server stopped, a dock killed mid-send, sends repeated, an account without
// rights, tables of an older version), every local record ends on the server exactly
// once with its bytes and hash.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <tuple>

#include "fleet/archiveindex.h"
#include "site/forwarder.h"
#include "site/sitearchive.h"
#include "tests/factory/dbserver.h"

namespace myrk5 {
namespace {

using test::MariaDbEnvironment;

const QStringList kSerials = {QStringLiteral("12345678"), QStringLiteral("23456789"), QStringLiteral("34567890")};

class SiteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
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
        s.user = user.isEmpty() ? l.user : user;
        s.password = user.isEmpty() ? l.password : password;
        s.hasPassword = true;
        s.station = station;
        return s;
    }

    QString iniFor(const SiteSettings& s)
    {
        const QString path = root_.filePath(QStringLiteral("site-%1-%2.ini").arg(s.station, s.user));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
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
        const qint64 had = index.countAfter(0).value_or(0);
        for (int i = 0; i < n; ++i) {
            const int k = int(had) + i;
            DownloadRecord r;
            r.serial = kSerials[k % kSerials.size()];
            r.deviceKey = r.serial;
            r.model = QStringLiteral("ZELTA 5");
            r.started = base.addSecs(k * 60);
            r.ended = r.started.addMSecs(1500 + k);
            r.entries = 100 + k;
            r.blocks = 4;
            r.outcome = QStringLiteral("ok");
            r.clockDrift = k % 7 - 3;
            r.seconds = 1.5;
            std::optional<FileFigures> figures;
            if (k % 3 != 2) {
                r.file = QStringLiteral("%1/%2-%3.log").arg(r.serial, station).arg(k);
                EXPECT_EQ(MakeFolder(QDir(dir).filePath(r.serial)), QString());
                QByteArray bytes(fileBytes, '\0');
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), fileBytes / 4);
                QFile f(QDir(dir).filePath(r.file));
                EXPECT_TRUE(f.open(QIODevice::WriteOnly));
                f.write(bytes);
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
        ArchiveIndex index;
        ASSERT_EQ(index.open(dir), QString());
        const std::vector<DownloadRecord> local = index.records();
        QSqlQuery q(MariaDbEnvironment::admin());
        ASSERT_TRUE(q.prepare(QStringLiteral("SELECT COUNT(*) FROM site_downloads WHERE station = ?")));
        q.addBindValue(station);
        ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
        EXPECT_EQ(q.value(0).toLongLong(), qint64(local.size())) << station.toStdString();
        q.prepare(QStringLiteral("SELECT COUNT(*), MIN(d.serial), MIN(d.sha256), MIN(d.file), COUNT(f.download_id), "
                                 "MIN(f.bytes) FROM site_downloads d LEFT JOIN site_files f ON f.download_id = d.id "
                                 "WHERE d.station = ? AND d.local_id = ?"));
        for (const DownloadRecord& r : local) {
            q.addBindValue(station);
            q.addBindValue(r.id);
            ASSERT_TRUE(q.exec() && q.next()) << q.lastError().text().toStdString();
            SCOPED_TRACE(QStringLiteral("%1 record %2").arg(station).arg(r.id).toStdString());
            ASSERT_EQ(q.value(0).toInt(), 1);
            EXPECT_EQ(q.value(1).toString(), r.serial);
            EXPECT_EQ(q.value(3).toString(), r.file);
            if (!r.hasLog()) {
                EXPECT_EQ(q.value(4).toInt(), 0);
                EXPECT_EQ(q.value(2).toString(), QString());
                continue;
            }
            QFile f(QDir(dir).filePath(r.file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            const QByteArray bytes = f.readAll();
            EXPECT_EQ(q.value(4).toInt(), 1);
            EXPECT_TRUE(q.value(5).toByteArray() == bytes);
            EXPECT_EQ(q.value(2).toString(), FileSha256(f.fileName()));
            EXPECT_EQ(q.value(2).toString(), BytesSha256(bytes));
        }
    }

    // Runs `myrk5 dock --once --site` on the station's archive, with no device to find.
    QProcess* startDock(const QString& dir, const QString& ini)
    {
        auto* p = new QProcess();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYRK5_VHID_DIR"), root_.filePath(QStringLiteral("no-bus")));
        QDir().mkpath(root_.filePath(QStringLiteral("no-bus")));
        p->setProcessEnvironment(env);
        p->setProcessChannelMode(QProcess::MergedChannels);
        p->start(QStringLiteral(MYRK5_BIN),
                 {QStringLiteral("dock"), QStringLiteral("--once"), QStringLiteral("--archive"), dir,
                  QStringLiteral("--site"), ini});
        return p;
    }

    static QString finish(QProcess* p)
    {
        EXPECT_TRUE(p->state() == QProcess::NotRunning || p->waitForFinished(60000));
        const QString out = QString::fromUtf8(p->readAll());
        delete p;
        return out;
    }

    // Forwards the station's waiting records in this program, as the Dock window does.
    static bool forwardAll(SiteLink& link)
    {
        bool allSent = false, done = false;
        QObject::connect(&link, &SiteLink::flushed, [&](bool all) {
            allSent = all;
            done = true;
        });
        link.flush();
        return QTest::qWaitFor([&] { return done; }, 60000) && allSent;
    }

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
    link.recorded();
    ASSERT_TRUE(forwardAll(link));
    EXPECT_EQ(link.waiting(), 0);
    expectServerHoldsOnce(QStringLiteral("alpha"), dir);
}

// A log changed after its download is not sent as the device's: its record goes with the
// hash it was made with, and without the bytes.
TEST_F(SiteTest, AFileChangedAfterItsDownloadIsNotSentAsTheDevices)
{
    const QString dir = addRecords(QStringLiteral("delta"), 2);
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir), QString());
    const DownloadRecord first = index.records().front();
    ASSERT_TRUE(first.hasLog());
    QFile f(QDir(dir).filePath(first.file));
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    bytes[0] = char(bytes[0] ^ 1);
    ASSERT_TRUE(f.seek(0) && f.write(bytes) == bytes.size());
    f.close();

    SiteLink link(settings(QStringLiteral("delta")), dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(link));
    QSqlQuery q(MariaDbEnvironment::admin());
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
    QProcess* pa = startDock(a, iniFor(settings(QStringLiteral("a"))));
    QProcess* pb = startDock(b, iniFor(settings(QStringLiteral("b"))));
    QProcess* pa2 = startDock(a, iniFor(settings(QStringLiteral("a"))));
    const QString outB = finish(pb);
    EXPECT_TRUE(outB.contains(QStringLiteral("waiting to send: 40\n"))) << outB.toStdString();
    EXPECT_TRUE(outB.contains(QStringLiteral("waiting to send: 0\n"))) << outB.toStdString();
    for (QProcess* p : {pa, pa2}) {
        const QString out = finish(p);
        EXPECT_FALSE(out.contains(QStringLiteral("site archive"))) << out.toStdString();
    }
    expectServerHoldsOnce(QStringLiteral("a"), a);
    expectServerHoldsOnce(QStringLiteral("b"), b);
    const FleetLoad fleet = [&] {
        SiteArchive site;
        EXPECT_EQ(site.open(settings({})), QString());
        return site.fleet();
    }();
    ASSERT_EQ(fleet.rows.size(), std::size_t(kSerials.size())) << fleet.error.toStdString();
    int downloads = 0;
    for (const FleetRow& r : fleet.rows)
        downloads += r.downloads;
    EXPECT_EQ(downloads, 80);
}

TEST_F(SiteTest, ServerStoppedAndRestartedWhileDocking)
{
    const QString dir = addRecords(QStringLiteral("gamma"), 10);
    SiteLink link(settings(QStringLiteral("gamma")), dir, nullptr, 100);
    QStringList notices;
    QObject::connect(&link, &SiteLink::notice, [&](const QString& t) { notices << t; });
    ASSERT_TRUE(forwardAll(link));
    if (!MariaDbEnvironment::stopServer())
        GTEST_SKIP() << "the server is not this program's own";
    addRecords(QStringLiteral("gamma"), 6);
    link.recorded();
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.waiting() == 6; }, 10000)) << link.waiting();
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return notices.join(u'\n').contains(QStringLiteral("cannot be reached")); }, 10000))
        << notices.join(u'\n').toStdString();
    addRecords(QStringLiteral("gamma"), 4);
    link.recorded();
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.waiting() == 10; }, 10000)) << link.waiting();
    ASSERT_TRUE(MariaDbEnvironment::restartServer());
    // The retry comes by itself, after its pause.
    EXPECT_TRUE(QTest::qWaitFor([&] { return link.waiting() == 0; }, 30000)) << link.waiting();
    for (const QString& n : notices)
        EXPECT_FALSE(n.contains(MariaDbEnvironment::login().password)) << n.toStdString();
    expectServerHoldsOnce(QStringLiteral("gamma"), dir);
}

TEST_F(SiteTest, DockKilledMidSendLosesAndDoublesNothing)
{
    const QString dir = addRecords(QStringLiteral("delta"), 400, 65536);
    const QString ini = iniFor(settings(QStringLiteral("delta")));
    // Each run is killed a moment after it starts, until the records are all there.
    SiteArchive site;
    ASSERT_EQ(site.open(settings(QStringLiteral("delta"))), QString());
    int midway = 0;
    for (int run = 0; run < 20 && site.sentUpTo(QStringLiteral("delta")).value_or(0) < 400; ++run) {
        QProcess* p = startDock(dir, ini);
        ASSERT_TRUE(p->waitForStarted());
        QTest::qWait(120);
        if (p->state() == QProcess::Running) {
            p->kill();
            const qint64 sent = site.sentUpTo(QStringLiteral("delta")).value_or(0);
            midway += sent > 0 && sent < 400;
        }
        finish(p);
    }
    EXPECT_GT(midway, 0) << "no kill came while records were being sent";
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
        SiteRecord s {QStringLiteral("eps"), r, index.figuresOf(r.file), {}, {}};
        if (r.hasLog()) {
            QFile f(QDir(dir).filePath(r.file));
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            s.bytes = f.readAll();
            s.sha256 = BytesSha256(*s.bytes);
        }
        EXPECT_EQ(site.send(s), SiteArchive::Sent::Stored);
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
    QFile script(QStringLiteral(MYRK5_SOURCE_DIR "/scripts/site-accounts.sql"));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    QString sql = QString::fromUtf8(script.readAll());
    sql.replace(QStringLiteral("myrk5site"), MariaDbEnvironment::login().name);
    sql.replace(QStringLiteral("CHANGE-ME-dock"), QStringLiteral("d0ckSecret"));
    sql.replace(QStringLiteral("CHANGE-ME-review"), QStringLiteral("r3viewSecret"));
    // Comments first: they hold ';' of their own.
    sql = sql.split(u'\n').filter(QRegularExpression(QStringLiteral("^(?!\\s*--)"))).join(u'\n');
    for (const QString& statement : sql.split(u';'))
        if (!statement.trimmed().isEmpty())
            MariaDbEnvironment::exec(statement);
    const QString dir = addRecords(QStringLiteral("zeta"), 9);

    // The reviewing account reads the fleet but may not add a record.
    const SiteSettings review =
        settings(QStringLiteral("zeta"), QStringLiteral("myrk5review"), QStringLiteral("r3viewSecret"));
    {
        SiteArchive site;
        ASSERT_EQ(site.open(review), QString());
        EXPECT_EQ(site.fleet().error, QString());
    }
    SiteLink refused(review, dir, nullptr, 100);
    QStringList notices;
    QObject::connect(&refused, &SiteLink::notice, [&](const QString& t) { notices << t; });
    EXPECT_FALSE(forwardAll(refused));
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
    ASSERT_EQ(site.open(dock), QString());
    const FleetLoad fleet = site.fleet();
    EXPECT_EQ(fleet.error, QStringLiteral("the account myrk5dock may not read the site archive (SELECT denied)"));
    QSqlQuery q(MariaDbEnvironment::admin());
    EXPECT_TRUE(q.exec(QStringLiteral("SHOW GRANTS FOR 'myrk5dock'@'%'")));
    while (q.next()) {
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
    const QString dir = addRecords(QStringLiteral("eta"), 12);
    SiteLink link(settings(QStringLiteral("eta")), dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(link));
    expectServerHoldsOnce(QStringLiteral("eta"), dir);
    SiteArchive site;
    ASSERT_EQ(site.open(settings({})), QString());
    EXPECT_EQ(site.schemaVersion(), SiteArchive::kSchemaVersion);
    QSqlQuery q(MariaDbEnvironment::admin());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM site_schema")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
    const FleetLoad fleet = site.fleet();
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
    MariaDbEnvironment::exec(QStringLiteral("DELETE FROM site_schema WHERE version = 2"));
    SiteArchive site;
    ASSERT_EQ(site.open(settings({})), QString());
    EXPECT_EQ(site.schemaVersion(), SiteArchive::kSchemaVersion);
    QSqlQuery q(MariaDbEnvironment::admin());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM site_schema")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);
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
        p.closeWriteChannel();
        EXPECT_TRUE(p.waitForFinished(60000));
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
    EXPECT_FALSE(why.contains(wrong)) << why.toStdString();
    EXPECT_FALSE(none.contains(wrong));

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
    const QString dir = addRecords(QStringLiteral("iota"), 4);
    ArchiveIndex index;
    ASSERT_EQ(index.open(dir), QString());
    QSqlQuery q(MariaDbEnvironment::admin());
    q.prepare(QStringLiteral("DELETE FROM site_files WHERE download_id IN (SELECT id FROM site_downloads WHERE "
                             "station = 'iota' AND local_id <= 4)"));
    ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
    ASSERT_TRUE(q.exec(QStringLiteral("DELETE FROM site_downloads WHERE station = 'iota' AND local_id <= 4")));
    // Left on the server: the old archive's records 5 to 10; the new one's 1 to 4 must come.
    SiteLink after(settings(QStringLiteral("iota")), dir, nullptr, 100);
    ASSERT_TRUE(forwardAll(after));
    for (const DownloadRecord& r : index.records()) {
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM site_downloads WHERE station = 'iota' AND local_id = ? AND "
                                 "sha256 = ?"));
        q.addBindValue(r.id);
        q.addBindValue(r.hasLog() ? FileSha256(QDir(dir).filePath(r.file)) : QString(QStringLiteral("")));
        ASSERT_TRUE(q.exec() && q.next());
        EXPECT_EQ(q.value(0).toInt(), 1) << r.id;
    }
}

} // namespace
} // namespace myrk5
