// The site archive on the MariaDB server: every station's download records with the
// figures of their logs and the logs' bytes, and the fleet table over all of them.
//
// The program makes and upgrades the tables itself: site_schema holds a row per version
// applied, and an upgrade runs under the server lock GET_LOCK so that two PCs starting
// together do it once. A record is stored with its bytes in one transaction; the unique
// key on (station, serial, download end, file hash) turns a second send of it into a
// duplicate, which counts as sent. Every value goes in as a bound parameter.
#pragma once

#include <QByteArray>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>
#include <vector>

#include "fleet/archiveindex.h"
#include "fleet/fleettable.h"
#include "site/sitesettings.h"

namespace myrk5 {

// The SHA-256 of the file's bytes, lower-case hex; empty when it cannot be read.
QString BytesSha256(const QByteArray& bytes);

// One local record as the site archive takes it.
struct SiteRecord {
    QString station;
    DownloadRecord record; // record.id is the station's local id
    std::optional<FileFigures> figures;
    QString sha256; // of bytes; empty when the record has no file
    std::optional<QByteArray> bytes; // the log file's bytes; none when it has no file
};

// One record on the server, as a reader of the logs chooses among them.
struct SiteDownload {
    qint64 id = 0; // the server's row
    QString station;
    // record.id is the station's local id; record.file is empty when the server holds no
    // bytes of the log (none written, or changed at the station before it was sent).
    DownloadRecord record;
};

// The key the server groups a device's records by: the serial, or station/device key.
QString SiteFleetKey(const QString& station, const QString& serial, const QString& deviceKey);

// A device's latest whole download with a log on the server (records oldest first); null when
// it has none.
const SiteDownload* LatestWholeDownload(const std::vector<SiteDownload>& records);

// Where the windows keep the logs fetched from the server: the user's cache folder.
QString SiteCacheFolder();

// A log fetched from the server: the file in the cache folder, its bytes as the record's
// SHA-256 vouches for them.
struct FetchedLog {
    QString file; // empty on failure
    QString error; // why not, in plain words
    QString changedSha256; // the hash of the server's bytes when they were not the recorded ones
};

class SiteArchive {
public:
    static constexpr int kSchemaVersion = 3;
    // How long a PC waits for another one's schema upgrade, in seconds.
    static constexpr int kSchemaLockS = 30;
    static constexpr int kConnectTimeoutS = 5;
    static constexpr int kQueryTimeoutS = 30;

    SiteArchive();
    ~SiteArchive();
    SiteArchive(const SiteArchive&) = delete;
    SiteArchive& operator=(const SiteArchive&) = delete;

    // Connects and makes or upgrades the schema. Belongs to the thread that opens it.
    // Empty on success, else why not, in plain words and never with the password.
    QString open(const SiteSettings& settings);
    void close();
    bool isOpen() const;
    // The last failure was the server out of reach (not a refusal).
    bool unreachable() const { return unreachable_; }
    const QString& lastError() const { return error_; }

    // The highest local record id of the station on the server (0 when none); nullopt on failure.
    std::optional<qint64> sentUpTo(const QString& station);

    enum class Sent { Stored, Duplicate, Failed };
    Sent send(const SiteRecord& record);

    // The fleet table across stations, aggregated by the server: one row per serial
    // (a device without one per station and connection name).
    FleetLoad fleet();

    // The fleet keys of every device on the server, sorted; nullopt on failure.
    std::optional<QStringList> fleetKeys();
    // Every record of a device (its fleet key), oldest first; nullopt on failure.
    std::optional<std::vector<SiteDownload>> downloads(const QString& fleetKey);
    // One record by its station and local id, or by its server row; nullopt when there is
    // none (lastError() empty) or on failure.
    std::optional<SiteDownload> download(const QString& station, qint64 localId);
    std::optional<SiteDownload> download(qint64 id);

    // Fetches the record's log into cacheDir/<station>/<row>/<file name> and checks its bytes
    // against the record's SHA-256 first: bytes that do not match are never written, and a
    // copy fetched before is removed, not taken for them. Reads only.
    FetchedLog fetchLog(const SiteDownload& download, const QString& cacheDir);

    // The schema version found (or made) at open.
    int schemaVersion() const { return version_; }

private:
    QString fail(const QSqlError& e, const char* what);
    QString upgrade();
    std::optional<std::vector<SiteDownload>> readDownloads(const QString& where, const QVariantList& values);

    QString connection_;
    SiteSettings settings_;
    QString error_;
    bool unreachable_ = false;
    int version_ = 0;
};

} // namespace myrk5
