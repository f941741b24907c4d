#include <gtest/gtest.h>

#include <QDateTime>
#include <random>

#include "protocol/hex.h"

#include "log/codec.h"

using namespace myrk5;

namespace {

struct StampCase {
    int y, mo, d, h, mi, s;
    const char* hex;
    const char* text;
};

void PrintTo(const StampCase& c, std::ostream* os) { *os << c.hex; }

class EncodeDecode : public ::testing::TestWithParam<StampCase> { };

TEST_P(EncodeDecode, PacksAndShowsTheTime)
{
    const StampCase& c = GetParam();
    std::uint8_t b4 = 0, b3 = 0, b2 = 0, b1 = 0;
    const QDateTime dt(QDate(c.y, c.mo, c.d), QTime(c.h, c.mi, c.s, 999));
    EXPECT_EQ(EncodeDateTimeToHexBytesStr(b4, b3, b2, b1, dt), QString::fromLatin1(c.hex));
    if (c.text) {
        EXPECT_EQ(DecodeHexBytesToTimeStr(b4, b3, b2, b1, false), QString::fromLatin1(c.text));
    }
}

INSTANTIATE_TEST_SUITE_P(Stamps, EncodeDecode,
                         ::testing::Values(StampCase {2021, 12, 14, 13, 5, 9, "57 1C D1 49", "12/14/2021 1:05:09 PM"},
                                           StampCase {2020, 2, 29, 9, 7, 3, "50 BA 91 C3", "02/29/2020 09:07:03 AM"},
                                           StampCase {2016, 1, 1, 0, 0, 0, "40 42 00 00", "01/01/2016 12:00:00 AM"},
                                           StampCase {2021, 6, 30, 12, 30, 0, "55 BC C7 80", "06/30/2021 12:30:00 PM"},
                                           StampCase {2063, 12, 31, 23, 59, 59, "FF 3F 7E FB",
                                                      "12/31/2063 11:59:59 PM"},
                                           // Only the low 6 bits of the year survive.
                                           StampCase {2064, 1, 1, 0, 0, 0, "00 42 00 00", "01/01/2000 12:00:00 AM"},
                                           StampCase {1999, 12, 31, 0, 0, 0, "FF 3E 00 00", nullptr}));

TEST(Encode, FieldsAndDateTimeAgree)
{
    std::uint8_t a4, a3, a2, a1, b4, b3, b2, b1;
    const QString fromFields = EncodeDateTimeToHexBytesStr(a4, a3, a2, a1, 2021, 12, 14, 13, 5, 9);
    const QString fromDate =
        EncodeDateTimeToHexBytesStr(b4, b3, b2, b1, QDateTime(QDate(2021, 12, 14), QTime(13, 5, 9)));
    EXPECT_EQ(fromFields, fromDate);
    EXPECT_EQ((std::array {a4, a3, a2, a1}), (std::array<std::uint8_t, 4> {0x57, 0x1C, 0xD1, 0x49}));
}

struct DecodeCase {
    std::uint8_t b4, b3, b2, b1;
    bool noYear;
    const char* text;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.text; }

class Decode : public ::testing::TestWithParam<DecodeCase> { };

TEST_P(Decode, ShowsEveryQuirk)
{
    const DecodeCase& c = GetParam();
    EXPECT_EQ(DecodeHexBytesToTimeStr(c.b4, c.b3, c.b2, c.b1, c.noYear), QString::fromLatin1(c.text));
}

INSTANTIATE_TEST_SUITE_P(Texts, Decode,
                         ::testing::Values(DecodeCase {0x57, 0x1C, 0xD1, 0x49, true, "14 1:05:09 PM"},
                                           DecodeCase {0x00, 0x1C, 0xD1, 0x49, true,
                                                       "14 1:05:09 PM"}, // clock event form
                                           DecodeCase {0x00, 0x00, 0x00, 0x00, false, "01/01/2000 12:00:00 AM"},
                                           DecodeCase {0xFF, 0xFF, 0xFF, 0xFF, false, "15/31/2063 19:63:63 PM"},
                                           DecodeCase {0x00, 0x00, 0x00, 0x00, true, "01 12:00:00 AM"},
                                           // hour 24 shows as 12 PM, hour 10 keeps two digits, hour 22 drops to 10
                                           DecodeCase {0x40, 0x43, 0x80, 0x00, false, "01/01/2016 12:00:00 PM"},
                                           DecodeCase {0x40, 0x42, 0xA0, 0x00, false, "01/01/2016 10:00:00 AM"},
                                           DecodeCase {0x40, 0x43, 0x60, 0x00, false, "01/01/2016 10:00:00 PM"},
                                           // month 13 is shown as it is
                                           DecodeCase {0x07, 0x42, 0x00, 0x00, false, "13/01/2001 12:00:00 AM"}));

TEST(ValidateEvent, RejectsOnlyAllZeroAndAllFF)
{
    const struct {
        std::array<std::uint8_t, 8> bytes;
        bool valid;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, false},
        {{255, 255, 255, 255, 255, 255, 255, 255}, false},
        {{255, 255, 255, 255, 255, 255, 255, 254}, true},
        {{255, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0}, true},
        {{0, 0, 0, 0, 0, 0, 0, 1}, true},
    };
    for (const auto& c : cases) {
        TLogEntry e;
        e.Bytes = c.bytes;
        EXPECT_EQ(ValidateEvent(e), c.valid) << int(c.bytes[7]);
    }
}

