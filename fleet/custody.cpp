/*
 * Hashes downloaded logs, fills in and stores the record of a single download, and later judges
 * files against the hashes stored. One DownloadRecord passes through DownloadBegun, DownloadEnded
 * and RecordDownload in that order, as the end is timed from the start and the last step puts the
 * record in an index. For a check, VerifyFiles and CheckedVerdict obtain a file's hash and leave
 * the verdict to Judge, so both follow one set of rules. Nothing is remembered here between calls:
 * the index, or the caller's kept and fresh, carries it.
 */
#include "fleet/custody.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

#include "acquisition/logdownload.h"
#include "config/configcommands.h"
#include "device/session.h"
#include "fleet/dockjob.h"

namespace myrk5 {

QString FileSha256(const QString& path, QString* error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Reads to the end of the file; a read that fails midway returns empty rather than the hash of
    // the part read.
    if (!hash.addData(&f)) {
        if (error)
            *error = f.errorString();
        return {};
    }
    return QString::fromLatin1(hash.result().toHex());
}

QString ArchiveHolding(const QString& filePath)
{
    QDir dir = QFileInfo(filePath).absoluteDir();
    // Climbs one folder at a time and stops at the first index: for /a/x/1.log with the index in
    // /a it looks in /a/x, then in /a. At the root cdUp fails, which ends the loop.
    for (;;) {
        if (QFileInfo(dir.filePath(QLatin1String(ArchiveIndex::kFileName))).isFile())
            return dir.absolutePath();
        if (!dir.cdUp())
            return {};
    }
}

DownloadRecord DownloadBegun(const DeviceSession& session)
{
    DownloadRecord r;
    r.started = QDateTime::currentDateTimeUtc();
    r.serial = session.deviceSerial();
    if (const auto m = session.model())
        r.model = QString::fromLatin1(m->name);
    r.build = session.identity().buildNumber.value_or(QString());
    r.radio = session.identity().radioVersion.value_or(QString());
    if (const DeviceChannel* channel = session.Z5Device())
        r.devicePath = QString::fromStdString(channel->info().path);
    // Needs the serial and the path, so it comes after both are set; the path is empty when the
    // session has no device channel.
    r.deviceKey = DeviceKey(r.serial, r.devicePath.toStdString());
    return r;
}

Task<QString> ReadClockInto(SequenceRunner& runner, DeviceConfig& config, DownloadRecord& record)
{
    const ConfigResult read = co_await config.clockRead(runner);
    // Taken straight after the read, since any time spent in between would count as drift.
    const QDateTime now = QDateTime::currentDateTime();
    if (!read.ok() || !read.values.clock)
        co_return read.message.isEmpty() ? QString() : DockJob::tr("clock not read: %1").arg(read.message);
    const Bytes4& b = *read.values.clock;
    const auto device = DeviceClockTime(b[0], b[1], b[2], b[3]);
    if (!device)
        co_return DockJob::tr("the device clock holds no valid time");
    // Positive when the device is ahead: 12:00:05 on the device against 12:00:00 here gives 5, the
    // reverse -5.
    record.clockDrift = now.secsTo(*device);
    record.deviceClock = device->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    co_return QString();
}

void DownloadEnded(DownloadRecord& r, const LogDownload& download)
{
    r.ended = QDateTime::currentDateTimeUtc();
    r.seconds = double(r.started.msecsTo(r.ended)) / 1000.0;
    const Outcome o = download.result().outcome;
    r.blocks = download.storedBlocks();
    r.entries = download.storedEntries();
    r.givenUp = download.givenUpBlocks();
    r.outcome = RecordOutcome(o, r.blocks);
    // A damaged download still counts as whole; any other outcome but Done, such as Cancelled,
    // marks the record partial.
    r.partial = o != Outcome::Done && o != Outcome::Damaged;
    r.sha256 = download.sha256();
    if (o != Outcome::Done && !download.result().message.isEmpty())
        r.note = download.result().message;
}

QString RecordDownload(const QString& filePath, DownloadRecord record)
{
    QString dir = ArchiveHolding(filePath);
    const bool own = dir.isEmpty();
    if (own)
        dir = QFileInfo(filePath).absolutePath();
    ArchiveIndex index;
    if (const QString e = index.open(dir, own ? ArchiveIndex::Kind::DownloadFolder : ArchiveIndex::Kind::Archive);
        !e.isEmpty())
        return e;
    // Relative to the folder of the index, as VerifyFiles looks records up by that path:
    // /a/x/1.log in archive /a becomes x/1.log.
    record.file = QDir(dir).relativeFilePath(QFileInfo(filePath).absoluteFilePath());
    return index.add(record);
}

QString VerdictWord(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Ok: return QStringLiteral("ok");
    case Verdict::Changed: return QStringLiteral("changed");
    case Verdict::NoRecord: return QStringLiteral("no record");
    case Verdict::Missing: return QStringLiteral("missing");
    }
    return {};
}

