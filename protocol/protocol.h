// Report layout, request kinds, command codes and the traffic echo format
// shared by the program, the command-line tool and the simulator.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "protocol/hex.h"

namespace myrk5 {

inline constexpr std::size_t kReportDataSize = 64; // data bytes of one report
inline constexpr std::size_t kReportWireSize = 65; // report ID + data

// One output report as written to the device: report ID (always 0) + 64 data bytes.
#pragma pack(push, 1)
struct TReport {
    std::uint8_t ReportID = 0;
    std::array<std::uint8_t, kReportDataSize> Data {};
};
#pragma pack(pop)
static_assert(sizeof(TReport) == kReportWireSize);

// The data bytes of one input report.
using T64ByteArr = std::array<std::uint8_t, kReportDataSize>;
// Four bytes as the device sends them in a reply (a time stamp, the setting bytes).
using Bytes4 = std::array<std::uint8_t, 4>;

// Kind of reply awaited; values never leave the program.
enum THidRequestType : std::uint8_t {
    rtNone,
    rtReadAlarmDelay,
    rtReadClock,
    rtReadLog,
    rtEraseLog,
    rtFillLog,
    rtMisc,
    rtReadSerialCompare,
    rtGetSerial,
    rtReadBuildNumber,
    rtReadFlags,
};

const char* RequestTypeName(THidRequestType t);

// Command codes (data byte 0 of a report).
inline constexpr std::uint8_t CMD_RADIO_RESET_1 = 0x03;
inline constexpr std::uint8_t CMD_RADIO_RESET_2 = 0x3C;
inline constexpr std::uint8_t CMD_READ_ALARM_DELAY = 0x10;
inline constexpr std::uint8_t CMD_SET_ALARM_DELAY = 0x11;
inline constexpr std::uint8_t CMD_SET_MOTION = 0x15;
inline constexpr std::uint8_t CMD_READ_CLOCK = 0x18;
inline constexpr std::uint8_t CMD_SET_CLOCK = 0x19;
inline constexpr std::uint8_t CMD_READ_FLAGS = 0x1C;
inline constexpr std::uint8_t CMD_WRITE_FLAGS = 0x1D;
inline constexpr std::uint8_t CMD_ERASE_LOG_1 = 0x20;
inline constexpr std::uint8_t CMD_ERASE_LOG_2 = 0x22;
inline constexpr std::uint8_t CMD_LOG_START = 0x24;
inline constexpr std::uint8_t CMD_LOG_NEXT = 0x26;
inline constexpr std::uint8_t CMD_LOG_REPEAT = 0x27;
inline constexpr std::uint8_t CMD_FILL_LOG = 0x2A;
inline constexpr std::uint8_t CMD_READ_VERSION = 0x80;
inline constexpr std::uint8_t CMD_WRITE_ID_SLOT = 0x0D;
inline constexpr std::uint8_t CMD_READ_SERIAL = 0x0E;
inline constexpr std::uint8_t CMD_WRITE_TEST_SLOT = 0xED;
inline constexpr std::uint8_t CMD_READ_TEST_SERIAL = 0xEE;

// The three-byte code the device wants with the destructive log commands.
// Configurable (key EraseGuard in the factory settings file); this is the default.
using EraseGuard = std::array<std::uint8_t, 3>;
inline constexpr EraseGuard kDefaultEraseGuard {0x5A, 0xE5, 0xA5};
inline constexpr const char* kDefaultEraseGuardText = "5AE5A5";
// Six hex digits (either case) -> guard; false when the text is not exactly that.
bool ParseEraseGuard(const std::string& text, EraseGuard& out);

// Sets all 64 elements to defaultByte.
void InitHidData(std::array<std::uint8_t, kReportDataSize>& data, std::uint8_t defaultByte);

// A report filled the usual way: data 0xFF, report ID 0, command in byte 0.
TReport MakeReport(std::uint8_t command);

// Echo format of the traffic list, for one group of 8 bytes (HexText in device/hex.h).
std::string CharText(std::span<const std::uint8_t> bytes); // printable or '.'
std::string SentLine(std::span<const std::uint8_t> data); // "< " + bytes 0..7
std::string ReceivedLine(std::span<const std::uint8_t> group); // "> " + 8 bytes

// What the general reply handler echoes for one reply, given the pending kind.
struct ReplyEcho {
    std::vector<std::string> lines; // received lines added to the traffic list
    std::string text; // the character texts of the groups built, joined
    std::string group2Hex; // hex text of bytes 8..15, or "00" when suppressed
};
ReplyEcho EchoReply(const T64ByteArr& data, THidRequestType kind);
// All eight groups, none suppressed (serial read-back, log replies).
std::vector<std::string> EchoAllGroups(const T64ByteArr& data);

} // namespace myrk5
