// Chain of custody of downloaded logs: the hash each download records, where a single
// download's record goes, and the check of files against the hashes recorded. Qt Core
// and Sql: the window, `myrk5 download`, `myrk5 verify` and the fleet table share it.
#pragma once

#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <vector>

#include "device/sequence.h"
#include "fleet/archiveindex.h"

namespace myrk5 {

class DeviceConfig;
class DeviceSession;
class LogDownload;

// The hex SHA-256 of the file's bytes; empty when it cannot be read (why in error).
QString FileSha256(const QString& path, QString* error = nullptr);

// The archive a file is in: the nearest folder at or above the file's folder that holds an
// index; empty when none does.
QString ArchiveHolding(const QString& filePath);

// A single download (the window's "Download Log", `myrk5 download`) as its record begins:
// when, and which device as the session knows it. DownloadEnded fills in how it ended.
DownloadRecord DownloadBegun(const DeviceSession& session);
void DownloadEnded(DownloadRecord& record, const LogDownload& download);
// Reads the device clock after a download into the record: what it read and how far it
// was ahead of the computer's (clockDrift), so that its log's times can be corrected
// later. Empty when read; else why not, for the record's note. One road for the dock, the
// window's download and `myrk5 download`.
Task<QString> ReadClockInto(SequenceRunner& runner, DeviceConfig& config, DownloadRecord& record);
// Records a single download into filePath: in the index of the archive holding the file,
// else in an index in the file's own folder, made then as a download folder (whose files
// are never adopted). Empty on success, else why not.
QString RecordDownload(const QString& filePath, DownloadRecord record);

enum class Verdict { Ok, Changed, NoRecord, Missing };
// "ok", "changed", "no record", "missing".
QString VerdictWord(Verdict verdict);
// The verdict on a file given its latest record (null when none) and its hash now (empty
// when it is gone or unreadable). Only a hash taken at the download vouches for a file: a
// record from before hashes were kept, or one adopted (its hash taken later, from the file
// as found), is "no record" while the file matches; either still tells a change.
Verdict Judge(const DownloadRecord* record, const QString& found);

struct VerifiedFile {
    QString file; // relative to the archive folder, '/' separated
    Verdict verdict;
    QString error; // the file could not be read
};
// Every file the records name and every .log file below the archive, in file order; or,
// when given, only those files (relative to the archive).
std::vector<VerifiedFile> VerifyFiles(const ArchiveIndex& index, const QStringList& only = {});

// The fleet table's check: the hash of a file taken again only when its size or
// modification time changed since the check kept (or the record's hash did). Updates
// kept and adds the checks made to fresh.
// info is the record's file as it is now.
Verdict CheckedVerdict(const QFileInfo& info, const DownloadRecord& record, QHash<QString, FileCheck>& kept,
                       std::vector<FileCheck>& fresh);

} // namespace myrk5
