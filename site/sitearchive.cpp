/*
 * Stores download records, with their logs' bytes and figures, in a database shared by the
 * stations, and reads them back by device, by station or as one row per device. open() has to
 * succeed first: it sets up a Qt connection under a name of this object's own and brings the
 * tables up to date, and the other calls look the connection up by that name. send() writes a
 * record and its bytes in one transaction, and a unique key makes sending it again harmless.
 * Database errors pass through fail(), which words them for the user and keeps the text in error_.
 * fetchLog() compares a log with its recorded hash before it writes a local copy.
 */
#include "site/sitearchive.h"

#include <algorithm>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>
#include <atomic>
#include <utility>

#include "fleet/custody.h"

namespace myrk5 {

namespace {

// Lets send() tell a record the server already has from a real failure.
constexpr int kErDupEntry = 1062;
// Lets upgrade() take a database without a site_schema table as version 0.
constexpr int kErNoSuchTable = 1146;

// Each version's statements, applied in order; the version row goes in after them.
const std::vector<std::vector<const char*>> kUpgrades = {
    // 1: records and bytes.
    {"CREATE TABLE IF NOT EXISTS site_downloads ("
     " id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
     " station VARCHAR(64) NOT NULL, local_id BIGINT NOT NULL,"
     " started DATETIME(3) NOT NULL, ended DATETIME(3) NOT NULL,"
     " serial VARCHAR(64) NOT NULL, device_key VARCHAR(255) NOT NULL,"
     " model VARCHAR(64) NOT NULL, build VARCHAR(64) NOT NULL, radio VARCHAR(64) NOT NULL,"
     " device_path VARCHAR(255) NOT NULL, entries BIGINT NOT NULL, blocks INT NOT NULL, given_up INT NOT NULL,"
     " outcome VARCHAR(64) NOT NULL, partial TINYINT NOT NULL, file VARCHAR(512) NOT NULL,"
     " clock_drift_s BIGINT NULL, clock_set TINYINT NULL, seconds DOUBLE NOT NULL, note TEXT NOT NULL,"
     " sha256 CHAR(64) NOT NULL,"
     " UNIQUE KEY site_download_once (station, serial, ended, sha256),"
     " KEY site_by_station (station, local_id)"
     ") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4",
     "CREATE TABLE IF NOT EXISTS site_files ("
     " download_id BIGINT NOT NULL PRIMARY KEY, bytes LONGBLOB NOT NULL,"
     " FOREIGN KEY (download_id) REFERENCES site_downloads (id)"
     ") ENGINE=InnoDB"},
    // 2: the log's figures, for the fleet view, and the key it groups by. IF NOT EXISTS: a
    // program ended between this and its version row applies it again harmlessly.
    {"ALTER TABLE site_downloads"
     " ADD COLUMN IF NOT EXISTS f_size BIGINT NULL, ADD COLUMN IF NOT EXISTS f_error TEXT NULL,"
     " ADD COLUMN IF NOT EXISTS f_entries BIGINT NULL, ADD COLUMN IF NOT EXISTS f_last_time BIGINT NULL,"
     " ADD COLUMN IF NOT EXISTS f_since BIGINT NULL, ADD COLUMN IF NOT EXISTS f_alarms_since BIGINT NULL,"
     " ADD COLUMN IF NOT EXISTS f_rollcalls_unanswered_since BIGINT NULL,"
     " ADD COLUMN IF NOT EXISTS f_battery_last BIGINT NULL, ADD COLUMN IF NOT EXISTS f_battery_low_since BIGINT NULL,"
     " ADD COLUMN IF NOT EXISTS fleet_key VARCHAR(330)"
     " AS (IF(serial <> '', serial, CONCAT(station, '/', device_key))) STORED,"
     " ADD KEY IF NOT EXISTS site_by_fleet (fleet_key, ended)"},
    // 3: what the local index keeps of each download since it keeps hashes: the device clock
    // as read, and the program that made the record.
    {"ALTER TABLE site_downloads"
     " ADD COLUMN IF NOT EXISTS device_clock VARCHAR(32) NULL,"
     " ADD COLUMN IF NOT EXISTS program_version VARCHAR(64) NULL"},
};

// Qt keeps connections in one registry for the whole program, and adding a name again replaces the
// earlier connection. The counter gives each object its own name (myrk5-site-0, myrk5-site-1),
// also when objects are made on different threads.
QString NewConnectionName()
{
    static std::atomic<int> next {0};
    return QStringLiteral("myrk5-site-%1").arg(next.fetch_add(1));
}

// Milliseconds are kept because ended is part of the unique key: a record sent again must give the
// same text to be recognised. 14:00:00.250 at UTC+2 goes out as 12:00:00.250.
QString TimeText(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")); }
// The server's DATETIME holds UTC; the driver hands it over as local time fields.
QDateTime TimeOf(const QVariant& v)
{
    // Relabels the fields as UTC without converting them. At UTC+2 a stored 12:00 arrives as 12:00
    // local time, and toUTC() would wrongly make it 10:00. NULL gives an invalid time.
    const QDateTime t = v.toDateTime();
    return t.isValid() ? QDateTime(t.date(), t.time(), Qt::UTC) : QDateTime();
}
// A null QString would be bound as SQL NULL, which the NOT NULL columns refuse, so it goes as an
// empty text.
QVariant Text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }
// An absent number becomes a typed NULL, which keeps it apart from a real 0; MaybeOf reads it back
// the same way.
QVariant Maybe(const std::optional<qint64>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong)); }
std::optional<qint64> MaybeOf(const QVariant& v) { return v.isNull() ? std::nullopt : std::optional(v.toLongLong()); }

