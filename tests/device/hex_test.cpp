#include "protocol/hex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using myrk5::HexByteAt;
using myrk5::HexBytes;
using myrk5::HexText;
using ByteVec = std::vector<std::uint8_t>;

TEST(HexHelper, WritesUpperCasePairsSeparatedBySpaces)
{
    EXPECT_EQ(HexText(ByteVec {}), "");
    EXPECT_EQ(HexText(ByteVec {0x0A}), "0A");
    EXPECT_EQ(HexText(ByteVec {0x80, 0x00, 0xFF}), "80 00 FF");
    EXPECT_EQ(HexText(ByteVec {0xC4, 0x00, 0x00, 0x00, 0x57, 0x1C, 0xD1, 0x49}), "C4 00 00 00 57 1C D1 49");

    char buf[2];
    EXPECT_EQ(myrk5::PutHexByte(buf, 0xB7), buf + 2);
    EXPECT_EQ(std::string(buf, 2), "B7");
}

TEST(HexHelper, ReadsSpacedOrPlainPairs)
{
    const struct {
        const char* text;
        std::optional<ByteVec> bytes;
    } cases[] = {
        {"80 00 FF", ByteVec {0x80, 0x00, 0xFF}},
        {"8000ff", ByteVec {0x80, 0x00, 0xFF}},
        {"5a E5a5", ByteVec {0x5A, 0xE5, 0xA5}},
        {"", ByteVec {}},
        {"8", std::nullopt},
        {"800", std::nullopt},
        {"80 ", std::nullopt},
        {" 80", std::nullopt},
        {"80  00", std::nullopt},
        {"8 0", std::nullopt},
        {"80-00", std::nullopt},
        {"8G", std::nullopt},
        {"0x80", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HexBytes(c.text), c.bytes) << '"' << c.text << '"';
}

TEST(HexHelper, TextRoundTrip)
{
    std::mt19937 rng(3);
    for (int i = 0; i < 200; ++i) {
        ByteVec b(rng() % 12);
        for (auto& x : b)
            x = std::uint8_t(rng());
        ASSERT_EQ(HexBytes(HexText(b)), b) << HexText(b);
    }
}

TEST(HexHelper, PairAtAPosition)
{
    EXPECT_EQ(HexByteAt("C4 00 57", 0), 0xC4);
    EXPECT_EQ(HexByteAt("C4 00 57", 6), 0x57);
    EXPECT_EQ(HexByteAt("C4 00 57", 7), -1); // one digit left
    EXPECT_EQ(HexByteAt("C4 00 57", 8), -1);
    EXPECT_EQ(HexByteAt("C4 00 57", 2), -1); // the space
    EXPECT_EQ(HexByteAt("e2", 0), 0xE2);
    EXPECT_EQ(HexByteAt(std::u16string_view(u"\u0661\u0662 1f"), 0), -1); // other digits are not hex
    EXPECT_EQ(HexByteAt(std::u16string_view(u"\u0661\u0662 1f"), 3), 0x1F);
    EXPECT_EQ(HexByteAt("\xE9"
                        "1",
                        0),
              -1);
}

} // namespace
