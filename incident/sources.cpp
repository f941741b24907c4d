/*
 * Finds the logs a review reads and reads them. ArchiveSources and FileSources turn devices or
 * paths into ReviewSource values without opening the logs themselves; ChooseReviewDownload decides
 * which of a device's downloads counts. ReadReviewLog later takes one path, hashes the bytes and
 * decodes them into rows. Failures come back as text, and empty text means success.
 */
#include "incident/sources.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "fleet/archiveindex.h"
#include "fleet/custody.h"
#include "log/entryreader.h"
#include "log/loader.h"
#include "log/logdocument.h"

namespace myrk5 {

namespace {

// The computer's local wall clock at a UTC moment, counted as review times are.
std::int64_t LocalSeconds(const QDateTime& utc)
{
    // The moment goes through text so that it is counted by the same parser as the span. An
    // invalid moment gives an empty text and so kNoTime.
    const QDateTime local = utc.toLocalTime();
    return ParseReviewTime(local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))).value_or(kNoTime);
}

ReviewSource SourceOf(const QString& archiveDir, const DownloadRecord& r)
{
    ReviewSource s;
    s.file = QDir(archiveDir).filePath(r.file);
    s.serial = r.serial.isEmpty() ? r.deviceKey : r.serial;
    s.clockDrift = r.clockDrift;
    s.downloaded = r.ended.isValid() ? r.ended : r.started;
    s.storedSha256 = r.sha256;
    s.record = r;
    return s;
}

} // namespace

// One pass, relying on records being oldest first. The result points into records, so it is good
// only while that vector is neither changed nor destroyed. On null, why is left as it was.
const DownloadRecord* ChooseReviewDownload(const std::vector<DownloadRecord>& records, std::int64_t to, QString& why)
{
    const DownloadRecord* latestWhole = nullptr;
    const DownloadRecord* latestLog = nullptr;
    for (const DownloadRecord& r : records) {
        if (!r.hasLog())
            continue;
        latestLog = &r;
        if (r.partial)
            continue;
        // With a span ending at 12:00 and whole downloads ended at 11:00, 13:00 and 15:00, the
        // loop passes the first and returns the one of 13:00. A record without an end time is
        // judged by its start.
        if (LocalSeconds(r.ended.isValid() ? r.ended : r.started) >= to) {
            why = QStringLiteral("the first whole download after the span");
            return &r;
        }
        latestWhole = &r;
    }
    if (latestWhole) {
        why = QStringLiteral("the latest whole download, made before the span's end: the log may stop early");
        return latestWhole;
    }
    if (latestLog)
        why = QStringLiteral("the latest download, not whole: the log may lack entries");
    return latestLog;
}

ReviewLog ReadReviewLog(const QString& file)
{
    ReviewLog log;
    // The bytes are read once: hashed as they are, and decoded as the grid decodes them.
    QByteArray bytes;
    // Appending works alike whether the bytes come in one piece or in several.
    const LogFileRead read = ReadLogFile(file, [&](const char* data, std::size_t size) {
        bytes.append(data, qsizetype(size));
        return true;
    });
    if (!read.error.isEmpty()) {
        log.error = read.error;
        return log;
    }
    // Set before decoding, so a log that was read but cannot be decoded still carries its hash.
    log.sha256 = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    LogDocument document;
    document.loadBytes(bytes, DecodeOptions {}, file, kGridRowCap);
    if (!document.ok()) {
        log.error = document.result().Error;
        return log;
    }
    log.rows = document.rows();
    return log;
}

QString ArchiveSources(const QString& archiveDir, const QStringList& serials, std::int64_t /*from*/, std::int64_t to,
                       std::vector<ReviewSource>& out)
{
    if (!QFileInfo(archiveDir).isDir())
        return QStringLiteral("%1 is no folder").arg(archiveDir);
    if (!QFileInfo::exists(QDir(archiveDir).filePath(QLatin1String(ArchiveIndex::kFileName))))
        return QStringLiteral("%1 holds no archive index (%2)").arg(archiveDir, QLatin1String(ArchiveIndex::kFileName));
    ArchiveIndex index;
    if (const QString e = index.open(archiveDir); !e.isEmpty())
        return e;
    // keys is a copy that may be filled in below; serials itself stays as given, because its being
    // empty decides later whether a device without a log is skipped or ends the call.
    QStringList keys = serials;
    if (keys.isEmpty())
        for (const ArchiveIndex::History& h : index.histories())
            keys << h.latest.deviceKey;
    for (const QString& key : keys) {
        const std::vector<DownloadRecord> records = index.records(key);
        QString why;
        const DownloadRecord* chosen = ChooseReviewDownload(records, to, why);
        if (!chosen) {
            if (serials.isEmpty())
                continue; // a device whose downloads gave no log
            return QStringLiteral("the archive has no log of %1").arg(key);
        }
        out.push_back(SourceOf(archiveDir, *chosen));
        out.back().choice = why;
    }
    if (out.empty())
        return QStringLiteral("the archive %1 holds no log").arg(archiveDir);
    return {};
}

// A file that lies in no archive, or whose archive cannot be opened, keeps its base name as serial
// and has no clock drift.
std::vector<ReviewSource> FileSources(const QStringList& files)
{
    std::vector<ReviewSource> out;
    for (const QString& f : files) {
        ReviewSource s;
        s.file = f;
        s.serial = QFileInfo(f).completeBaseName();
        // A file inside an archive is checked against its record there, as myrk5 verify does.
        if (const QString dir = ArchiveHolding(f); !dir.isEmpty()) {
            ArchiveIndex index;
            if (index.openToRead(dir).isEmpty()) {
                // The records' file paths are compared relative to the archive folder, so the
                // given path is made absolute and then relative to it.
                const QString rel = QDir(dir).relativeFilePath(QFileInfo(f).absoluteFilePath());
                // There is no break: when several records name the same file, the last one in the
                // index's order stays.
                for (const DownloadRecord& r : index.records())
                    if (r.file == rel)
                        s.record = r; // the latest
                // Its record also knows the device and how far its clock was off.
                if (s.record) {
                    s.storedSha256 = s.record->sha256;
                    s.clockDrift = s.record->clockDrift;
                    s.downloaded = s.record->ended.isValid() ? s.record->ended : s.record->started;
                    // A record without a serial leaves the file's name in place, so the lane still
                    // has a label.
                    if (!s.record->serial.isEmpty())
                        s.serial = s.record->serial;
                }
            }
        }
        out.push_back(s);
    }
    return out;
}

} // namespace myrk5