bool Unreachable(int code)
{
    // Client errors: cannot connect (2002, 2003), unknown host (2005), gone away (2006),
    // lost (2013), TLS handshake (2026), and a server shutting down (1053).
    return code == 2002 || code == 2003 || code == 2005 || code == 2006 || code == 2013 || code == 2026 || code == 1053;
}

} // namespace

// Without a serial, station "dock1" and device key "K7" give "dock1/K7", so equal device keys at
// two stations stay apart. The rule must change together with the column, or downloads() finds
// nothing for a key made here.
QString SiteFleetKey(const QString& station, const QString& serial, const QString& deviceKey)
{
    // As the server's generated column fleet_key makes it.
    return serial.isEmpty() ? station + u'/' + deviceKey : serial;
}

// Gives 64 lower-case hex digits, the width of the sha256 column. Hashes are compared as text, so
// the form matters.
QString BytesSha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Only the name is chosen here. The connection is added in open(), as Qt ties a connection to the
// thread that adds it; the object may thus be made on another thread.
SiteArchive::SiteArchive() : connection_(NewConnectionName()) { }

SiteArchive::~SiteArchive()
{
    // Closed before it is removed, and no QSqlDatabase copy is held here, since Qt wants none left
    // in use when a connection is removed.
    close();
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::removeDatabase(connection_);
}

void SiteArchive::close()
{
    // The false matters: without it, database() would open a closed connection just to hand it
    // over. The connection stays registered, so open() can use it again.
    if (QSqlDatabase::contains(connection_))
        QSqlDatabase::database(connection_, false).close();
}

