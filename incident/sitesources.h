// The review's logs from the site archive: each device's download chosen among every
// station's records by the rule the local archive's review uses, its bytes fetched from
// the server and checked against the SHA-256 its download recorded.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

#include "incident/review.h"
#include "site/sitearchive.h"

namespace myrk5 {

// keys: fleet keys (the serial, or station/device key for a device without one); empty:
// every device on the server. Each log is fetched into cacheDir; one that cannot be had
// or does not match its hash is a source with its error, never another file. Opens a
// connection of its own, so it may run on any thread. Empty on success, else why not.
QString SiteSources(const SiteSettings& settings, const QStringList& keys, std::int64_t from, std::int64_t to,
                    const QString& cacheDir, std::vector<ReviewSource>& out);

} // namespace myrk5
