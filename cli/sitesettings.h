// The site settings of `myrk5 dock --site` and `myrk5 fleet --site`, the password asked
// for when the file has none.
#pragma once

#include <optional>

#include "site/sitesettings.h"

namespace myrk5::cli {

// Tells why not on stderr and gives nullopt when the file cannot be used.
std::optional<SiteSettings> LoadSiteSettings(const QString& file, bool needStation);

} // namespace myrk5::cli
