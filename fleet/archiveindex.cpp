#include "fleet/archiveindex.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <filesystem>

#include "log/analysis.h"
#include "log/logdocument.h"
#include "protocol/replies.h"

namespace myrk5 {

namespace {

constexpr const char* kDriver = "QSQLITE";

// The first schema; each later version is the statements that bring the one before to it.
const char* const kSchema1[] = {
    "CREATE TABLE downloads ("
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
};

// Chain of custody: the hash of each download's file, the device clock and the program;
// the checks made of the files; what kind of folder the index is in. Old records keep no
// hash (NULL).
const char* const kUpgrade2[] = {
    "ALTER TABLE downloads ADD COLUMN sha256 TEXT",
    "ALTER TABLE downloads ADD COLUMN device_clock TEXT",
    "ALTER TABLE downloads ADD COLUMN program_version TEXT",
    "CREATE INDEX downloads_by_file ON downloads (file, id)",
    "CREATE TABLE file_checks (file TEXT PRIMARY KEY, size INTEGER NOT NULL, modified INTEGER NOT NULL,"
    " recorded TEXT NOT NULL, found TEXT NOT NULL)",
    "CREATE TABLE archive_info (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
};

constexpr char kDownloadFolderKind[] = "download folder";

const QString kColumns1 = QStringLiteral(
    "id, started, ended, serial, device_key, model, build, radio, device_path, entries, blocks, given_up, "
    "outcome, partial, file, clock_drift_s, clock_set, seconds, note");
// The columns a version-1 index lacks, read as NULL from one opened to read.
const QString kColumns2 = QStringLiteral("sha256, device_clock, program_version");
constexpr int kColumnCount = 22;

QString NewConnectionName()
{
    static std::atomic<int> next {0};
    return QStringLiteral("myrk5-archive-%1").arg(next.fetch_add(1));
}

QString TimeText(const QDateTime& t) { return t.toUTC().toString(Qt::ISODateWithMs); }
QDateTime TimeOf(const QVariant& v)
{
    QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t;
}

// Text columns are NOT NULL: an empty text is stored as such, never as NULL.
QVariant Text(const QString& s) { return s.isNull() ? QVariant(QStringLiteral("")) : QVariant(s); }

QVariant Nullable(const QString& s) { return s.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(s); }

QVariant Maybe(const std::optional<qint64>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::LongLong)); }
std::optional<qint64> MaybeOf(const QVariant& v) { return v.isNull() ? std::nullopt : std::optional(v.toLongLong()); }

DownloadRecord RecordOf(const QSqlQuery& q)
{
    DownloadRecord r;
    r.id = q.value(0).toLongLong();
    r.started = TimeOf(q.value(1));
    r.ended = TimeOf(q.value(2));
    r.serial = q.value(3).toString();
    r.deviceKey = q.value(4).toString();
    r.model = q.value(5).toString();
    r.build = q.value(6).toString();
    r.radio = q.value(7).toString();
    r.devicePath = q.value(8).toString();
    r.entries = q.value(9).toLongLong();
    r.blocks = q.value(10).toInt();
    r.givenUp = q.value(11).toInt();
    r.outcome = q.value(12).toString();
    r.partial = q.value(13).toInt() != 0;
    r.file = q.value(14).toString();
    r.clockDrift = MaybeOf(q.value(15));
    if (!q.value(16).isNull())
        r.clockSet = q.value(16).toInt() != 0;
    r.seconds = q.value(17).toDouble();
    r.note = q.value(18).toString();
    r.sha256 = q.value(19).toString();
    r.deviceClock = q.value(20).toString();
    r.programVersion = q.value(21).toString();
    return r;
}

} // namespace

ArchiveIndex::ArchiveIndex() : connection_(NewConnectionName()) { }

ArchiveIndex::~ArchiveIndex()
{
    if (QSqlDatabase::contains(connection_)) {
        QSqlDatabase::database(connection_, false).close();
        QSqlDatabase::removeDatabase(connection_);
    }
}