// Tells the driver's own state and asks the server nothing: a connection lost meanwhile shows only
// when a query fails.
bool SiteArchive::isOpen() const
{
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

// Sets error_ and unreachable_ and returns the text, so callers can return it directly. The
// argument what is a verb phrase that completes "may not ... the site archive", such as "read" or
// "add records to".
QString SiteArchive::fail(const QSqlError& e, const char* what)
{
    // The driver gives its code as text. When that is no number, isCode stays false and the error
    // takes the general wording at the end.
    bool isCode = false;
    const int code = e.nativeErrorCode().toInt(&isCode);
    QString server = e.databaseText().trimmed();
    if (server.isEmpty())
        server = e.text().trimmed();
    if (server.isEmpty())
        server = QStringLiteral("the server did not answer");
    // Set anew by each failure, so it describes the latest one and not an earlier outage.
    unreachable_ = isCode && Unreachable(code);
    const QString user = settings_.user;
    // 1142 and 1143 are the server's refusals of a command on a table or a column: the login
    // worked, but the account lacks a right.
    if (isCode && (code == 1142 || code == 1143)) {
        // "INSERT command denied to user ..."; read without a regular expression, as this
        // runs on the sending thread (see IsPlainSqlName).
        const qsizetype at = server.indexOf(QLatin1String(" command denied"));
        // For "INSERT command denied to user ..." the phrase is found at 6 and command is
        // "INSERT". When it is missing or stands at the very start, command stays empty.
        const QString command = at > 0 ? server.left(at) : QString();
        // Only a single plain word is quoted in the message; with a comma or a space in it, the
        // text says "access" instead.
        const bool word = !command.isEmpty() &&
            std::all_of(command.begin(), command.end(), [](QChar c) { return c.isLetterOrNumber() || c == u'_'; });
        // upgrade() searches the text for " denied)" to recognise missing rights, so this ending
        // must not be reworded without changing the search there.
        error_ = QStringLiteral("the account %1 may not %2 the site archive (%3 denied)")
                     .arg(user, QLatin1String(what), word ? command : QStringLiteral("access"));
    } else if (isCode && (code == 1044 || code == 1045 || code == 1698)) {
        // These codes refuse the login itself or the use of the database, so the message names the
        // account, the database and the host.
        error_ = QStringLiteral("the account %1 may not log in to the site archive %2 on %3 (access denied): %4")
                     .arg(user, settings_.database, settings_.host, server);
    } else if (unreachable_) {
        error_ = QStringLiteral("the site archive on %1:%2 cannot be reached: %3")
                     .arg(settings_.host)
                     .arg(settings_.port)
                     .arg(server);
    } else {
        error_ = QStringLiteral("the site archive: %1").arg(server);
    }
    // Drivers do not quote passwords, but nothing of one may ever be shown.
    if (!settings_.password.isEmpty())
        error_.replace(settings_.password, QStringLiteral("****"));
    return error_;
}

// Returns an empty text on success, otherwise the reason. It may be called again on the same
// object, also with other settings.
QString SiteArchive::open(const SiteSettings& settings)
{
    // Kept because fail() needs the user, host, port and database for its messages, and the
    // password to blank it out.
    settings_ = settings;
    error_.clear();
    unreachable_ = false;
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QMYSQL")))
        return error_ = QStringLiteral("the MySQL database driver of Qt (QMYSQL) is not installed (Debian: "
                                       "libqt6sql6-mysql)");
    if (!IsPlainSqlName(settings.database))
        return error_ = QStringLiteral("the site archive's database name may hold only letters, digits and '_'");
    // A connection left from an earlier open() is used again; adding the same name once more would
    // make Qt drop the old one with a warning.
    QSqlDatabase db = QSqlDatabase::contains(connection_)
        ? QSqlDatabase::database(connection_, false)
        : QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection_);
    // Qt applies new connection settings only when a connection is opened, so an open one is
    // closed first.
    db.close();
    db.setHostName(settings.host);
    db.setPort(settings.port);
    db.setDatabaseName(settings.database);
    db.setUserName(settings.user);
    db.setPassword(settings.password);
    // TLS where the server offers it: Qt 6.4's driver refuses MYSQL_OPT_SSL_MODE (newer Qt
    // has it), and without any SSL_ option the client library never asks for TLS. Any SSL_
    // option turns it on, falling back to plain for a server without it; SSL_CA also
    // verifies the server's certificate, a cipher list alone does not.
    const QString tls =
        settings.tlsCa.isEmpty() ? QStringLiteral("SSL_CIPHER=DEFAULT") : QStringLiteral("SSL_CA=") + settings.tlsCa;
    // The second arg() fills both places marked %2, so reads and writes share one limit. Without
    // limits, a network gone silent could hold the calling thread for very long. The TLS text goes
    // in last, so a percent sign in a certificate path is not taken for a place to fill.
    db.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2;%3")
            .arg(kConnectTimeoutS)
            .arg(kQueryTimeoutS)
            .arg(tls));
    if (!db.open())
        return fail(db.lastError(), "connect to");
    // A connection whose tables are not ready is closed again: isOpen() then says false, and the
    // forwarder's next attempt starts from open().
    if (const QString e = upgrade(); !e.isEmpty()) {
        db.close();
        return e;
    }
    return {};
}

