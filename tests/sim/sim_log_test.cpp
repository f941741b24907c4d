#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "sim/sim_log.h"

using namespace myrk5::sim;
namespace fs = std::filesystem;

namespace {

struct Fields {
    int year, month, day, hour, minute, second;
};

Fields Unpack(const LogEntry& e)
{
    const std::uint32_t v = std::uint32_t(e[4]) << 24 | std::uint32_t(e[5]) << 16 | std::uint32_t(e[6]) << 8 | e[7];
    return {2000 + int(v >> 26), int(v >> 22 & 0xF), int(v >> 17 & 0x1F),
            int(v >> 12 & 0x1F), int(v >> 6 & 0x3F), int(v & 0x3F)};
}

fs::path TempFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
{
    const fs::path p = fs::temp_directory_path() / (name + "-" + std::to_string(::getpid()) + ".log");
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return p;
}

} // namespace

TEST(SimLogTest, PackTimeMatchesTheDevicesTimeStamp)
{
    using B = std::array<std::uint8_t, 4>;
    EXPECT_EQ(PackTime(2021, 12, 14, 13, 5, 9), (B {0x57, 0x1C, 0xD1, 0x49}));
    EXPECT_EQ(PackTime(2020, 2, 29, 9, 7, 3), (B {0x50, 0xBA, 0x91, 0xC3}));
    EXPECT_EQ(PackTime(2016, 1, 1, 0, 0, 0), (B {0x40, 0x42, 0x00, 0x00}));
    EXPECT_EQ(PackTime(2063, 12, 31, 23, 59, 59), (B {0xFF, 0x3F, 0x7E, 0xFB}));
}

TEST(SimLogTest, EntryChecksAgreeWithTheDownloadsChecks)
{
    const std::pair<std::uint8_t, bool> codes[] = {{0, true},   {10, true},   {11, false}, {16, true},   {19, true},
                                                   {20, false}, {176, true},  {185, true}, {186, false}, {192, true},
                                                   {213, true}, {214, false}, {224, true}, {226, true},  {227, false}};
    for (auto [code, ok] : codes)
        EXPECT_EQ(IsValidEventCode(code), ok) << int(code);

    const auto withDate = [](int y, int m, int d) {
        const auto t = PackTime(y, m, d, 23, 59, 59);
        return LogEntry {1, 0, 0, 0, t[0], t[1], t[2], t[3]};
    };
    EXPECT_TRUE(HasValidDate(withDate(2016, 1, 1)));
    EXPECT_TRUE(HasValidDate(withDate(2063, 12, 31)));
    EXPECT_FALSE(HasValidDate(withDate(2015, 12, 31)));
    EXPECT_FALSE(HasValidDate(withDate(2020, 0, 5)));
    EXPECT_FALSE(HasValidDate(withDate(2020, 13, 5)));
    EXPECT_FALSE(HasValidDate(withDate(2020, 5, 0)));

    EXPECT_TRUE(IsEndOfLog(kEndOfLogEntry));
    EXPECT_TRUE(IsEndOfLog(kErasedEntry));
    EXPECT_TRUE(IsEndOfLog(LogEntry {0xFF, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0}));
    EXPECT_FALSE(IsEndOfLog(LogEntry {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE}));
}

TEST(SimLogTest, GeneratedEntriesAreValidAndInTimeOrder)
{
    for (std::uint64_t seed : {1ull, 42ull, 0xDEADBEEFull}) {
        SCOPED_TRACE(seed);
        const auto log = GenerateLog(kLogCapacity, seed);
        ASSERT_EQ(log.size(), kLogCapacity);
        for (std::size_t i = 0; i < log.size(); ++i) {
            const LogEntry& e = log[i];
            ASSERT_TRUE(IsValidEventCode(e[0])) << i;
            ASSERT_TRUE(HasValidDate(e)) << i;
            ASSERT_FALSE(IsEndOfLog(e)) << i;
            ASSERT_FALSE(e[1] == 0xFA && e[2] == 0 && e[3] == 0) << "damage marker at " << i;
            const Fields f = Unpack(e);
            using namespace std::chrono;
            ASSERT_TRUE(year_month_day(year(f.year), month(unsigned(f.month)), day(unsigned(f.day))).ok()) << i;
            ASSERT_TRUE(f.hour < 24 && f.minute < 60 && f.second < 60) << i;
            if (i > 0) {
                ASSERT_FALSE(
                    std::lexicographical_compare(e.begin() + 4, e.end(), log[i - 1].begin() + 4, log[i - 1].end()))
                    << "time goes back at " << i;
            }
        }
    }
}

TEST(SimLogTest, SameSeedSameLog)
{
    EXPECT_EQ(GenerateLog(500, 9), GenerateLog(500, 9));
    EXPECT_NE(GenerateLog(500, 9), GenerateLog(500, 10));
    EXPECT_EQ(GenerateLog(3, 9).size(), 3u);
    EXPECT_TRUE(GenerateLog(0, 9).empty());
}

// A downloaded file: entries, the end entry, zero padding to the block's end.
TEST(SimLogTest, LoadsEntriesUpToTheEndEntry)
{
    const auto log = GenerateLog(11, 4);
    std::vector<std::uint8_t> bytes;
    for (const auto& e : log)
        bytes.insert(bytes.end(), e.begin(), e.end());
    bytes.insert(bytes.end(), kEndOfLogEntry.begin(), kEndOfLogEntry.end());
    bytes.resize(16 * 8, 0x00);
    const auto p = TempFile("downloaded", bytes);
    EXPECT_EQ(LoadLogFile(p.string()), log);
    fs::remove(p);

    // Without an end entry every entry counts, up to the device's capacity.
    const auto big = GenerateLog(kLogCapacity, 5);
    std::vector<std::uint8_t> raw;
    for (const auto& e : big)
        raw.insert(raw.end(), e.begin(), e.end());
    raw.insert(raw.end(), big[0].begin(), big[0].end());
    const auto q = TempFile("toolong", raw);
    EXPECT_EQ(LoadLogFile(q.string()), big);
    fs::remove(q);
}

TEST(SimLogTest, RejectsUnreadableOrRaggedFiles)
{
    const auto p = TempFile("ragged", std::vector<std::uint8_t>(13, 0x01));
    EXPECT_THROW(LoadLogFile(p.string()), std::runtime_error);
    fs::remove(p);
    EXPECT_THROW(LoadLogFile("/nonexistent/dir/x.log"), std::runtime_error);
}