QString ArchiveIndex::path() const { return QDir(dir_).filePath(QLatin1String(kFileName)); }

bool ArchiveIndex::isOpen() const
{
    return QSqlDatabase::contains(connection_) && QSqlDatabase::database(connection_, false).isOpen();
}

QString ArchiveIndex::exec(const QString& sql) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (q.exec(sql))
        return {};
    return q.lastError().text();
}

QString ArchiveIndex::columns() const
{
    return kColumns1 + QStringLiteral(", ") + (version_ >= 2 ? kColumns2 : QStringLiteral("NULL, NULL, NULL"));
}

QString ProgramVersion() { return QStringLiteral(MYRK5_VERSION); }

QString ArchiveIndex::openToRead(const QString& dir)
{
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(kDriver)))
        return QStringLiteral("the SQLite driver of Qt (QSQLITE) is not installed (Debian: libqt6sql6-sqlite)");
    dir_ = dir;
    if (!QFileInfo(path()).isFile())
        return QStringLiteral("%1 holds no archive index (%2)")
            .arg(QDir::toNativeSeparators(dir), QLatin1String(kFileName));
    QSqlDatabase db = QSqlDatabase::contains(connection_)
        ? QSqlDatabase::database(connection_, false)
        : QSqlDatabase::addDatabase(QLatin1String(kDriver), connection_);
    db.close();
    db.setDatabaseName(path());
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyMs));
    if (!db.open())
        return QStringLiteral("the archive index %1 cannot be opened: %2").arg(path(), db.lastError().text());
    const auto fail = [&](const QString& why) {
        db.close();
        return QStringLiteral("the archive index %1: %2").arg(path(), why);
    };
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return fail(q.lastError().text());
    version_ = q.value(0).toInt();
    q.finish();
    if (version_ > kSchemaVersion)
        return fail(QStringLiteral("it was written by a newer version of this program (schema %1; this one knows up "
                                   "to %2)")
                        .arg(version_)
                        .arg(kSchemaVersion));
    // A file that is no SQLite database fails here, not at open.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM downloads")) || !q.next())
        return fail(q.lastError().text().isEmpty() ? QStringLiteral("it holds no downloads table")
                                                   : q.lastError().text());
    kind_ = Kind::Archive;
    if (version_ >= 2 && q.exec(QStringLiteral("SELECT value FROM archive_info WHERE key = 'kind'")) && q.next() &&
        q.value(0).toString() == QLatin1String(kDownloadFolderKind))
        kind_ = Kind::DownloadFolder;
    return {};
}

