// Serial number codec: serial text <-> the five bytes the device stores.
// Texts are UTF-8; the letter is one character whose code's low byte is byte1.
#pragma once

#include <cstdint>
#include <array>
#include <optional>
#include <string>

namespace myrk5 {

// Digits (optional sign) plus an optional last non-digit letter -> bytes and their
// hex text "00 BC 61 4E 00". A text that does not convert to a signed 32-bit
// number leaves the bytes unchanged and returns "".
std::string EncodeSerialToHexBytesStr(const std::string& Serial, std::uint8_t& byte5, std::uint8_t& byte4,
                                      std::uint8_t& byte3, std::uint8_t& byte2, std::uint8_t& byte1);

// Bytes -> serial text: at least 8 digits, 9 characters with a letter;
// a number <= 0 gives "00000000".
std::string DecodeHexBytesToSerial(std::uint8_t byte5, std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2,
                                   std::uint8_t byte1);

// The bytes (byte5 .. byte1) of a serial the device will read back as the same
// text: a number above zero, at least 8 digits, and at most one letter. Nothing
// for any other text, which would be written as bytes that read back as another
// serial or as none ("ABCDEFGH", "1234567AB", "-1234567", "00000000").
std::optional<std::array<std::uint8_t, 5>> SerialBytes(const std::string& serial);

// Why a serial cannot be written ("" when it can), for the wizard and the command line.
std::string SerialProblem(const std::string& serial);

} // namespace myrk5
