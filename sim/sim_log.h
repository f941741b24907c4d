// Device event log as the simulator holds it: 8-byte entries, the end-of-log
// entry, generated logs and .log files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/packedtime.h"

namespace myrk5::sim {

using LogEntry = std::array<std::uint8_t, 8>;

inline constexpr std::size_t kLogCapacity = 6144; // entries the device keeps
inline constexpr std::size_t kEntriesPerBlock = 8; // entries per log reply
inline constexpr LogEntry kEndOfLogEntry {0xFF, 0xAD, 0xBE, 0xEF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr LogEntry kErasedEntry {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Event codes a downloaded entry may carry without being taken for damage.
bool IsValidEventCode(std::uint8_t code);
// The packed time stamp (bytes 4..7) holds year 2016..2063, month 1..12, day 1..31.
bool HasValidDate(const LogEntry& e);
// FF AD BE EF ... or eight 0xFF bytes.
bool IsEndOfLog(const LogEntry& e);

// Packed time stamp (PackedTime) of a date and time.
std::array<std::uint8_t, 4> PackTime(int year, int month, int day, int hour, int minute, int second);
// The local time of the machine, packed.
std::array<std::uint8_t, 4> PackNow();

// n plausible entries (valid codes, valid rising dates in 2016..2063), the same for the same seed.
std::vector<LogEntry> GenerateLog(std::size_t n, std::uint64_t seed);

// Member `member`'s log of a team on one shift from 2026-03-10 06:00 (true local time):
// n entries a minute or so apart, and the team's radio messages (evacuate, roll call,
// par check; the same times for every member of a seed) received together and mostly
// answered, some late, some never; now and then an alarm. The device's clock runs
// aheadSeconds ahead of the true time.
std::vector<LogEntry> GenerateTeamLog(std::size_t member, std::size_t n, std::uint64_t seed,
                                      std::int64_t aheadSeconds = 0);

// Entries of a .log file (raw 8-byte entries), up to the first end-of-log entry and at
// most kLogCapacity. Throws std::runtime_error when the file cannot be read or its size
// is not a multiple of 8.
std::vector<LogEntry> LoadLogFile(const std::string& path);

} // namespace myrk5::sim
