#include "protocol/serial.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

namespace {

using SlotBytes = std::array<std::uint8_t, 5>; // byte5 .. byte1

// What the caller held before; a failed encode must leave it alone.
constexpr SlotBytes kBefore {0x11, 0x22, 0x33, 0x44, 0x55};

// An empty hex marks a case that must fail, and bytes is then kBefore, the values the caller
// started with.
struct EncodeCase {
    std::string serial;
    SlotBytes bytes;
    std::string hex;
};

class SerialEncode : public testing::TestWithParam<EncodeCase> { };

TEST_P(SerialEncode, FillsBytesAndHexText)
{
    SlotBytes b = kBefore;
    EXPECT_EQ(myrk5::EncodeSerialToHexBytesStr(GetParam().serial, b[0], b[1], b[2], b[3], b[4]), GetParam().hex);
    EXPECT_EQ(b, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Converts, SerialEncode,
                         testing::Values(EncodeCase {"12345678", {0x00, 0xBC, 0x61, 0x4E, 0x00}, "00 BC 61 4E 00"},
                                         EncodeCase {"1234A", {0x00, 0x00, 0x04, 0xD2, 0x41}, "00 00 04 D2 41"},
                                         EncodeCase {"00000001", {0x00, 0x00, 0x00, 0x01, 0x00}, "00 00 00 01 00"},
                                         EncodeCase {"123456789", {0x07, 0x5B, 0xCD, 0x15, 0x00}, "07 5B CD 15 00"},
                                         EncodeCase {"1234a", {0x00, 0x00, 0x04, 0xD2, 0x61}, "00 00 04 D2 61"},
                                         EncodeCase {"2147483647", {0x7F, 0xFF, 0xFF, 0xFF, 0x00}, "7F FF FF FF 00"},
                                         EncodeCase {"-1", {0xFF, 0xFF, 0xFF, 0xFF, 0x00}, "FF FF FF FF 00"},
                                         EncodeCase {"-2147483648", {0x80, 0x00, 0x00, 0x00, 0x00}, "80 00 00 00 00"},
                                         EncodeCase {"+12", {0x00, 0x00, 0x00, 0x0C, 0x00}, "00 00 00 0C 00"},
                                         EncodeCase {
                                             "1234\xC3\xA9", {0x00, 0x00, 0x04, 0xD2, 0xE9}, "00 00 04 D2 E9"}));

INSTANTIATE_TEST_SUITE_P(LeavesBytes, SerialEncode,
                         testing::Values(EncodeCase {"99999999999", kBefore, ""},
                                         EncodeCase {"2147483648", kBefore, ""},
                                         EncodeCase {"-2147483649", kBefore, ""}, EncodeCase {"", kBefore, ""},
                                         EncodeCase {"A", kBefore, ""}, EncodeCase {"-", kBefore, ""},
                                         EncodeCase {"12 34", kBefore, ""}, EncodeCase {" 12", kBefore, ""},
                                         EncodeCase {"12AB", kBefore, ""}, EncodeCase {"0x1A", kBefore, ""},
                                         EncodeCase {"1234\xE9", kBefore, ""}));

struct SerialDecodeCase {
    SlotBytes bytes;
    std::string serial;
};

class SerialDecode : public testing::TestWithParam<SerialDecodeCase> { };

TEST_P(SerialDecode, GivesSerialText)
{
    const SlotBytes& b = GetParam().bytes;
    EXPECT_EQ(myrk5::DecodeHexBytesToSerial(b[0], b[1], b[2], b[3], b[4]), GetParam().serial);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialDecode,
                         testing::Values(SerialDecodeCase {{0x00, 0xBC, 0x61, 0x4E, 0x00}, "12345678"},
                                         SerialDecodeCase {{0x00, 0x00, 0x04, 0xD2, 0x41}, "00001234A"},
                                         SerialDecodeCase {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "00000000"},
                                         SerialDecodeCase {{0x00, 0x00, 0x00, 0x00, 0x41}, "00000000"},
                                         SerialDecodeCase {{0x80, 0x00, 0x00, 0x01, 0x00}, "00000000"},
                                         SerialDecodeCase {{0x00, 0x00, 0x00, 0x01, 0x00}, "00000001"},
                                         SerialDecodeCase {{0x07, 0x5B, 0xCD, 0x15, 0x00}, "123456789"},
                                         SerialDecodeCase {{0x07, 0x5B, 0xCD, 0x15, 0x41}, "123456789A"},
                                         SerialDecodeCase {{0x7F, 0xFF, 0xFF, 0xFF, 0x00}, "2147483647"},
                                         SerialDecodeCase {{0x00, 0x00, 0x04, 0xD2, 0x61}, "00001234a"},
                                         SerialDecodeCase {{0x00, 0x00, 0x04, 0xD2, 0xE9}, "00001234\xC3\xA9"}));

// The decoded text is listed separately because padding can change it: "7" comes back as
// "00000007".
struct RoundTripCase {
    std::string serial;
    std::string decoded;
};

class SerialRoundTrip : public testing::TestWithParam<RoundTripCase> { };

TEST_P(SerialRoundTrip, DecodesBack)
{
    SlotBytes b {};
    ASSERT_FALSE(myrk5::EncodeSerialToHexBytesStr(GetParam().serial, b[0], b[1], b[2], b[3], b[4]).empty());
    EXPECT_EQ(myrk5::DecodeHexBytesToSerial(b[0], b[1], b[2], b[3], b[4]), GetParam().decoded);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialRoundTrip,
                         testing::Values(RoundTripCase {"00000001", "00000001"}, RoundTripCase {"12345678", "12345678"},
                                         RoundTripCase {"123456789", "123456789"}, RoundTripCase {"1234a", "00001234a"},
                                         RoundTripCase {"00001234A", "00001234A"}, RoundTripCase {"7", "00000007"},
                                         RoundTripCase {"-5", "00000000"},
                                         RoundTripCase {"1234\xC3\xA9", "00001234\xC3\xA9"}));

// Only a serial that reads back as itself may be written: anything else would
// put bytes into the device that come back as another serial, or as none.
TEST(SerialBytes, OnlySerialsThatReadBackAsThemselves)
{
    struct Case {
        const char* serial;
        bool writable;
    } cases[] = {
        {"12345678", true},    {"12345678B", true},  {"123456789", true}, {"01234567", true},
        {"ABCDEFGH", false},   {"1234567AB", false}, {"-1234567", false}, {"+1234567", false},
        {"00000000", false},   {"1234567", false},   {"", false},         {"12345678\xC3\xA9", true},
        {"2147483648", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(myrk5::SerialBytes(c.serial).has_value(), c.writable) << c.serial;
        EXPECT_EQ(myrk5::SerialProblem(c.serial).empty(), c.writable) << c.serial;
    }
    EXPECT_EQ(*myrk5::SerialBytes("12345678B"), (std::array<std::uint8_t, 5> {0x00, 0xBC, 0x61, 0x4E, 'B'}));
}

} // namespace