QString ArchiveIndex::open(const QString& dir, Kind kind)
{
    if (!QSqlDatabase::isDriverAvailable(QLatin1String(kDriver)))
        return QStringLiteral("the SQLite driver of Qt (QSQLITE) is not installed (Debian: libqt6sql6-sqlite)");
    dir_ = dir;
    QSqlDatabase db = QSqlDatabase::contains(connection_)
        ? QSqlDatabase::database(connection_, false)
        : QSqlDatabase::addDatabase(QLatin1String(kDriver), connection_);
    db.close();
    db.setDatabaseName(path());
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyMs));
    if (!db.open())
        return QStringLiteral("the archive index %1 cannot be opened: %2").arg(path(), db.lastError().text());
    const auto fail = [&](const QString& why) {
        db.close();
        return QStringLiteral("the archive index %1: %2").arg(path(), why);
    };
    for (const char* pragma : {"PRAGMA journal_mode = DELETE", "PRAGMA synchronous = FULL"})
        if (const QString e = exec(QLatin1String(pragma)); !e.isEmpty())
            return fail(e);
    // The schema is made once, by whichever program takes the write lock first.
    if (const QString e = exec(QStringLiteral("BEGIN IMMEDIATE")); !e.isEmpty())
        return fail(e);
    QSqlQuery q(db);
    int version = 0;
    if (q.exec(QStringLiteral("PRAGMA user_version")) && q.next())
        version = q.value(0).toInt();
    QString error;
    if (version > kSchemaVersion) {
        error = QStringLiteral("it was written by a newer version of this program (schema %1; this one knows up to %2)")
                    .arg(version)
                    .arg(kSchemaVersion);
    } else if (version < kSchemaVersion) {
        const auto run = [&](const auto& statements) {
            for (const char* statement : statements)
                if (error.isEmpty())
                    error = exec(QLatin1String(statement));
        };
        if (version < 1)
            run(kSchema1);
        if (version < 2)
            run(kUpgrade2);
        // Only a new index takes the kind asked for; an archive stays one.
        if (version == 0 && kind == Kind::DownloadFolder && error.isEmpty())
            error = exec(QStringLiteral("INSERT INTO archive_info (key, value) VALUES ('kind', '%1')")
                             .arg(QLatin1String(kDownloadFolderKind)));
        if (error.isEmpty())
            error = exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion));
    }
    version_ = kSchemaVersion;
    kind_ = Kind::Archive;
    if (error.isEmpty() && q.exec(QStringLiteral("SELECT value FROM archive_info WHERE key = 'kind'")) && q.next() &&
        q.value(0).toString() == QLatin1String(kDownloadFolderKind))
        kind_ = Kind::DownloadFolder;
    q.finish();
    if (!error.isEmpty()) {
        exec(QStringLiteral("ROLLBACK"));
        return fail(error);
    }
    if (const QString e = exec(QStringLiteral("COMMIT")); !e.isEmpty())
        return fail(e);
    return {};
}

QString ArchiveIndex::insert(DownloadRecord& r)
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT INTO downloads (started, ended, serial, device_key, model, build, radio, "
                             "device_path, entries, blocks, given_up, outcome, partial, file, clock_drift_s, "
                             "clock_set, seconds, note, sha256, device_clock, program_version) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    if (r.programVersion.isEmpty())
        r.programVersion = ProgramVersion();
    const QVariant clockSet = r.clockSet ? QVariant(int(*r.clockSet)) : QVariant(QMetaType(QMetaType::Int));
    for (const QVariant& v : {Text(TimeText(r.started)),
                              Text(TimeText(r.ended)),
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
                              Nullable(r.sha256),
                              Nullable(r.deviceClock),
                              Nullable(r.programVersion)})
        q.addBindValue(v);
    if (!q.exec())
        return q.lastError().text();
    r.id = q.lastInsertId().toLongLong();
    return {};
}

QString ArchiveIndex::inTransaction(const std::function<QString()>& write)
{
    if (!isOpen())
        return QStringLiteral("the archive index is not open");
    if (const QString e = exec(QStringLiteral("BEGIN IMMEDIATE")); !e.isEmpty())
        return e;
    if (const QString error = write(); !error.isEmpty()) {
        exec(QStringLiteral("ROLLBACK"));
        return error;
    }
    return exec(QStringLiteral("COMMIT"));
}

QString ArchiveIndex::add(DownloadRecord& r, const std::optional<FileFigures>& figures)
{
    return inTransaction([&] {
        if (r.hasLog()) {
            // Another program may have adopted the file between its writing and this record.
            QSqlQuery q(QSqlDatabase::database(connection_, false));
            q.prepare(QStringLiteral("DELETE FROM downloads WHERE file = ? AND outcome = ?"));
            q.addBindValue(r.file);
            q.addBindValue(QString::fromLatin1(kAdoptedOutcome));
            if (!q.exec())
                return q.lastError().text();
        }
        QString error = insert(r);
        if (error.isEmpty() && figures)
            error = writeFigures({*figures});
        return error;
    });
}

