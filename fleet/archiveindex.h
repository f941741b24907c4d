// The archive's index: every download the dock made (when, which device, what it
// gave, where the file is) and the figures of each archived log, in an SQLite file in
// the archive folder (Qt SQL's QSQLITE driver).
//
// One transaction per record, with the rollback journal and full syncs: a program
// killed while it writes leaves each record whole or absent, and the next open rolls
// a half-written one back. The rollback journal rather than WAL because the archive
// may sit on a shared network folder, where WAL's shared memory does not work; the
// readers' short reads do not need WAL's concurrency. The schema's version is SQLite's
// user_version; a newer one than this program knows is refused, not guessed at, and an
// older one is brought up to date once, in the transaction that opens it.
//
// Each download keeps the SHA-256 of the file's bytes as written, so that anyone can later
// tell whether a file is still the one the device gave (VerifyFiles).
#pragma once

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace myrk5 {

// Figures of one archived log, as the fleet table shows them, with what they were
// computed from: the file's size and modification time, and since (the device time
// after which alarms, roll calls and battery lows count; -1 for all).
struct FileFigures {
    QString file; // relative to the archive folder, '/' separated
    qint64 size = -1;
    qint64 modified = 0; // ms since the epoch
    qint64 since = -1;
    QString error; // the log could not be read
    qint64 entries = 0;
    qint64 lastTime = -1; // the latest entry's device time; -1 when none
    qint64 alarmsSince = 0;
    qint64 rollCallsUnansweredSince = 0;
    std::optional<qint64> batteryLast; // hundredths of a volt
    std::optional<qint64> batteryLowSince; // the lowest reading after since
    bool operator==(const FileFigures&) const = default;
};

// The outcome of a record made from a log file that no record named: its dock was ended
// between writing the file and recording it.
inline constexpr char kAdoptedOutcome[] = "adopted";

// One download as the index keeps it.
struct DownloadRecord {
    qint64 id = 0;
    QDateTime started, ended; // UTC
    QString serial; // as read; empty when not read
    QString deviceKey; // the folder below the archive: the serial, or no-serial/<name>
    QString model, build, radio;
    QString devicePath;
    qint64 entries = 0;
    int blocks = 0; // stored in the file
    int givenUp = 0; // blocks stored with damaged entries marked
    QString outcome; // "ok", "damaged", "partial", ... (DockJob's texts)
    bool partial = false; // the file holds less than the device's whole log
    QString file; // relative to the archive folder; empty when none was written
    std::optional<qint64> clockDrift; // seconds the device clock was ahead of the computer's
    std::optional<bool> clockSet; // asked to set it: whether it reads back the time set
    double seconds = 0;
    QString note;
    QString sha256; // hex, of the file as written; empty when not kept (before hashes were)
    QString deviceClock; // the device clock as read ("yyyy-MM-dd HH:mm:ss", its own time); empty when not
    QString programVersion; // of the program that made the record
    bool hasLog() const { return !file.isEmpty(); }
    bool operator==(const DownloadRecord&) const = default;
};

// The check of one file against its download's hash, as last made, and when the file was
// as it is now (its size and modification time): it is made again only when they change.
struct FileCheck {
    QString file; // relative to the archive folder
    qint64 size = -1;
    qint64 modified = 0; // ms since the epoch
    QString recorded; // the hash checked against
    QString found; // the file's hash then; empty when it could not be read
    bool operator==(const FileCheck&) const = default;
};

class ArchiveIndex {
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr const char* kFileName = "archive-index.sqlite";
    // How long a write waits for another program's read or write to end.
    static constexpr int kBusyMs = 2000;

    ArchiveIndex();
    ~ArchiveIndex();
    ArchiveIndex(const ArchiveIndex&) = delete;
    ArchiveIndex& operator=(const ArchiveIndex&) = delete;

    // An index made by a single download (the window's, `myrk5 download`) in a folder that
    // was no archive: its files are the user's, in folders of the user's choosing, so none
    // is adopted.
    enum class Kind { Archive, DownloadFolder };
    // Opens (or makes, as kind) the index in dir, which must exist; empty on success, else
    // why not. Belongs to the thread that opens it.
    QString open(const QString& dir, Kind kind = Kind::Archive);
    // Opens an index that must be there, only to read it (a copy on read-only media); an
    // older schema is read as it is.
    QString openToRead(const QString& dir);
    Kind kind() const { return kind_; }
    bool isOpen() const;
    const QString& dir() const { return dir_; }
    QString path() const;

    // Adds the record and, when given, the figures of its file, as one transaction;
    // sets record.id. A record adopted for the same file gives way to it. Empty on
    // success, else why not.
    QString add(DownloadRecord& record, const std::optional<FileFigures>& figures = std::nullopt);
    // Adds, as one transaction, each record whose file no record names yet; sets the id of
    // those added, leaves the others' 0. Empty on success, else why not.
    QString adopt(std::vector<DownloadRecord>& records);
    // The files the records name.
    QSet<QString> files() const;
    // Every record, or one device's, oldest first.
    std::vector<DownloadRecord> records(const QString& deviceKey = {}) const;
    // The records after the one with id afterId, oldest first, at most limit; how many there are.
    std::vector<DownloadRecord> recordsAfter(qint64 afterId, int limit) const;
    std::optional<qint64> countAfter(qint64 afterId) const;
    // The highest record id (0 when none); nullopt when the index cannot be read.
    std::optional<qint64> lastId() const;
    // The files of a device's whole downloads (a log with its end, not partial), latest first.
    std::vector<QString> wholeFiles(const QString& deviceKey) const;

    // What the fleet table needs of each device, in device order.
    struct History {
        DownloadRecord latest;
        int downloads = 0;
        std::optional<DownloadRecord> whole; // the latest whole download
        std::vector<QString> earlierWholes; // the files of the whole ones before it, latest first
        std::optional<DownloadRecord> latestLog; // the latest with any file
    };
    std::vector<History> histories() const;

    // The figures kept for the files, by file; of one file.
    QHash<QString, FileFigures> figures() const;
    std::optional<FileFigures> figuresOf(const QString& file) const;
    QString putFigures(const std::vector<FileFigures>& figures);

    // The latest record of each file, by file.
    QHash<QString, DownloadRecord> latestByFile() const;
    // The checks kept, by file; stored for the next time.
    QHash<QString, FileCheck> checks() const;
    QString putChecks(const std::vector<FileCheck>& checks);

private:
    QString columns() const;
    QString exec(const QString& sql) const;
    // Runs write inside BEGIN IMMEDIATE ... COMMIT; rolls back when it returns an error.
    QString inTransaction(const std::function<QString()>& write);
    QString insert(DownloadRecord& record);
    QString writeFigures(const std::vector<FileFigures>& figures);
    QString connection_;
    QString dir_;
    int version_ = kSchemaVersion; // of the file, when opened to read
    Kind kind_ = Kind::Archive;
};

// The version of this program, as `myrk5 --version` gives it.
QString ProgramVersion();

// The file's figures as the analysis finds them (the same as `myrk5 stats` and the charts):
// alarms, unanswered roll calls and the lowest battery reading after since; its entries are
// those it stores, shown in the grid or not.
FileFigures AnalyseFileFigures(const QString& archiveDir, const QString& file, qint64 since);
// The same, with since chosen from the file's own latest entry time (-1 when it has none),
// the file read once.
FileFigures AnalyseFileFigures(const QString& archiveDir, const QString& file,
                               const std::function<qint64(qint64 lastTime)>& sinceFor);

// The device time after which the alarms, roll calls and battery lows of a whole log count,
// given its latest entry time: the latest entry of the latest earlier whole download that
// ends before it (earlier: their files, latest first). A download that brought nothing new,
// as a device docked again with the same log, is not the download before; -1 when none is.
qint64 CountSince(qint64 lastTime, const std::vector<QString>& earlier,
                  const std::function<qint64(const QString& file)>& lastTimeOf);

// Makes the folder dir with the folders above it: empty when it is there, else why not in
// the system's words ("Permission denied", "Read-only file system"), or the file that
// stands where a folder should be.
QString MakeFolder(const QString& dir);

} // namespace myrk5
