// Every report the program sends, built byte for byte; one place per command.
#pragma once

#include <QDateTime>
#include <array>
#include <cstdint>
#include <optional>

#include "protocol/protocol.h"

namespace myrk5 {

// Bits of the setting bytes shown as check boxes.
inline constexpr std::uint8_t kManualActivationBit = 0x04; // in setting byte 4
inline constexpr std::uint8_t kClockNotifyOffBit = 0x10; // in setting byte 5

// The first read of the configuration dialog goes out zero-filled, the others 0xFF-filled.
TReport ReadFlagsReport();
TReport ReadAlarmDelayReport();
TReport ReadClockReport();
TReport SetClockReport(const QDateTime& time);
TReport SetAlarmDelayReport(std::optional<std::uint16_t> value); // none: 0xFF 0xFF
// The four setting bytes as read, with the two check-box bits set as given.
TReport WriteFlagsReport(const Bytes4& settings, bool manualActivation, bool clockNotifyOff);
TReport RadioReset1Report();
TReport RadioReset2Report();
TReport EraseLog1Report(const EraseGuard& guard);
TReport EraseLog2Report();
TReport FillLogReport(const EraseGuard& guard);
TReport MotionReport(bool on);
// CMD_LOG_START, CMD_LOG_NEXT or CMD_LOG_REPEAT: bytes 1..7 0xFF, the rest 0x00.
TReport LogRequestReport(std::uint8_t command);
TReport ReadVersionReport();
TReport ReadSerialReport(bool testMemory);
// One identity or test-memory slot write.
TReport SlotReport(bool testMemory, std::uint8_t slot, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                   std::uint8_t b7);

} // namespace myrk5