Verdict Judge(const DownloadRecord* record, const QString& found)
{
    if (!record)
        return Verdict::NoRecord;
    // Comes before the test of the record's own hash, so that a file gone is Missing even when its
    // download kept no hash.
    if (found.isEmpty())
        return Verdict::Missing;
    if (record->sha256.isEmpty())
        return Verdict::NoRecord;
    if (record->sha256.compare(found, Qt::CaseInsensitive) != 0)
        return Verdict::Changed;
    return record->outcome == QLatin1String(kAdoptedOutcome) ? Verdict::NoRecord : Verdict::Ok;
}

std::vector<VerifiedFile> VerifyFiles(const ArchiveIndex& index, const QStringList& only)
{
    const QDir archive(index.dir());
    const QHash<QString, DownloadRecord> records = index.latestByFile();
    QStringList files = only;
    if (only.isEmpty()) {
        files = records.keys();
        QDirIterator it(archive.path(), {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << archive.relativeFilePath(it.next());
        // A recorded log still on disk is found twice, by its record and by the walk. Both are
        // needed: the records bring in files that are gone, the walk logs that have no record.
        files.removeDuplicates();
    }
    std::sort(files.begin(), files.end());
    std::vector<VerifiedFile> out;
    for (const QString& file : files) {
        VerifiedFile v {file, Verdict::NoRecord, {}};
        const QString path = archive.filePath(file);
        // A file that is gone and one that cannot be read both give an empty hash; only the second
        // leaves a text in error.
        const QString found = QFileInfo::exists(path) ? FileSha256(path, &v.error) : QString();
        const auto it = records.constFind(file);
        v.verdict = Judge(it == records.constEnd() ? nullptr : &*it, found);
        out.push_back(std::move(v));
    }
    return out;
}

Verdict CheckedVerdict(const QFileInfo& info, const DownloadRecord& record, QHash<QString, FileCheck>& kept,
                       std::vector<FileCheck>& fresh)
{
    if (!info.exists())
        return Verdict::Missing;
    if (record.sha256.isEmpty())
        return Verdict::NoRecord; // nothing to check against
    const qint64 size = info.size(), modified = info.lastModified().toMSecsSinceEpoch();
    auto it = kept.find(record.file);
    if (it == kept.end() || it->size != size || it->modified != modified || it->recorded != record.sha256) {
        FileCheck c {record.file, size, modified, record.sha256, FileSha256(info.filePath())};
        fresh.push_back(c);
        // Replaces the older check of this file, so a later call with the same kept does not read
        // it again. A failed read is kept too, with found empty, and is tried again only once the
        // size, time or recorded hash differs.
        it = kept.insert(record.file, c);
    }
    // The file exists here, but Judge takes an empty hash for Missing. The dash equals no hex
    // hash, so a file that could not be read comes out as Changed.
    return Judge(&record, it->found.isEmpty() ? QStringLiteral("-") : it->found);
}

} // namespace myrk5
