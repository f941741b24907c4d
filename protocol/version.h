// Version-text helpers: build number and radio version from the device's
// version reply, and the version text of a "MYRK Ready" log event.
#pragma once

#include <cstdint>
#include <string>

namespace myrk5 {

// Takes the build number off the front of text; text keeps the rest.
std::string ExtractBuildNumber(std::string& text);
// Radio version from what ExtractBuildNumber left; "" for 10 characters or fewer,
// "Error" when a hex part cannot be read.
std::string ExtractRadioVersion(const std::string& text);

// Pairs of hex digits -> characters; an odd last digit is ignored.
// Throws std::invalid_argument on a pair that is not hex.
std::string HexToString(const std::string& H);
// "V" + char(1-2) + "." + char(3-4) + "." + char(5-6): "313233" -> "V1.2.3".
std::string MyrkReadyVersion(const std::string& Version);
// The same from the three data bytes themselves: (0x31, 0x32, 0x33) -> "V1.2.3".
std::string MyrkReadyVersion(std::uint8_t data1, std::uint8_t data2, std::uint8_t data3);

} // namespace myrk5
