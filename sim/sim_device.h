// The device's side of the report protocol: its state and its answer to every command.
// No I/O and no clock: the answer depends only on the state and the request.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol.h"
#include "sim/sim_log.h"

namespace myrk5::sim {

inline constexpr std::size_t kSlotCount = 16;
using Slot = std::array<std::uint8_t, 4>;
using SlotMemory = std::array<Slot, kSlotCount>;

// Status byte (reply byte 1) of the commands that answer without data of their own.
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusRefused = 0x01; // wrong erase guard, or erase not armed

// What the device sends back for a report that carries no reply of its own (the
// writes, and codes it does not know). Real devices answer every report.
enum class WriteAnswer {
    None, // nothing
    Echo, // the report's own 64 data bytes
    Status, // a status reply: the command code, then kStatusOk
};

struct DeviceState {
    std::array<std::uint8_t, kReportDataSize> version {}; // ASCII, 0x00-padded
    SlotMemory idSlots; // identity memory; 0xFF = never written
    SlotMemory testSlots; // test memory
    std::array<std::uint8_t, 4> clock {0x57, 0x1C, 0xD1, 0x49}; // packed time stamp
    // When the clock was last set; from then on it ticks with the host's steady clock.
    std::optional<std::chrono::steady_clock::time_point> clockSetAt;
    std::uint16_t alarmDelay = 25; // as stored: the value sent / 10
    std::array<std::uint8_t, 4> settings {0x00, 0x00, 0x12, 0x34};
    std::vector<LogEntry> log;
    bool motionOn = true;
    EraseGuard eraseGuard = kDefaultEraseGuard;
    bool eraseArmed = false; // CMD_ERASE_LOG_1 with the right guard seen
    std::optional<std::size_t> lastBlock; // block served last, for CMD_LOG_NEXT / REPEAT
    int radioResets = 0; // completed two-step radio resets
    bool radioResetArmed = false;
    std::uint64_t fillSeed = 0x4D59524B; // entries written by CMD_FILL_LOG
    WriteAnswer writeAnswer = WriteAnswer::None;

    DeviceState()
    {
        for (auto& s : idSlots)
            s.fill(0xFF);
        for (auto& s : testSlots)
            s.fill(0xFF);
    }
};

class SimDevice {
public:
    static constexpr const char* kDefaultVersion = "ZL5 v1.23 R1-0A-1F 7-45.bin";

    SimDevice();
    explicit SimDevice(DeviceState state) : state_(std::move(state)) { }

    // Applies one output report (its 64 data bytes) and returns the input report the
    // device sends back; for the writes and unknown codes what state().writeAnswer says.
    // `now` only moves a clock that was set.
    std::optional<T64ByteArr> handle(const T64ByteArr& request,
                                     std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
    // The same; write tells whether the request carries no reply of its own (a write, or a
    // code the device does not know), so that any reply is the writeAnswer.
    std::optional<T64ByteArr> handle(const T64ByteArr& request, std::chrono::steady_clock::time_point now, bool& write);

    // Block a log command would be served, without serving it; nothing for other commands.
    std::optional<std::size_t> blockFor(const T64ByteArr& request) const;

    DeviceState& state() { return state_; }
    const DeviceState& state() const { return state_; }

    // Text truncated to 64 bytes and padded with 0x00.
    void setVersion(const std::string& text);
    // Serial text "12345678" or "1234567A": number big-endian in id slot 0, letter (or 0)
    // in the first byte of id slot 1. False (nothing changed) when the text is no serial.
    bool setSerial(const std::string& text);
    // Keeps at most kLogCapacity entries.
    void setLog(std::vector<LogEntry> entries);

    // The 64 bytes of block b: entries 8b..8b+7, the end-of-log entry right after the last
    // entry, erased (0xFF) entries after that.
    static T64ByteArr LogBlock(const std::vector<LogEntry>& log, std::size_t block);
    // Replies a full read of the log takes: entries / 8 + 1.
    static std::size_t BlockCount(std::size_t entries) { return entries / kEntriesPerBlock + 1; }

private:
    std::optional<T64ByteArr> apply(const T64ByteArr& request, std::chrono::steady_clock::time_point now);

    DeviceState state_;
};

// A packed time stamp moved on by whole seconds; unchanged when it holds no real date.
// Kept apart from the program's own time codec on purpose, as an independent check.
std::array<std::uint8_t, 4> AdvancePackedTime(const std::array<std::uint8_t, 4>& packed, std::int64_t seconds);

// Serial text -> the five stored bytes (number big-endian, letter or 0); nothing when the
// text is empty, has no digits, or its number does not fit a signed 32-bit integer.
// Kept apart from the program's EncodeSerialToHexBytesStr on purpose: what the simulated
// device stores is an independent check of what the program writes and reads back.
std::optional<std::array<std::uint8_t, 5>> EncodeSerial(const std::string& text);

} // namespace myrk5::sim
