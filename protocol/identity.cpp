#include "identity.h"

#include <array>

namespace myrk5 {

namespace {
constexpr std::array<ModelInfo, 7> kModels {{
    {PID_ZL5, "ZELTA 5", true, false},
    {PID_OV5X, "ORVEX 5x", true, false},
    {PID_OV5, "ORVEX 5", true, false},
    {PIDLM, "LUMEDA X", false, false},
    {PID_ZL5_DRIVE, "ZELTA 5", true, true},
    {PID_OV5X_DRIVE, "ORVEX 5x", true, true},
    {PID_OV5_DRIVE, "ORVEX 5", true, true},
}};
} // namespace

std::span<const ModelInfo> ModelTable() { return kModels; }

std::optional<ModelInfo> FindModel(std::uint16_t vid, std::uint16_t pid)
{
    if (vid != VID)
        return std::nullopt;
    for (const auto& m : kModels)
        if (m.pid == pid)
            return m;
    return std::nullopt;
}

std::string FoundStatusText(const ModelInfo& m) { return std::string(m.name) + " - Status: Device Found"; }
std::string RemovedStatusText(const ModelInfo& m) { return std::string(m.name) + " - Status: Device Removed"; }
std::string ConfigureCaption(const ModelInfo& m) { return std::string("Configure ") + m.name; }
std::string DownloadCaption(const ModelInfo& m) { return m.usbDriveLog ? "Read USB Log" : "Download Log"; }

} // namespace myrk5