// Reads the version without a lock first, so that the usual start costs a single query. Only an
// older archive takes the lock, reads the version again and applies what is missing. Returns an
// empty text on success.
QString SiteArchive::upgrade()
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    QSqlQuery q(db);
    // Gives 0 for an empty or absent version table and nullopt for any other failure, whose
    // details are still in q.lastError(). COALESCE is needed because MAX over no rows is NULL.
    const auto readVersion = [&]() -> std::optional<int> {
        if (q.exec(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM site_schema")) && q.next())
            return q.value(0).toInt();
        if (q.lastError().nativeErrorCode().toInt() == kErNoSuchTable)
            return 0;
        return std::nullopt;
    };
    std::optional<int> version = readVersion();
    if (!version)
        return fail(q.lastError(), "read");
    // An archive from a newer program is refused before anything is written, as its tables may
    // follow rules this program does not know.
    if (*version > kSchemaVersion)
        return error_ = QStringLiteral("the site archive was made by a newer version of this program (schema %1; "
                                       "this one knows up to %2)")
                            .arg(*version)
                            .arg(kSchemaVersion);
    if (*version == kSchemaVersion) {
        version_ = *version;
        return {};
    }
    // One PC upgrades; the others wait for it and then find the version done.
    const QString lockName = QStringLiteral("myrk5_site_schema_") + settings_.database;
    // The lock belongs to this connection, and the server frees it when the connection ends, so a
    // PC that dies during an upgrade does not block the others for good. The database name in it
    // keeps archives on one server independent.
    q.prepare(QStringLiteral("SELECT GET_LOCK(?, ?)"));
    q.addBindValue(lockName);
    q.addBindValue(kSchemaLockS);
    if (!q.exec() || !q.next())
        return fail(q.lastError(), "change the tables of");
    // GET_LOCK gives 1 when the lock is held, 0 when the wait ran out and NULL on an error; the
    // last two both end here.
    if (q.value(0).toInt() != 1)
        return error_ = QStringLiteral("another PC is upgrading the site archive's tables and did not finish in %1 s")
                            .arg(kSchemaLockS);
    QString error;
    // Read again under the lock, because another PC may have finished the upgrade during the wait;
    // the loop below then has nothing to do.
    version = readVersion();
    // From here on errors are collected rather than returned at once, so that the lock is released
    // on every path.
    if (!version)
        error = fail(q.lastError(), "read");
    if (error.isEmpty() && *version == 0 &&
        !q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS site_schema (version INT NOT NULL PRIMARY KEY) "
                               "ENGINE=InnoDB")))
        error = fail(q.lastError(), "change the tables of");
    // Version v is at index v - 1: an archive at version 1 runs kUpgrades[1] and then kUpgrades[2]
    // to reach 3. Raising kSchemaVersion therefore needs a new entry at the end of the list. After
    // a failed read the loop would start past its end, and error stops it as well.
    for (int v = version.value_or(kSchemaVersion) + 1; error.isEmpty() && v <= kSchemaVersion; ++v) {
        for (const char* statement : kUpgrades[std::size_t(v - 1)])
            if (error.isEmpty() && !q.exec(QLatin1String(statement)))
                error = fail(q.lastError(), "change the tables of");
        // The row is written only after all statements of its version. MySQL commits table changes
        // at once, so they cannot be rolled back; a run broken off leaves the old version and is
        // repeated at the next open().
        if (error.isEmpty()) {
            q.prepare(QStringLiteral("INSERT INTO site_schema (version) VALUES (?)"));
            q.addBindValue(v);
            if (!q.exec())
                error = fail(q.lastError(), "change the tables of");
        }
    }
    q.prepare(QStringLiteral("DO RELEASE_LOCK(?)"));
    q.addBindValue(lockName);
    q.exec();
    // A refusal for lack of rights gets a hint added: an account that may only read and insert can
    // use the archive once its owner has upgraded it.
    if (error.isEmpty())
        version_ = kSchemaVersion;
    else if (error_.contains(QStringLiteral(" denied)")))
        error_ = error = QStringLiteral("%1; the site archive's tables are at version %2 and this program needs %3: "
                                        "run it once with the archive's owner account")
                             .arg(error)
                             .arg(version.value_or(0))
                             .arg(kSchemaVersion);
    return error;
}

// Gives 0 for a station the server has no records of, and nullopt when the query failed, so that
// an unanswered question is not taken for an empty archive. The index on (station, local_id)
// serves this query.
std::optional<qint64> SiteArchive::sentUpTo(const QString& station)
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT COALESCE(MAX(local_id), 0) FROM site_downloads WHERE station = ?"));
    q.addBindValue(station);
    if (!q.exec() || !q.next()) {
        fail(q.lastError(), "read");
        return std::nullopt;
    }
    return q.value(0).toLongLong();
}