TEST(IsValidData, AcceptsTheDownloadsCodeRanges)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"13", true},  {"E2", true},  {"e2", true},  {"00", true},  {"0A", true},  {"10", true},
        {"B0", true},  {"B9", true},  {"C0", true},  {"D5", true},  {"E0", true},  {"C4 00 00 00 57 1C D1 49", true},
        {"0B", false}, {"14", false}, {"15", false}, {"BA", false}, {"E3", false}, {"ZZ", false},
        {"FF", false}, {"AF", false}, {"D6", false}, {"5", false},  {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidData(QString::fromLatin1(c.text)), c.valid) << c.text;
}

TEST(IsValidYear, ChecksYearMonthAndDayOnly)
{
    const struct {
        const char* line;
        bool valid;
    } cases[] = {
        {"C4 00 00 00 57 1C D1 49", true},  {"C4 00 00 00 40 42 00 00", true}, // 01/01/2016
        {"C4 00 00 00 3C 42 00 00", false}, // year field 15: 2015
        {"C4 00 00 00 FF 3F 7E FB", true}, // 12/31/2063
        {"C4 00 00 00 54 1C D1 49", false}, // month 0
        {"C4 00 00 00 57 5C D1 49", false}, // month 13
        {"C4 00 00 00 57 DC D1 49", false}, // month 15
        {"C4 00 00 00 57 00 D1 49", false}, // day 0
        {"C4 00 00 00 57 3F FF FF", true}, // day 31, hour 31, minute and second 63
        {"C4 00 00 00 57 1C D1 4", false}, // too short
        {"C4 00 00 00 57 1C D1 4G", false}, // not hex
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsValidYear(QString::fromLatin1(c.line)), c.valid) << c.line;
}

// The checks on an entry's bytes answer as the same checks on its hex text line.
TEST(EntryChecks, BytesAgreeWithHexText)
{
    std::mt19937 rng(9);
    for (int i = 0; i < 5000; ++i) {
        std::array<std::uint8_t, 8> e;
        for (auto& b : e)
            b = std::uint8_t(rng());
        if (i % 2)
            e[4] = std::uint8_t(0x40 + rng() % 0xC0); // more years from 2016 on
        const QString hex = QString::fromStdString(HexText(e));
        ASSERT_EQ(IsValidData(std::span<const std::uint8_t>(e)), IsValidData(hex)) << hex.toStdString();
        ASSERT_EQ(IsValidYear(std::span<const std::uint8_t>(e)), IsValidYear(hex)) << hex.toStdString();
    }
    const std::uint8_t shortEntry[] = {0xC4, 0, 0, 0, 0x57, 0x1C, 0xD1};
    EXPECT_TRUE(IsValidData(std::span<const std::uint8_t>(shortEntry)));
    EXPECT_FALSE(IsValidYear(std::span<const std::uint8_t>(shortEntry)));
    EXPECT_FALSE(IsValidData(std::span<const std::uint8_t>()));
}

TEST(Bits, TestAndSetUseTheIndexModulo32)
{
    EXPECT_TRUE(IsBitSet(0x80000000u, 31));
    EXPECT_FALSE(IsBitSet(0x80000000u, 30));
    EXPECT_TRUE(IsBitSet(0x2u, 33));
    EXPECT_EQ(SetBit(0u, 0), 1u);
    EXPECT_EQ(SetBit(0x10u, 35), 0x18u);
    EXPECT_EQ(SetBit(1u, 0), 1u);
}

TEST(LogEntry, SplitsCodeDataAndStamp)
{
    const std::uint8_t raw[8] = {0xC4, 0x12, 0x34, 0x56, 0x57, 0x1C, 0xD1, 0x49};
    const TLogEntry e = TLogEntry::FromBytes(raw);
    EXPECT_EQ(e.EventType(), 0xC4);
    EXPECT_EQ(e.EventData(), 0x123456u);
    EXPECT_EQ((std::array {e.byte4(), e.byte3(), e.byte2(), e.byte1()}),
              (std::array<std::uint8_t, 4> {0x57, 0x1C, 0xD1, 0x49}));
}

} // namespace
