/*
 * Builds log entries from raw bytes and judges whether an entry's code and date are plausible. The
 * hex-text and byte forms of each check fetch their bytes differently but end in the same two
 * rules, IsValidCode and IsPlausibleDate.
 */
#include "log/codec.h"

#include <cstring>
#include <string_view>

#include "protocol/hex.h"

namespace myrk5 {

namespace {

// Two hex digits at 1-based position pos; -1 when missing or not hex.
int HexPair(QStringView s, qsizetype pos)
{
    return HexByteAt(std::u16string_view(s.utf16(), std::size_t(s.size())), std::size_t(pos - 1));
}

bool IsValidCode(int code)
{
    // The -1 that HexPair gives for unusable digits falls outside every range, so IsValidData
    // needs no test for it.
    return (code >= 0 && code <= 10) || (code >= 16 && code <= 19) || (code >= 176 && code <= 185) ||
        (code >= 192 && code <= 213) || (code >= 224 && code <= 226);
}

// The download's date check: hour, minute and second play no part.
bool IsPlausibleDate(PackedTime t)
{
    return t.Year() >= 2016 && t.Year() <= 2063 && t.Month() >= 1 && t.Month() <= 12 && t.Day() >= 1 && t.Day() <= 31;
}

} // namespace

TLogEntry TLogEntry::FromBytes(const void* eightBytes)
{
    TLogEntry e;
    std::memcpy(e.Bytes.data(), eightBytes, kLogEntrySize);
    return e;
}

bool ValidateEvent(const std::uint8_t* eightBytes)
{
    std::uint64_t v;
    // Copying allows any alignment, and both patterns tested below read the same in either byte
    // order.
    std::memcpy(&v, eightBytes, sizeof v);
    return v != 0 && v != ~std::uint64_t(0);
}

bool ValidateEvent(const TLogEntry& entry) { return ValidateEvent(entry.Bytes.data()); }

bool IsValidData(QStringView str) { return IsValidCode(HexPair(str, 1)); }

bool IsValidYear(QStringView Str)
{
    // Each byte takes two digits and one character between, so byte n starts at 3n + 1: byte 4 at
    // 13, byte 7 at 22.
    const int b4 = HexPair(Str, 13), b3 = HexPair(Str, 16), b2 = HexPair(Str, 19), b1 = HexPair(Str, 22);
    if (b4 < 0 || b3 < 0 || b2 < 0 || b1 < 0)
        return false;
    return IsPlausibleDate(
        PackedTime::FromBytes(std::uint8_t(b4), std::uint8_t(b3), std::uint8_t(b2), std::uint8_t(b1)));
}

bool IsValidData(std::span<const std::uint8_t> entry) { return !entry.empty() && IsValidCode(entry[0]); }

bool IsValidYear(std::span<const std::uint8_t> entry)
{
    return entry.size() >= std::size_t(kLogEntrySize) && IsPlausibleDate(PackedTime::FromBytes(entry.subspan<4, 4>()));
}

// The mask keeps the shift within 0 to 31, as a larger one is undefined; index 33 tests bit 1.
bool IsBitSet(std::uint32_t AValueToCheck, int ABitIndex) { return (AValueToCheck >> (unsigned(ABitIndex) & 31)) & 1; }

std::uint32_t SetBit(std::uint32_t AValueToAlter, int ABitIndex)
{
    return AValueToAlter | (std::uint32_t(1) << (unsigned(ABitIndex) & 31));
}

} // namespace myrk5