// The record and its bytes go in one transaction. Otherwise a connection lost between the two
// inserts would leave a record without its log, which sentUpTo() would then count as sent.
SiteArchive::Sent SiteArchive::send(const SiteRecord& s)
{
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction()) {
        fail(db.lastError(), "add records to");
        return Sent::Failed;
    }
    // The error is put into words before the rollback, so error_ tells what failed first and not
    // how the rollback went.
    const auto rollback = [&](const QSqlError& e) {
        fail(e, "add records to");
        db.rollback();
        return Sent::Failed;
    };
    const DownloadRecord& r = s.record;
    QSqlQuery q(db);
    // Columns, question marks and the values bound below match by position only: a new column has
    // to be added at the same place in all three.
    q.prepare(QStringLiteral(
        "INSERT INTO site_downloads (station, local_id, started, ended, serial, device_key, model, build, radio, "
        "device_path, entries, blocks, given_up, outcome, partial, file, clock_drift_s, clock_set, seconds, note, "
        "sha256, f_size, f_error, f_entries, f_last_time, f_since, f_alarms_since, f_rollcalls_unanswered_since, "
        "f_battery_last, f_battery_low_since, device_clock, program_version) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    // A record without figures gets NULL in every f_ column, not 0, and fleet() can tell that none
    // were sent.
    const QVariant noNumber(QMetaType(QMetaType::LongLong));
    const std::optional<FileFigures>& f = s.figures;
    // Three states: NULL when it is not known whether the clock was set, otherwise 0 or 1.
    const QVariant clockSet = r.clockSet ? QVariant(int(*r.clockSet)) : QVariant(QMetaType(QMetaType::Int));
    // Bound in the order of the column list. The last two values go as NULL when empty, the same
    // as in rows stored before those columns existed.
    for (const QVariant& v :
         {Text(s.station),
          QVariant(r.id),
          QVariant(TimeText(r.started)),
          QVariant(TimeText(r.ended)),
          Text(r.serial),
          Text(r.deviceKey),
          Text(r.model),
          Text(r.build),
          Text(r.radio),
          Text(r.devicePath),
          QVariant(r.entries),
          QVariant(r.blocks),
          QVariant(r.givenUp),
          Text(r.outcome),
          QVariant(int(r.partial)),
          Text(r.file),
          Maybe(r.clockDrift),
          clockSet,
          QVariant(r.seconds),
          Text(r.note),
          Text(s.sha256),
          f ? QVariant(f->size) : noNumber,
          f ? Text(f->error) : QVariant(QMetaType(QMetaType::QString)),
          f ? QVariant(f->entries) : noNumber,
          f ? QVariant(f->lastTime) : noNumber,
          f ? QVariant(f->since) : noNumber,
          f ? QVariant(f->alarmsSince) : noNumber,
          f ? QVariant(f->rollCallsUnansweredSince) : noNumber,
          f ? Maybe(f->batteryLast) : noNumber,
          f ? Maybe(f->batteryLowSince) : noNumber,
          r.deviceClock.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : Text(r.deviceClock),
          r.programVersion.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : Text(r.programVersion)})
        q.addBindValue(v);
    if (!q.exec()) {
        // The unique key is station, serial, ended and sha256. The local id is not in it, so an
        // archive begun anew, with its ids counted from the start, still matches what the server
        // has. The stored row stays as it is, and the forwarder counts Duplicate as sent.
        if (q.lastError().nativeErrorCode().toInt() == kErDupEntry) {
            // Sent before (a send cut off after its commit, or another dock of this station).
            db.rollback();
            return Sent::Duplicate;
        }
        return rollback(q.lastError());
    }
    // The server's row id, not the station's r.id. The bytes are filed under it.
    const qint64 id = q.lastInsertId().toLongLong();
    // Without bytes only the record is stored; readDownloads() later gives it no file name.
    if (s.bytes) {
        QSqlQuery b(db);
        b.prepare(QStringLiteral("INSERT INTO site_files (download_id, bytes) VALUES (?, ?)"));
        b.addBindValue(id);
        b.addBindValue(*s.bytes);
        if (!b.exec())
            return rollback(b.lastError());
    }
    // The answer to a commit can be lost after the server carried it out. Reporting Failed is
    // still right, as sending again then ends in Duplicate.
    if (!db.commit()) {
        fail(db.lastError(), "add records to");
        return Sent::Failed;
    }
    return Sent::Stored;
}

// Gives one row per device: the outcome of its latest download, and the figures of the log worth
// showing. Take a whole log at 10:00, a partial one at 11:00 and a download without a file at
// 12:00: n is 3, the outcome is that of 12:00 and the figures are those of 10:00. Without the
// whole log, the partial one of 11:00 would be shown.
FleetLoad SiteArchive::fleet()
{
    FleetLoad load;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // One pass groups the downloads by device: how many, when the latest, the latest whole
    // and the latest with any log ended. The rows of those times come by the fleet key's
    // index. Ordered by download time, not by arrival.
    const bool ok = q.exec(QStringLiteral(
        "SELECT l.fleet_key, l.station, l.serial, l.device_key, l.model, l.ended, l.outcome, l.clock_drift_s, g.n,"
        " s.station, s.file, s.ended, s.f_size, s.f_error, s.f_entries, s.f_last_time, s.f_since, s.f_alarms_since,"
        " s.f_rollcalls_unanswered_since, s.f_battery_last, s.f_battery_low_since, s.id "
        "FROM (SELECT fleet_key, COUNT(*) AS n, MAX(ended) AS latest,"
        "  COALESCE(MAX(IF(file <> '' AND partial = 0, ended, NULL)), MAX(IF(file <> '', ended, NULL))) AS shown"
        "  FROM site_downloads GROUP BY fleet_key) g "
        "JOIN site_downloads l ON l.fleet_key = g.fleet_key AND l.ended = g.latest "
        "LEFT JOIN site_downloads s ON s.fleet_key = g.fleet_key AND s.ended = g.shown AND s.file <> '' "
        "ORDER BY g.fleet_key, l.id DESC, s.partial, s.id DESC"));
    if (!ok) {
        // An error comes with no rows, while an archive without downloads gives no rows and no
        // error.
        load.error = fail(q.lastError(), "read");
        return load;
    }
    // The sorting puts a device's rows together with the preferred one first, and the loop keeps
    // only that one. Qt holds a null text equal to an empty one, so an empty key in front would be
    // skipped; none occurs, as a key made without a serial contains a '/'.
    QString previous;
    while (q.next()) {
        // Two downloads of a device ending in the same millisecond: the later one counts.
        if (const QString key = q.value(0).toString(); key == std::exchange(previous, key))
            continue;
        FleetRow row;
        row.station = q.value(1).toString();
        row.serial = q.value(2).toString();
        row.deviceKey = q.value(3).toString();
        row.model = q.value(4).toString();
        row.lastDownload = TimeOf(q.value(5));
        row.lastOutcome = q.value(6).toString();
        row.clockDrift = MaybeOf(q.value(7));
        row.downloads = q.value(8).toInt();
        // NULL here means the LEFT JOIN found no download with a log: the row then has no file and
        // its figures stay at their defaults.
        if (!q.value(10).isNull()) {
            // The station that holds the file, and its path there.
            row.file = q.value(9).toString() + u':' + q.value(10).toString();
            row.fileDownloaded = TimeOf(q.value(11));
            // The row id of the download shown, which download(qint64) takes.
            row.siteId = q.value(21).toLongLong();
            FileFigures& f = row.figures;
            f.file = q.value(10).toString();
            // -1 stands for a size not known, so that it differs from an empty file's 0.
            f.size = q.value(12).isNull() ? -1 : q.value(12).toLongLong();
            // An empty error says that figures were sent without one; NULL says there are none,
            // and gets a text so that the zeros below are not read as results.
            f.error = q.value(13).isNull() ? QStringLiteral("no figures on the server") : q.value(13).toString();
            f.entries = q.value(14).toLongLong();
            f.lastTime = q.value(15).isNull() ? -1 : q.value(15).toLongLong();
            f.since = q.value(16).isNull() ? -1 : q.value(16).toLongLong();
            // NULL reads as 0 in the counts; only f.error shows that they were never sent.
            f.alarmsSince = q.value(17).toLongLong();
            f.rollCallsUnansweredSince = q.value(18).toLongLong();
            f.batteryLast = MaybeOf(q.value(19));
            f.batteryLowSince = MaybeOf(q.value(20));
        }
        load.rows.push_back(std::move(row));
    }
    return load;
}

} // namespace myrk5

