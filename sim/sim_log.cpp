#include "sim/sim_log.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace myrk5::sim {

// Kept apart from the program's IsValidData on purpose: the simulator's own copy of the
// download's code check, so tests of generated and damaged logs do not rest on the code
// they test.
bool IsValidEventCode(std::uint8_t c)
{
    return c <= 10 || (c >= 16 && c <= 19) || (c >= 176 && c <= 185) || (c >= 192 && c <= 213) ||
        (c >= 224 && c <= 226);
}

// Likewise its own copy of the download's date rule; only the bit layout is shared.
bool HasValidDate(const LogEntry& e)
{
    const PackedTime t = PackedTime::FromBytes(std::span(e).subspan<4, 4>());
    return t.Year() >= 2016 && t.Year() <= 2063 && t.Month() >= 1 && t.Month() <= 12 && t.Day() >= 1 && t.Day() <= 31;
}

bool IsEndOfLog(const LogEntry& e)
{
    return (e[0] == 0xFF && e[1] == 0xAD && e[2] == 0xBE && e[3] == 0xEF) || e == kErasedEntry;
}

std::array<std::uint8_t, 4> PackTime(int year, int month, int day, int hour, int minute, int second)
{
    return PackedTime::FromFields(year, month, day, hour, minute, second).Bytes();
}

std::array<std::uint8_t, 4> PackNow()
{
    const std::time_t t = std::time(nullptr);
    std::tm tm {};
    localtime_r(&t, &tm);
    return PackTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

namespace {

constexpr std::uint8_t kCodes[] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  16,  17,  18,  19,  176, 177,
                                   178, 179, 180, 181, 182, 183, 184, 185, 192, 193, 194, 195, 196, 197, 198, 199, 200,
                                   201, 202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 224, 225, 226};

// Raw engine output only: distributions differ between standard libraries, and a seed
// must give the same log everywhere.
struct Rng {
    std::mt19937_64 eng;
    std::uint64_t below(std::uint64_t n) { return eng() % n; }
    std::uint64_t between(std::uint64_t lo, std::uint64_t hi) { return lo + below(hi - lo + 1); }
};

std::uint32_t EventData(std::uint8_t code, Rng& rng, const std::array<std::uint8_t, 4>& stamp)
{
    switch (code) {
    case 6:
        return 0x300000 | std::uint32_t(rng.between(1, 9)) << 16 | 0x3000 | std::uint32_t(rng.between(0, 9)) << 8 |
            0x30 | std::uint32_t(rng.between(0, 9));
    case 7:
    case 10: return std::uint32_t(stamp[1]) << 16 | std::uint32_t(stamp[2]) << 8 | stamp[3];
    case 8:
    case 183:
    case 184: return std::uint32_t(rng.between(1, 0xFFFF));
    case 9: {
        constexpr std::uint32_t delays[] = {30, 125, 250, 500};
        return delays[rng.below(4)];
    }
    case 16:
    case 17:
    case 18:
    case 19: return std::uint32_t(rng.between(300, 420));
    case 180: return std::uint32_t(rng.between(100, 999));
    case 209: return std::uint32_t(rng.between(55, 80));
    case 211:
    case 212: return std::uint32_t(rng.between(10, 45));
    default: return 0;
    }
}

} // namespace

