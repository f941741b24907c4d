// The device's 32-bit time stamp, sent big-endian as four bytes (byte4 first):
// year - 2000 (6 bits), month (4), day (5), hour (5), minute (6), second (6).
// Log entries, the clock commands and the simulator all use this one type;
// its text form is in protocol/timetext.h.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace myrk5 {

class PackedTime {
public:
    constexpr PackedTime() = default;

    // Packs the fields in the device's byte arithmetic: each byte is composed
    // modulo 256, so only the low 6 bits of year - 2000 survive (2064 packs like
    // 2000, 1999 like 2063) and no field is range-checked.
    static constexpr PackedTime FromFields(int year, int month, int day, int hour, int minute, int second)
    {
        const auto u8 = [](int v) { return unsigned(v) & 0xFFu; };
        const unsigned y = u8(int(u8(year)) - 208); // year - 2000, modulo 256
        const unsigned byte1 = u8(second + int(u8(minute * 64)));
        const unsigned byte2 = u8(minute / 4 + int(u8(hour * 16)));
        const unsigned byte3 = u8(hour / 16 + day * 2 + int(u8(month * 64)));
        const unsigned byte4 = u8(month / 4 + int(u8(int(y) * 4)));
        return FromBytes(std::uint8_t(byte4), std::uint8_t(byte3), std::uint8_t(byte2), std::uint8_t(byte1));
    }
    static constexpr PackedTime FromBytes(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2,
                                          std::uint8_t byte1)
    {
        PackedTime t;
        t.value_ = std::uint32_t(byte4) << 24 | std::uint32_t(byte3) << 16 | std::uint32_t(byte2) << 8 | byte1;
        return t;
    }
    // The first four bytes of a span of at least four.
    static constexpr PackedTime FromBytes(std::span<const std::uint8_t, 4> bytes)
    {
        return FromBytes(bytes[0], bytes[1], bytes[2], bytes[3]);
    }

    constexpr std::uint32_t Value() const { return value_; }
    // byte4, byte3, byte2, byte1: the order the device sends them.
    constexpr std::array<std::uint8_t, 4> Bytes() const
    {
        return {std::uint8_t(value_ >> 24), std::uint8_t(value_ >> 16), std::uint8_t(value_ >> 8),
                std::uint8_t(value_)};
    }

    // The fields as stored; no field is replaced or checked.
    constexpr int Year() const { return 2000 + int(value_ >> 26); } // 2000..2063
    constexpr int Month() const { return int(value_ >> 22 & 0x0F); } // 0..15
    constexpr int Day() const { return int(value_ >> 17 & 0x1F); } // 0..31
    constexpr int Hour() const { return int(value_ >> 12 & 0x1F); } // 0..31
    constexpr int Minute() const { return int(value_ >> 6 & 0x3F); } // 0..63
    constexpr int Second() const { return int(value_ & 0x3F); } // 0..63

    // A real date and time: month 1..12, a day the month has (29 February only
    // in leap years), hour 0..23, minute and second 0..59.
    bool valid() const;

    friend constexpr bool operator==(PackedTime, PackedTime) = default;

private:
    std::uint32_t value_ = 0;
};

} // namespace myrk5
