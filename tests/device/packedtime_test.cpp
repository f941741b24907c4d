#include "protocol/packedtime.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>

namespace {

using myrk5::PackedTime;
using TimeBytes = std::array<std::uint8_t, 4>;

struct Fields {
    int y, mo, d, h, mi, s;
};

void ExpectFields(PackedTime t, const Fields& f)
{
    EXPECT_EQ(t.Year(), f.y);
    EXPECT_EQ(t.Month(), f.mo);
    EXPECT_EQ(t.Day(), f.d);
    EXPECT_EQ(t.Hour(), f.h);
    EXPECT_EQ(t.Minute(), f.mi);
    EXPECT_EQ(t.Second(), f.s);
}

TEST(PackedTime, PacksTheDevicesLayout)
{
    const struct {
        Fields fields;
        TimeBytes bytes;
    } cases[] = {
        {{2021, 12, 14, 13, 5, 9}, {0x57, 0x1C, 0xD1, 0x49}},   {{2020, 2, 29, 9, 7, 3}, {0x50, 0xBA, 0x91, 0xC3}},
        {{2016, 1, 1, 0, 0, 0}, {0x40, 0x42, 0x00, 0x00}},      {{2021, 6, 30, 12, 30, 0}, {0x55, 0xBC, 0xC7, 0x80}},
        {{2063, 12, 31, 23, 59, 59}, {0xFF, 0x3F, 0x7E, 0xFB}}, {{2000, 0, 0, 0, 0, 0}, {0x00, 0x00, 0x00, 0x00}},
        {{2063, 15, 31, 31, 63, 63}, {0xFF, 0xFF, 0xFF, 0xFF}}, // every field at its widest
    };
    for (const auto& c : cases) {
        const Fields& f = c.fields;
        SCOPED_TRACE(f.y * 10000 + f.mo * 100 + f.d);
        const PackedTime t = PackedTime::FromFields(f.y, f.mo, f.d, f.h, f.mi, f.s);
        EXPECT_EQ(t.Bytes(), c.bytes);
        EXPECT_EQ(t.Value(),
                  std::uint32_t(c.bytes[0]) << 24 | std::uint32_t(c.bytes[1]) << 16 | std::uint32_t(c.bytes[2]) << 8 |
                      c.bytes[3]);
        const PackedTime back = PackedTime::FromBytes(c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3]);
        EXPECT_EQ(back, t);
        EXPECT_EQ(PackedTime::FromBytes(std::span<const std::uint8_t, 4>(c.bytes)), t);
        ExpectFields(back, f);
    }
}

TEST(PackedTime, OnlyTheLowSixBitsOfTheYearSurvive)
{
    EXPECT_EQ(PackedTime::FromFields(2064, 1, 1, 0, 0, 0), PackedTime::FromFields(2000, 1, 1, 0, 0, 0));
    EXPECT_EQ(PackedTime::FromFields(1999, 12, 31, 0, 0, 0).Bytes(), (TimeBytes {0xFF, 0x3E, 0x00, 0x00}));
    EXPECT_EQ(PackedTime::FromFields(1999, 12, 31, 0, 0, 0).Year(), 2063);
}

// Any four bytes unpack to fields that pack back to the same four bytes.
TEST(PackedTime, BytesFieldsBytesRoundTrip)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const std::uint32_t v = rng();
        const PackedTime t =
            PackedTime::FromBytes(std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v));
        ASSERT_EQ(t.Value(), v);
        const PackedTime again = PackedTime::FromFields(t.Year(), t.Month(), t.Day(), t.Hour(), t.Minute(), t.Second());
        ASSERT_EQ(again.Value(), v) << std::hex << v;
    }
}

TEST(PackedTime, ValidMeansARealDateAndTime)
{
    const struct {
        Fields f;
        bool valid;
    } cases[] = {
        {{2021, 12, 14, 13, 5, 9}, true},   {{2000, 1, 1, 0, 0, 0}, true},       {{2063, 12, 31, 23, 59, 59}, true},
        {{2020, 2, 29, 9, 7, 3}, true}, // leap year
        {{2000, 2, 29, 0, 0, 0}, true}, // divisible by 400
        {{2021, 2, 29, 0, 0, 0}, false},    {{2021, 4, 31, 0, 0, 0}, false},     {{2021, 0, 14, 0, 0, 0}, false},
        {{2021, 13, 14, 0, 0, 0}, false},   {{2021, 12, 0, 0, 0, 0}, false},     {{2021, 12, 14, 24, 0, 0}, false},
        {{2021, 12, 14, 23, 60, 0}, false}, {{2021, 12, 14, 23, 59, 60}, false},
    };
    for (const auto& c : cases) {
        const Fields& f = c.f;
        EXPECT_EQ(PackedTime::FromFields(f.y, f.mo, f.d, f.h, f.mi, f.s).valid(), c.valid)
            << f.y << "-" << f.mo << "-" << f.d << " " << f.h << ":" << f.mi << ":" << f.s;
    }
    EXPECT_FALSE(PackedTime::FromBytes(0xFF, 0xFF, 0xFF, 0xFF).valid());
    EXPECT_FALSE(PackedTime().valid()); // month and day 0
}

} // namespace