QString ArchiveIndex::adopt(std::vector<DownloadRecord>& records)
{
    return inTransaction([&] {
        // Read under the write lock: a record added meanwhile is seen, not doubled.
        const QSet<QString> named = files();
        for (DownloadRecord& r : records) {
            if (named.contains(r.file))
                continue;
            if (const QString e = insert(r); !e.isEmpty())
                return e;
        }
        return QString();
    });
}

QSet<QString> ArchiveIndex::files() const
{
    QSet<QString> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT DISTINCT file FROM downloads WHERE file <> ''"));
    while (q.next())
        out.insert(q.value(0).toString());
    return out;
}

QString ArchiveIndex::putFigures(const std::vector<FileFigures>& figures)
{
    return inTransaction([&] { return writeFigures(figures); });
}

QString ArchiveIndex::writeFigures(const std::vector<FileFigures>& figures)
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO file_figures (file, size, modified, since, error, entries, "
                             "last_time, alarms_since, rollcalls_unanswered_since, battery_last, battery_low_since) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?)"));
    QString error;
    for (const FileFigures& f : figures) {
        for (const QVariant& v : {Text(f.file), QVariant(f.size), QVariant(f.modified), QVariant(f.since),
                                  Text(f.error), QVariant(f.entries), QVariant(f.lastTime), QVariant(f.alarmsSince),
                                  QVariant(f.rollCallsUnansweredSince), Maybe(f.batteryLast), Maybe(f.batteryLowSince)})
            q.addBindValue(v);
        if (!q.exec()) {
            error = q.lastError().text();
            break;
        }
    }
    return error;
}

std::vector<DownloadRecord> ArchiveIndex::records(const QString& deviceKey) const
{
    std::vector<DownloadRecord> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    if (deviceKey.isEmpty()) {
        q.exec(QStringLiteral("SELECT %1 FROM downloads ORDER BY id").arg(columns()));
    } else {
        q.prepare(QStringLiteral("SELECT %1 FROM downloads WHERE device_key = ? ORDER BY id").arg(columns()));
        q.addBindValue(deviceKey);
        q.exec();
    }
    while (q.next())
        out.push_back(RecordOf(q));
    return out;
}

std::vector<DownloadRecord> ArchiveIndex::recordsAfter(qint64 afterId, int limit) const
{
    std::vector<DownloadRecord> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT %1 FROM downloads WHERE id > ? ORDER BY id LIMIT ?").arg(columns()));
    q.addBindValue(afterId);
    q.addBindValue(limit);
    q.exec();
    while (q.next())
        out.push_back(RecordOf(q));
    return out;
}

