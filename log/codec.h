// The 8-byte log entry, its packed time stamp and the plausibility checks.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <span>

#include "protocol/timetext.h"

namespace myrk5 {

inline constexpr int kLogEntrySize = 8;

// Data values with a meaning of their own.
inline constexpr std::uint32_t kNoEventData = 0xFFFFFF;
inline constexpr std::uint32_t kBadEventData = 0xFA0000; // entry failed the download's checks

// One log entry: event code, 24-bit big-endian data, 32-bit packed time stamp.
struct TLogEntry {
    std::array<std::uint8_t, kLogEntrySize> Bytes {};

    static TLogEntry FromBytes(const void* eightBytes);

    std::uint8_t EventType() const { return Bytes[0]; }
    std::uint32_t EventData() const { return std::uint32_t(Bytes[1]) << 16 | std::uint32_t(Bytes[2]) << 8 | Bytes[3]; }
    std::uint8_t byte4() const { return Bytes[4]; }
    std::uint8_t byte3() const { return Bytes[5]; }
    std::uint8_t byte2() const { return Bytes[6]; }
    std::uint8_t byte1() const { return Bytes[7]; }
    PackedTime Stamp() const { return PackedTime::FromBytes(std::span(Bytes).subspan<4, 4>()); }
};

// False for an entry of all 0x00 or all 0xFF bytes.
bool ValidateEvent(const TLogEntry& entry);
bool ValidateEvent(const std::uint8_t* eightBytes);

// Event code in characters 1-2 of a hex text line is one the device writes.
bool IsValidData(QStringView str);
// Date in the time-stamp bytes (characters 13-23) of a hex text line is plausible:
// year 2016 to 2063, month 1 to 12, day 1 to 31.
bool IsValidYear(QStringView Str);
// The same checks on an entry's bytes; false when the bytes are too few
// (IsValidData needs byte 0, IsValidYear bytes 4 to 7).
bool IsValidData(std::span<const std::uint8_t> entry);
bool IsValidYear(std::span<const std::uint8_t> entry);

bool IsBitSet(std::uint32_t AValueToCheck, int ABitIndex);
std::uint32_t SetBit(std::uint32_t AValueToAlter, int ABitIndex);

} // namespace myrk5