std::vector<LogEntry> GenerateTeamLog(std::size_t member, std::size_t n, std::uint64_t seed, std::int64_t aheadSeconds)
{
    using namespace std::chrono;
    struct Event {
        std::int64_t t; // true seconds from the shift's start
        std::uint8_t code;
        std::uint32_t data;
    };
    constexpr std::int64_t kMessageEvery = 1800;
    constexpr std::uint8_t kMessages[] = {196, 195, 194}; // evacuate, roll call, par check
    constexpr std::uint8_t kAnswers[] = {200, 199, 193};
    Rng team {std::mt19937_64(seed)};
    Rng own {std::mt19937_64(seed * 1000003 + member + 1)};
    std::vector<Event> events;
    events.push_back({0, 1, 0}); // Turn On
    std::int64_t t = 0;
    for (std::size_t i = 1; i < n; ++i) {
        t += std::int64_t(own.between(10, 110));
        switch (own.below(200)) {
        case 0: // a pre-alarm, taken up as the alarm or reset
            events.push_back({t, 224, 0});
            if (own.below(2) == 0)
                events.push_back({t + std::int64_t(own.between(15, 30)), 225, 0});
            events.push_back({t + std::int64_t(own.between(40, 300)), 192, 0});
            break;
        case 1:
            events.push_back({t, 209, std::uint32_t(own.between(55, 80))});
            events.push_back({t + std::int64_t(own.between(60, 600)), 210, 0});
            break;
        default: events.push_back({t, 19, std::uint32_t(own.between(380, 415))}); break;
        }
    }
    // The radio reaches every member at once, give or take its own delay of a second or two.
    for (std::int64_t m = kMessageEvery; m < t; m += kMessageEvery) {
        const std::size_t kind = team.below(3);
        const std::int64_t at = m + std::int64_t(team.below(600));
        events.push_back({at + std::int64_t(own.below(3)), kMessages[kind], 0});
        const std::uint64_t answer = own.below(10);
        if (answer < 7)
            events.push_back({at + std::int64_t(own.between(5, 120)), kAnswers[kind], 0});
        else if (answer < 9)
            events.push_back({at + std::int64_t(own.between(400, 900)), 193, 0}); // late
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });
    if (events.size() > n)
        events.resize(n);
    const sys_seconds start = sys_days(year(2026) / March / 10) + hours(6) + seconds(aheadSeconds);
    std::vector<LogEntry> log;
    log.reserve(events.size());
    for (const Event& e : events) {
        const sys_seconds at = start + seconds(e.t);
        const sys_days day = floor<days>(at);
        const year_month_day ymd(day);
        const hh_mm_ss hms(at - day);
        const auto stamp = PackTime(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                                    int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
        log.push_back({e.code, std::uint8_t(e.data >> 16), std::uint8_t(e.data >> 8), std::uint8_t(e.data), stamp[0],
                       stamp[1], stamp[2], stamp[3]});
    }
    return log;
}

std::vector<LogEntry> GenerateLog(std::size_t n, std::uint64_t seed)
{
    using namespace std::chrono;
    Rng rng {std::mt19937_64(seed)};
    // Start within 2018..2021 so that even a full log of widely spaced events stays before 2063.
    sys_seconds t =
        sys_days(year(2018 + int(rng.below(4))) / January / 1) + days(rng.below(365)) + seconds(rng.below(86400));
    std::vector<LogEntry> log;
    log.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        t += seconds(rng.between(1, 6 * 3600));
        const sys_days day = floor<days>(t);
        const year_month_day ymd(day);
        const hh_mm_ss hms(t - day);
        const auto stamp = PackTime(int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())),
                                    int(hms.hours().count()), int(hms.minutes().count()), int(hms.seconds().count()));
        const std::uint8_t code = kCodes[rng.below(std::size(kCodes))];
        const std::uint32_t data = EventData(code, rng, stamp);
        log.push_back({code, std::uint8_t(data >> 16), std::uint8_t(data >> 8), std::uint8_t(data), stamp[0], stamp[1],
                       stamp[2], stamp[3]});
    }
    return log;
}

std::vector<LogEntry> LoadLogFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read log file " + path);
    const std::vector<char> bytes {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error("cannot read log file " + path);
    if (bytes.size() % 8 != 0)
        throw std::runtime_error("log file " + path + " is not a whole number of 8-byte entries (" +
                                 std::to_string(bytes.size()) + " bytes)");
    std::vector<LogEntry> log;
    for (std::size_t off = 0; off < bytes.size() && log.size() < kLogCapacity; off += 8) {
        LogEntry e;
        for (std::size_t k = 0; k < 8; ++k)
            e[k] = std::uint8_t(bytes[off + k]);
        // A downloaded file ends with the marker and zero padding; neither is an event.
        if (IsEndOfLog(e))
            break;
        log.push_back(e);
    }
    return log;
}

} // namespace myrk5::sim