std::optional<qint64> ArchiveIndex::countAfter(qint64 afterId) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM downloads WHERE id > ?"));
    q.addBindValue(afterId);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::optional<qint64> ArchiveIndex::lastId() const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    if (!q.exec(QStringLiteral("SELECT COALESCE(MAX(id), 0) FROM downloads")) || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

std::vector<ArchiveIndex::History> ArchiveIndex::histories() const
{
    std::vector<History> out;
    QHash<QString, std::size_t> at;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    // One pass over the table finds each device's count and the ids of its latest, latest
    // whole and latest with a file; only those records are read, each once however many of
    // the three it is.
    q.exec(QStringLiteral("WITH g AS (SELECT device_key AS key, COUNT(*) AS n, MAX(id) AS latest, "
                          "MAX(CASE WHEN file <> '' AND partial = 0 THEN id END) AS whole, "
                          "MAX(CASE WHEN file <> '' THEN id END) AS log FROM downloads GROUP BY device_key) "
                          "SELECT %1, g.n, g.latest, g.whole, g.log FROM g "
                          "JOIN downloads AS d ON d.id IN (g.latest, g.whole, g.log) ORDER BY g.key, d.id")
               .arg(columns()));
    while (q.next()) {
        DownloadRecord r = RecordOf(q);
        if (!at.contains(r.deviceKey)) {
            at.insert(r.deviceKey, out.size());
            out.emplace_back().downloads = q.value(kColumnCount).toInt();
        }
        History& h = out.back();
        if (r.id == q.value(kColumnCount + 2).toLongLong())
            h.whole = r;
        if (r.id == q.value(kColumnCount + 3).toLongLong())
            h.latestLog = r;
        if (r.id == q.value(kColumnCount + 1).toLongLong())
            h.latest = std::move(r);
    }
    // The earlier whole records' files only. A device's come latest first: the first is its
    // latest whole, the rest the earlier ones; its key is looked up once, not per file.
    q.exec(QStringLiteral("SELECT device_key, file FROM downloads WHERE file <> '' AND partial = 0 "
                          "ORDER BY device_key, id DESC"));
    std::optional<QString> key;
    History* h = nullptr;
    while (q.next()) {
        QString rowKey = q.value(0).toString();
        if (key == rowKey) {
            if (h)
                h->earlierWholes.push_back(q.value(1).toString());
            continue;
        }
        key = std::move(rowKey);
        const auto it = at.constFind(*key);
        h = it == at.constEnd() ? nullptr : &out[*it];
    }
    return out;
}

std::vector<QString> ArchiveIndex::wholeFiles(const QString& deviceKey) const
{
    std::vector<QString> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT file FROM downloads WHERE device_key = ? AND file <> '' AND partial = 0 "
                             "ORDER BY id DESC"));
    q.addBindValue(deviceKey);
    q.exec();
    while (q.next())
        out.push_back(q.value(0).toString());
    return out;
}

QHash<QString, DownloadRecord> ArchiveIndex::latestByFile() const
{
    QHash<QString, DownloadRecord> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT %1 FROM downloads WHERE id IN (SELECT MAX(id) FROM downloads WHERE file <> '' "
                          "GROUP BY file)")
               .arg(columns()));
    while (q.next()) {
        DownloadRecord r = RecordOf(q);
        out.insert(r.file, std::move(r));
    }
    return out;
}

QHash<QString, FileCheck> ArchiveIndex::checks() const
{
    QHash<QString, FileCheck> out;
    if (version_ < 2)
        return out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT file, size, modified, recorded, found FROM file_checks"));
    while (q.next()) {
        FileCheck c {q.value(0).toString(), q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toString(),
                     q.value(4).toString()};
        out.insert(c.file, c);
    }
    return out;
}

QString ArchiveIndex::putChecks(const std::vector<FileCheck>& checks)
{
    return inTransaction([&] {
        QSqlQuery q(QSqlDatabase::database(connection_, false));
        q.prepare(QStringLiteral(
            "INSERT OR REPLACE INTO file_checks (file, size, modified, recorded, found) VALUES (?,?,?,?,?)"));
        for (const FileCheck& c : checks) {
            for (const QVariant& v :
                 {Text(c.file), QVariant(c.size), QVariant(c.modified), Text(c.recorded), Text(c.found)})
                q.addBindValue(v);
            if (!q.exec())
                return q.lastError().text();
        }
        return QString();
    });
}

namespace {

const QString kFigureColumns = QStringLiteral("file, size, modified, since, error, entries, last_time, alarms_since, "
                                              "rollcalls_unanswered_since, battery_last, battery_low_since");

FileFigures FiguresOf(const QSqlQuery& q)
{
    FileFigures f;
    f.file = q.value(0).toString();
    f.size = q.value(1).toLongLong();
    f.modified = q.value(2).toLongLong();
    f.since = q.value(3).toLongLong();
    f.error = q.value(4).toString();
    f.entries = q.value(5).toLongLong();
    f.lastTime = q.value(6).toLongLong();
    f.alarmsSince = q.value(7).toLongLong();
    f.rollCallsUnansweredSince = q.value(8).toLongLong();
    f.batteryLast = MaybeOf(q.value(9));
    f.batteryLowSince = MaybeOf(q.value(10));
    return f;
}

} // namespace

