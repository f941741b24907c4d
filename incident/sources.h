// Where the review's logs come from: an archive's downloads or plain .log files, and
// reading one log (the only place the review touches the loader).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "incident/review.h"
#include "log/logrow.h"

namespace myrk5 {

struct ReviewLog {
    QString error; // empty on success
    std::vector<LogRow> rows; // as the grid holds them
    QString sha256; // hex, of the bytes read
};
ReviewLog ReadReviewLog(const QString& file);

// The download to review among one device's records (oldest first): the first whole one
// made after to, which holds the span and has had the least time to lose its start to
// newer entries; else the latest whole one; else the latest with a log. why says which, for
// the report; null when none has a log. The archive's and the site archive's rule.
const DownloadRecord* ChooseReviewDownload(const std::vector<DownloadRecord>& records, std::int64_t to, QString& why);

// Each device's download whose log covers [from, to] best: the latest whole one whose
// device clock, corrected, reaches to (or else the latest with a log). serials empty:
// every device in the archive. Empty on success, else why not (a serial with no
// download is one).
QString ArchiveSources(const QString& archiveDir, const QStringList& serials, std::int64_t from, std::int64_t to,
                       std::vector<ReviewSource>& out);
// Plain files: no offset known, no download time.
std::vector<ReviewSource> FileSources(const QStringList& files);

} // namespace myrk5
