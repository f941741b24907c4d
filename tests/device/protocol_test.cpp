#include <gtest/gtest.h>

#include "protocol/protocol.h"
#include "protocol/replies.h"

using namespace myrk5;

namespace {
T64ByteArr ReplyBytes(std::initializer_list<std::pair<int, std::uint8_t>> bytes, std::uint8_t fill = 0x00)
{
    T64ByteArr d;
    d.fill(fill);
    for (auto [i, v] : bytes)
        d[i] = v;
    return d;
}
} // namespace

TEST(Echo, SentLineOfVersionRequest)
{
    TReport r = MakeReport(CMD_READ_VERSION);
    r.Data[1] = r.Data[2] = r.Data[3] = 0;
    EXPECT_EQ(SentLine(r.Data), "< 80 00 00 00 FF FF FF FF | ........");
}

TEST(Echo, CharacterText)
{
    const std::uint8_t bytes[] = {0x20, 0x41, 0x7E, 0x7F, 0x80, 0xFF, 0x1F, 0x7A};
    EXPECT_EQ(CharText(bytes), " A~....z");
    EXPECT_EQ(ReceivedLine(bytes), "> 20 41 7E 7F 80 FF 1F 7A |  A~....z");
}

TEST(Echo, SecondGroupSuppressedWhenBlank)
{
    struct Case {
        std::uint8_t fill;
        THidRequestType kind;
        std::size_t lines;
        const char* group2;
    } cases[] = {
        {0xFF, rtReadSerialCompare, 1, "00"},
        {0x00, rtNone, 1, "00"},
        {0x00, rtReadBuildNumber, 7, "00"}, // groups 3..8 always shown for the version
        {0xFF, rtReadBuildNumber, 7, "00"},
    };
    for (const auto& c : cases) {
        const ReplyEcho e = EchoReply(ReplyBytes({{0, 0x0E}}, c.fill), c.kind);
        EXPECT_EQ(e.lines.size(), c.lines) << int(c.fill) << " " << RequestTypeName(c.kind);
        EXPECT_EQ(e.group2Hex, c.group2);
    }
    const ReplyEcho shown = EchoReply(ReplyBytes({{8, 0x41}}, 0xFF), rtReadClock);
    ASSERT_EQ(shown.lines.size(), 2u);
    EXPECT_EQ(shown.lines[1], "> 41 FF FF FF FF FF FF FF | A.......");
    EXPECT_EQ(shown.group2Hex, "41 FF FF FF FF FF FF FF");
}

TEST(Echo, VersionTextIsAllSixtyFourCharacters)
{
    T64ByteArr d {};
    const std::string v = "ZL5 v1.23 R1-0A-1F 7-45.bin";
    std::copy(v.begin(), v.end(), d.begin());
    const ReplyEcho e = EchoReply(d, rtReadBuildNumber);
    EXPECT_EQ(e.text.size(), 64u);
    EXPECT_EQ(e.text.substr(0, v.size()), v);
    EXPECT_EQ(e.text.substr(v.size()), std::string(64 - v.size(), '.'));
}

TEST(Protocol, EraseGuardSetting)
{
    EraseGuard g {};
    EXPECT_TRUE(ParseEraseGuard("a1B2c3", g));
    EXPECT_EQ(g, (EraseGuard {0xA1, 0xB2, 0xC3}));
    for (const char* bad : {"", "A1B2C", "A1B2C3D", "G1B2C3", " A1B2C"})
        EXPECT_FALSE(ParseEraseGuard(bad, g)) << bad;
    EXPECT_TRUE(ParseEraseGuard(kDefaultEraseGuardText, g));
    EXPECT_EQ(g, kDefaultEraseGuard);
}

TEST(Replies, SerialReadBackReadsTheLetterByTheGroupRule)
{
    // 0x00BC614E = 12345678; the letter 'B' in byte 8.
    const T64ByteArr letterAlone = ReplyBytes({{4, 0x00}, {5, 0xBC}, {6, 0x61}, {7, 0x4E}, {8, 'B'}}, 0xFF);
    EXPECT_EQ(SerialOfReadReply(letterAlone), "12345678B");
    // The compare reads byte 8 as 0 only when bytes 8..15 are all 0x00 or all 0xFF.
    EXPECT_EQ(SerialOfCompareReply(letterAlone), "12345678B");
    const T64ByteArr allFf = ReplyBytes({{4, 0x00}, {5, 0xBC}, {6, 0x61}, {7, 0x4E}}, 0xFF);
    EXPECT_EQ(SerialOfCompareReply(allFf), "12345678");
    EXPECT_EQ(SerialOfReadReply(allFf), "12345678\xC3\xBF") << "the plain read takes byte 8 as it is";
    EXPECT_EQ(AlarmDelayHex(ReplyBytes({{2, 0x00}, {3, 0x0C}})), "000C");
    EXPECT_EQ(ClockBytes(ReplyBytes({{4, 1}, {5, 2}, {6, 3}, {7, 4}})), (Bytes4 {1, 2, 3, 4}));
}