std::optional<FileFigures> ArchiveIndex::figuresOf(const QString& file) const
{
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.prepare(QStringLiteral("SELECT %1 FROM file_figures WHERE file = ?").arg(kFigureColumns));
    q.addBindValue(file);
    if (q.exec() && q.next())
        return FiguresOf(q);
    return std::nullopt;
}

QHash<QString, FileFigures> ArchiveIndex::figures() const
{
    QHash<QString, FileFigures> out;
    QSqlQuery q(QSqlDatabase::database(connection_, false));
    q.setForwardOnly(true);
    q.exec(QStringLiteral("SELECT %1 FROM file_figures").arg(kFigureColumns));
    while (q.next()) {
        FileFigures f = FiguresOf(q);
        out.insert(f.file, f);
    }
    return out;
}

FileFigures AnalyseFileFigures(const QString& archiveDir, const QString& file, qint64 since)
{
    return AnalyseFileFigures(archiveDir, file, [since](qint64) { return since; });
}

qint64 CountSince(qint64 lastTime, const std::vector<QString>& earlier,
                  const std::function<qint64(const QString& file)>& lastTimeOf)
{
    for (const QString& file : earlier)
        if (const qint64 t = lastTimeOf(file); t >= 0 && t < lastTime)
            return t;
    return -1;
}

FileFigures AnalyseFileFigures(const QString& archiveDir, const QString& file,
                               const std::function<qint64(qint64 lastTime)>& sinceFor)
{
    FileFigures f;
    f.file = file;
    const QString path = QDir(archiveDir).filePath(file);
    const QFileInfo info(path);
    f.size = info.exists() ? info.size() : -1;
    f.modified = info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0;
    // Read as the window reads it and analysed as it is read: the figures are the charts'.
    DecodeOptions options;
    options.Text = false;
    options.KeepRows = false;
    options.Analyse = true;
    LogDocument log;
    if (!log.load(path, options)) {
        f.error = log.result().Error;
        f.since = sinceFor(f.lastTime);
        return f;
    }
    const LogAnalysis a = Analyse(log);
    f.entries = log.result().Stored;
    f.lastTime = a.Last;
    const qint64 since = f.since = sinceFor(f.lastTime);
    f.alarmsSince = std::count_if(a.AlarmTimes.begin(), a.AlarmTimes.end(), [&](std::int64_t t) { return t > since; });
    f.rollCallsUnansweredSince = std::count_if(a.Messages.begin(), a.Messages.end(), [&](const RadioMessage& m) {
        return m.Kind == MessageKind::RollCall && m.Sent > since && !m.Answered();
    });
    if (a.BatteryLast)
        f.batteryLast = *a.BatteryLast;
    for (const SeriesPoint& p : a.Battery)
        if (p.Time > since && (!f.batteryLowSince || p.Value < *f.batteryLowSince))
            f.batteryLowSince = p.Value;
    return f;
}

QString MakeFolder(const QString& dir)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path path(QDir::cleanPath(QDir(dir).absolutePath()).toStdU16String());
    if (fs::is_directory(path, ec))
        return {};
    // A file in the way is named: the system says only "Not a directory" or "File exists".
    for (fs::path at = path; !at.empty(); at = at.parent_path()) {
        if (fs::exists(at, ec)) {
            if (!fs::is_directory(at, ec))
                return QObject::tr("%1 is a file, not a folder")
                    .arg(QDir::toNativeSeparators(QString::fromStdU16String(at.u16string())));
            break;
        }
        if (at == at.parent_path())
            break;
    }
    fs::create_directories(path, ec);
    if (!ec && fs::is_directory(path, ec))
        return {};
    return ec ? QString::fromLocal8Bit(ec.message()) : QObject::tr("it cannot be made");
}

} // namespace myrk5
