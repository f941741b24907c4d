#include "protocol/version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace {

using myrk5::ExtractBuildNumber;
using myrk5::ExtractRadioVersion;
using myrk5::HexToString;
using myrk5::MyrkReadyVersion;

// The version reply: 64 bytes, non-printable ones shown as '.'.
std::string ReplyText(const std::string& printable) { return printable + std::string(64 - printable.size(), '.'); }

struct BuildCase {
    std::string text;
    std::string build;
    std::string rest;
};

class BuildNumber : public testing::TestWithParam<BuildCase> { };

TEST_P(BuildNumber, SplitsTextAtVersionMark)
{
    // A copy is needed because the function changes its argument, which is then compared with
    // rest.
    std::string text = GetParam().text;
    EXPECT_EQ(ExtractBuildNumber(text), GetParam().build);
    EXPECT_EQ(text, GetParam().rest);
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildNumber,
                         testing::Values(BuildCase {ReplyText("abc v1.23 R1-0A-1F 7-45.bin"), "v1.23",
                                                    ReplyText("abc v1.23 R1-0A-1F 7-45.bin").substr(10)},
                                         BuildCase {"1234 R1-0A-1F 7-45.bin", "1234", "R1-0A-1F 7-45.bin"},
                                         BuildCase {"abc v1.23   R1  ", "v1.23", "R1"},
                                         BuildCase {"  v2.0  ", "v2.0", "v2.0"},
                                         BuildCase {"abcdef", "abcdef", "abcdef"}, BuildCase {"", "", ""},
                                         BuildCase {"xyz V1.0 R", "xyz", "V1.0 R"}, BuildCase {"v1.0 R1", "v1.0", "R1"},
                                         BuildCase {"a v1 b v2 c", "v1", "b v2 c"}));

struct RadioCase {
    std::string text;
    std::string radio;
};

class RadioVersion : public testing::TestWithParam<RadioCase> { };

TEST_P(RadioVersion, FollowsSeparatorRules) { EXPECT_EQ(ExtractRadioVersion(GetParam().text), GetParam().radio); }

INSTANTIATE_TEST_SUITE_P(
    Cases, RadioVersion,
    testing::Values(RadioCase {ReplyText("abc v1.23 R1-0A-1F 7-45.bin").substr(10), "R1-10-31 7-45"},
                    RadioCase {"R1-0A-1F 7-45.bin", "R1-10-31 7-45"}, RadioCase {"0123456789", ""},
                    RadioCase {"R1-0A-1F 7", ""}, RadioCase {"R1-0A-1F 7-4", "R1-10-31 7-4"},
                    RadioCase {"R1-0G-1F 7-45.bin", "Error"}, RadioCase {"R1-0A-XY 7-45.bin", "Error"},
                    RadioCase {"R1--1F 7-45.bin", "Error"}, RadioCase {"R1 0A 1F 7 45 bin", "Error"},
                    RadioCase {"R1-0A-1F7-45.bin", "Error"}, RadioCase {"R1-0A-1F 745.bin", "R1-10-31 -745"},
                    RadioCase {"R1-0A-1F 7-.bin", "R1-10-31 7-.bin"},
                    RadioCase {"R1 - 0a - 1f  7 - 45", "R1-10-31 7-45"}, RadioCase {"-0A-1F 7-45xx", "-10-31 7-45xx"},
                    RadioCase {"R1-FFFFFFFF-0 7-1", "R1-4294967295-0 7-1"}, RadioCase {"R1-100000000-0 7-1", "Error"}));

struct HexCase {
    std::string hex;
    std::string text;
};

class HexText : public testing::TestWithParam<HexCase> { };

TEST_P(HexText, DecodesPairs) { EXPECT_EQ(HexToString(GetParam().hex), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Cases, HexText,
                         testing::Values(HexCase {"313233", "123"}, HexCase {"3132F", "12"}, HexCase {"", ""},
                                         HexCase {"4a4B", "JK"}, HexCase {"00", std::string(1, '\0')}));

class HexTextInvalid : public testing::TestWithParam<std::string> { };

TEST_P(HexTextInvalid, Throws) { EXPECT_THROW(HexToString(GetParam()), std::invalid_argument); }

// A space is not skipped: "31 2" fails on its second pair.
INSTANTIATE_TEST_SUITE_P(Cases, HexTextInvalid, testing::Values("3G", "zz31", "31 2"));

struct ReadyCase {
    std::string hex;
    std::string version;
};

class ReadyVersion : public testing::TestWithParam<ReadyCase> { };

TEST_P(ReadyVersion, JoinsThreeCharacters) { EXPECT_EQ(MyrkReadyVersion(GetParam().hex), GetParam().version); }

INSTANTIATE_TEST_SUITE_P(Cases, ReadyVersion,
                         testing::Values(ReadyCase {"313233", "V1.2.3"}, ReadyCase {"414243", "VA.B.C"},
                                         ReadyCase {"3132", "V1.2."}));

TEST(ReadyVersionInvalid, Throws) { EXPECT_THROW(MyrkReadyVersion("31XX33"), std::invalid_argument); }

TEST(ReadyVersionBytes, AgreesWithTheHexForm)
{
    EXPECT_EQ(MyrkReadyVersion(0x32, 0x31, 0x30), "V2.1.0");
    // The samples include a zero byte and bytes above 7F, where a signed char would be negative;
    // the casts bring back the original 0 to 255 value.
    for (const char* hex : {"313233", "414243", "00FF7F", "E94120"}) {
        const std::string text = HexToString(hex);
        EXPECT_EQ(MyrkReadyVersion(std::uint8_t(text[0]), std::uint8_t(text[1]), std::uint8_t(text[2])),
                  MyrkReadyVersion(hex))
            << hex;
    }
}

} // namespace
