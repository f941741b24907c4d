// What the device's replies mean: the bytes each request's answer carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/protocol.h"

namespace myrk5 {

// Alarm delay: the hex text of reply bytes 2 and 3 ("000C").
std::string AlarmDelayHex(const T64ByteArr& reply);
// Clock (a packed time stamp) and the four setting bytes: reply bytes 4..7.
Bytes4 ClockBytes(const T64ByteArr& reply);
Bytes4 FlagBytes(const T64ByteArr& reply);

// The serial of a read-back reply (bytes 4..8) as UTF-8. The wizard's compare reads
// byte 8 as 0 when bytes 8..15 are all 0x00 or all 0xFF; the plain read takes it as is.
std::string SerialOfCompareReply(const T64ByteArr& reply);
std::string SerialOfReadReply(const T64ByteArr& reply);

// A log entry that ends the log: FF AD BE EF ..., or eight 0xFF bytes.
bool IsEndOfLogEntry(std::span<const std::uint8_t> entry);

// Build number and radio version from the version reply's text.
struct VersionText {
    std::string build;
    std::string radio;
};
VersionText VersionOfReply(const T64ByteArr& reply);

} // namespace myrk5
