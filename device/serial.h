// Serial number codec: serial text <-> the five bytes the device stores.
// Texts are UTF-8; the letter is one character whose code's low byte is byte1.
#pragma once

#include <cstdint>
#include <string>

namespace myrk5 {

// Digits (optional sign) plus an optional last non-digit letter -> bytes and their
// hex text "00 BC 61 4E 00". A text that does not convert to a signed 32-bit
// number leaves the bytes unchanged and returns "".
std::string EncodeSerialToHexBytesStr(const std::string& Serial, std::uint8_t& byte5,
                                      std::uint8_t& byte4, std::uint8_t& byte3,
                                      std::uint8_t& byte2, std::uint8_t& byte1);

// Bytes -> serial text: at least 8 digits, 9 characters with a letter;
// a number <= 0 gives "00000000".
std::string DecodeHexBytesToSerial(std::uint8_t byte5, std::uint8_t byte4, std::uint8_t byte3,
                                   std::uint8_t byte2, std::uint8_t byte1);

}  // namespace myrk5