namespace myrk5 {

// Expects the oldest first, as readDownloads() sorts, and searches from the end. Partial logs and
// records without a log are passed over. The pointer leads into the caller's vector and is valid
// only while that is unchanged; nullptr when nothing fits.
const SiteDownload* LatestWholeDownload(const std::vector<SiteDownload>& records)
{
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->record.hasLog() && !it->record.partial)
            return &*it;
    return nullptr;
}

// Only names the folder; fetchLog() makes what it needs below the folder it is given.
QString SiteCacheFolder()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("site-logs"));
}

// nullopt is a failure, an empty list an archive without downloads. Each key can be passed to
// downloads().
std::optional<QStringList> SiteArchive::fleetKeys()
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT DISTINCT fleet_key FROM site_downloads ORDER BY fleet_key"))) {
        fail(q.lastError(), "read");
        return std::nullopt;
    }
    QStringList keys;
    while (q.next())
        keys << q.value(0).toString();
    return keys;
}

// The where text becomes part of the SQL as it is, so callers pass fixed text with question marks
// and hand over the data in values. Rows come oldest first, with the row id deciding between equal
// times; download() and LatestWholeDownload() depend on that order.
std::optional<std::vector<SiteDownload>> SiteArchive::readDownloads(const QString& where, const QVariantList& values)
{
    // Cleared so that download() can return nullopt for two reasons that stay distinct: with
    // error_ empty nothing was found, otherwise the query failed.
    error_.clear();
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // The fields are read by number below, so a new column belongs at the end of the list. EXISTS
    // at place 22 tells whether bytes are stored without transferring them.
    q.prepare(QStringLiteral("SELECT d.id, d.station, d.local_id, d.started, d.ended, d.serial, d.device_key, d.model,"
                             " d.build, d.radio, d.device_path, d.entries, d.blocks, d.given_up, d.outcome, d.partial,"
                             " d.file, d.clock_drift_s, d.clock_set, d.seconds, d.note, d.sha256,"
                             " EXISTS(SELECT 1 FROM site_files f WHERE f.download_id = d.id),"
                             " d.device_clock, d.program_version "
                             "FROM site_downloads d WHERE ") +
              where + QStringLiteral(" ORDER BY d.ended, d.id"));
    for (const QVariant& v : values)
        q.addBindValue(v);
    if (!q.exec()) {
        fail(q.lastError(), "read");
        return std::nullopt;
    }
    std::vector<SiteDownload> out;
    while (q.next()) {
        SiteDownload d;
        d.id = q.value(0).toLongLong();
        d.station = q.value(1).toString();
        DownloadRecord& r = d.record;
        // The station's own number for the record, whereas d.id above is the server's.
        r.id = q.value(2).toLongLong();
        r.started = TimeOf(q.value(3));
        r.ended = TimeOf(q.value(4));
        r.serial = q.value(5).toString();
        r.deviceKey = q.value(6).toString();
        r.model = q.value(7).toString();
        r.build = q.value(8).toString();
        r.radio = q.value(9).toString();
        r.devicePath = q.value(10).toString();
        r.entries = q.value(11).toLongLong();
        r.blocks = q.value(12).toInt();
        r.givenUp = q.value(13).toInt();
        r.outcome = q.value(14).toString();
        r.partial = q.value(15).toInt() != 0;
        // A log the server holds no bytes of is no log to read here.
        r.file = q.value(22).toInt() != 0 ? q.value(16).toString() : QString();
        r.clockDrift = MaybeOf(q.value(17));
        // NULL leaves clockSet without a value, which is not the same as false.
        if (!q.value(18).isNull())
            r.clockSet = q.value(18).toInt() != 0;
        r.seconds = q.value(19).toDouble();
        r.note = q.value(20).toString();
        r.sha256 = q.value(21).toString();
        // NULL gives an empty text here, the reverse of what send() does with an empty clock or
        // version.
        r.deviceClock = q.value(23).toString();
        r.programVersion = q.value(24).toString();
        out.push_back(std::move(d));
    }
    return out;
}

