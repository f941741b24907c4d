#include "incident/sources.h"

namespace myrk5 {

ReviewLog ReadReviewLog(const QString&) { return {}; }
QString ArchiveSources(const QString&, const QStringList&, std::int64_t, std::int64_t, std::vector<ReviewSource>&)
{
    return {};
}
std::vector<ReviewSource> FileSources(const QStringList&) { return {}; }

} // namespace myrk5
