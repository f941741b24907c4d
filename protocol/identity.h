// USB identity of the device family: vendor ID, product IDs and the model table.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace myrk5 {

inline constexpr std::uint16_t VID = 0x1209;

inline constexpr std::uint16_t PID_ZL5 = 0x5A35;
inline constexpr std::uint16_t PID_OV5X = 0x4F35;
inline constexpr std::uint16_t PID_OV5 = 0x4F36;
inline constexpr std::uint16_t PIDLM = 0x4C58;
inline constexpr std::uint16_t PID_ZL5_DRIVE = 0x5A37;
inline constexpr std::uint16_t PID_OV5X_DRIVE = 0x4F38;
inline constexpr std::uint16_t PID_OV5_DRIVE = 0x4F39;

struct ModelInfo {
    std::uint16_t pid;
    const char* name; // "ZELTA 5", "ORVEX 5x", ...
    bool mainFamily; // ZELTA/ORVEX; false for LUMEDA X
    bool usbDriveLog; // the log sits on the device's own USB drive
};

// The seven product IDs in poll order (the order the program tries them).
std::span<const ModelInfo> ModelTable();
std::optional<ModelInfo> FindModel(std::uint16_t vid, std::uint16_t pid);

// Texts of the main window for a model.
std::string FoundStatusText(const ModelInfo& m); // "ZELTA 5 - Status: Device Found"
std::string RemovedStatusText(const ModelInfo& m); // "ZELTA 5 - Status: Device Removed"
std::string ConfigureCaption(const ModelInfo& m); // "Configure ZELTA 5"
std::string DownloadCaption(const ModelInfo& m); // "Download Log" / "Read USB Log"

} // namespace myrk5