// All downloads of one device, oldest first; a key the server does not know gives an empty vector,
// not nullopt.
std::optional<std::vector<SiteDownload>> SiteArchive::downloads(const QString& fleetKey)
{
    return readDownloads(QStringLiteral("d.fleet_key = ?"), {fleetKey});
}

// A station and local id need not be unique, since an archive begun anew counts from the start
// again. The last match is taken, the one that ended latest.
std::optional<SiteDownload> SiteArchive::download(const QString& station, qint64 localId)
{
    auto found = readDownloads(QStringLiteral("d.station = ? AND d.local_id = ?"), {station, localId});
    if (!found || found->empty())
        return std::nullopt;
    return found->back();
}

std::optional<SiteDownload> SiteArchive::download(qint64 id)
{
    auto found = readDownloads(QStringLiteral("d.id = ?"), {id});
    if (!found || found->empty())
        return std::nullopt;
    return found->back();
}

// Asks the server for the bytes each time, even when a copy is already in the cache, and returns
// either a file or an error. What the record itself rules out is checked first, before any query.
FetchedLog SiteArchive::fetchLog(const SiteDownload& d, const QString& cacheDir)
{
    FetchedLog out;
    const DownloadRecord& r = d.record;
    const QString device = r.serial.isEmpty() ? r.deviceKey : r.serial;
    const QString what =
        QStringLiteral("the log of %1 downloaded at station %2 (record %3)").arg(device, d.station).arg(r.id);
    if (!r.hasLog()) {
        out.error = QStringLiteral("the site archive holds no bytes of %1").arg(what);
        return out;
    }
    // Without a recorded hash a changed log could not be told from the original, so it is refused
    // before its bytes are transferred.
    if (r.sha256.isEmpty()) {
        out.error =
            QStringLiteral("the site archive keeps no SHA-256 of %1, so its bytes cannot be vouched for").arg(what);
        return out;
    }
    // Station and row make the folder: names from the stations never meet. The station comes
    // from the server, so only a plain station name becomes a folder name.
    const QString stationFolder =
        IsStationName(d.station) && d.station != QLatin1String(".") && d.station != QLatin1String("..")
        ? d.station
        : QStringLiteral("station-") + QString::fromLatin1(d.station.toUtf8().toHex().left(32));
    // A name that is not accepted is replaced by its hex form: "A/B" would give "station-412f42".
    // That is cut to 32 digits, so two long names may share a folder; the row id below it still
    // keeps their logs apart.
    const QString folder = QDir(cacheDir).filePath(QStringLiteral("%1/%2").arg(stationFolder).arg(d.id));
    // Only the last part of the recorded path is used: "logs/a.log" becomes "a.log", and a path
    // ending in '/' becomes "download.log".
    const QString name =
        QFileInfo(r.file).fileName().isEmpty() ? QStringLiteral("download.log") : QFileInfo(r.file).fileName();
    const QString path = QDir(folder).filePath(name);
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT bytes FROM site_files WHERE download_id = ?"));
    q.addBindValue(d.id);
    if (!q.exec()) {
        out.error = fail(q.lastError(), "read");
        return out;
    }
    // The bytes may have gone since the record was read, so an empty answer is handled here too.
    if (!q.next()) {
        out.error = QStringLiteral("the site archive holds no bytes of %1").arg(what);
        return out;
    }
    const QByteArray bytes = q.value(0).toByteArray();
    // Both hashes are lower-case hex and compare as text. changedSha256 is set only in this case,
    // which lets the caller tell changed bytes from a failed query.
    if (const QString found = BytesSha256(bytes); found != r.sha256) {
        QFile::remove(path); // an earlier copy is no answer for what the server holds now
        out.changedSha256 = found;
        out.error = QStringLiteral("the site archive's bytes of %1 are not the ones its download recorded (SHA-256 %2, "
                                   "recorded %3): they were changed on the server and are not shown")
                        .arg(what, found, r.sha256);
        return out;
    }
    if (const QString e = MakeFolder(folder); !e.isEmpty()) {
        out.error = e;
        return out;
    }
    QSaveFile file(path);
    // QSaveFile writes beside the target and moves the file into place in commit(), so path never
    // holds half a log. A short write or a failed commit leaves an earlier copy as it was.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        out.error = QStringLiteral("Cannot write \"%1\": %2").arg(QDir::toNativeSeparators(path), file.errorString());
        return out;
    }
    // Set only after the hash matched and the file was written, so a file name in the result
    // stands for the bytes that were recorded.
    out.file = path;
    return out;
}

} // namespace myrk5
