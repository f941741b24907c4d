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

class SiteArchive {
public:
    static constexpr int kSchemaVersion = 2;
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

    // The schema version found (or made) at open.
    int schemaVersion() const { return version_; }

private:
    QString fail(const QSqlError& e, const char* what);
    QString upgrade();

    QString connection_;
    SiteSettings settings_;
    QString error_;
    bool unreachable_ = false;
    int version_ = 0;
};

} // namespace myrk5
