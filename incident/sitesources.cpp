/*
 * Turns fleet keys into review sources from the site archive. For each key it lists the downloads,
 * lets ChooseReviewDownload pick one against the span's end, and fetches that log into the cache
 * folder. A failed lookup ends the call with its message, while a failed fetch stays inside its
 * source as an error and the loop goes on.
 */
#include "incident/sitesources.h"

#include "incident/sources.h"

namespace myrk5 {

QString SiteSources(const SiteSettings& settings, const QStringList& keys, std::int64_t /*from*/, std::int64_t to,
                    const QString& cacheDir, std::vector<ReviewSource>& out)
{
    SiteArchive site;
    if (const QString e = site.open(settings); !e.isEmpty())
        return e;
    QStringList wanted = keys;
    if (wanted.isEmpty()) {
        const std::optional<QStringList> all = site.fleetKeys();
        if (!all)
            return site.lastError();
        wanted = *all;
    }
    for (const QString& key : wanted) {
        const std::optional<std::vector<SiteDownload>> found = site.downloads(key);
        if (!found)
            return site.lastError();
        std::vector<DownloadRecord> records;
        records.reserve(found->size());
        for (const SiteDownload& d : *found)
            records.push_back(d.record);
        QString why;
        const DownloadRecord* chosen = ChooseReviewDownload(records, to, why);
        if (!chosen) {
            if (keys.isEmpty())
                continue; // a device whose downloads gave no log
            return QStringLiteral("the site archive has no log of %1").arg(key);
        }
        // chosen points into records, which was filled in the order of *found, so its offset is
        // also the index of the matching SiteDownload.
        const SiteDownload& d = (*found)[std::size_t(chosen - records.data())];
        const DownloadRecord& r = d.record;
        ReviewSource s;
        s.serial = r.serial.isEmpty() ? r.deviceKey : r.serial;
        s.station = d.station;
        s.clockDrift = r.clockDrift;
        s.downloaded = r.ended.isValid() ? r.ended : r.started;
        s.storedSha256 = r.sha256;
        s.record = r;
        s.choice = why;
        const FetchedLog log = site.fetchLog(d, cacheDir);
        // Without a fetched file the record's own name stands in, so the source still names its
        // log beside the error.
        s.file = log.file.isEmpty() ? r.file : log.file;
        s.error = log.error;
        s.changedSha256 = log.changedSha256;
        out.push_back(std::move(s));
    }
    if (out.empty())
        return QStringLiteral("the site archive holds no log");
    return {};
}

} // namespace myrk5
