#include "serial.h"

#include "protocol/hex.h"

#include <optional>

namespace myrk5 {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Strict decimal with an optional sign; no blanks, no other bases.
std::optional<std::int32_t> ToInt32(const std::string& s)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    if (i == s.size())
        return std::nullopt;
    std::int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (!IsDigit(s[i]))
            return std::nullopt;
        v = v * 10 + (s[i] - '0');
        if (v > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        v = -v;
    if (v > 2147483647LL)
        return std::nullopt;
    return static_cast<std::int32_t>(v);
}

// Start of the last UTF-8 character of s and its code point; nullopt when malformed.
std::optional<std::pair<std::size_t, std::uint32_t>> LastCharacter(const std::string& s)
{
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
        --start;
    const auto lead = static_cast<unsigned char>(s[start]);
    const std::size_t len = s.size() - start;
    std::size_t expected = 0;
    std::uint32_t cp = 0;
    if (lead < 0x80) {
        expected = 1;
        cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
        expected = 2;
        cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        expected = 3;
        cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        expected = 4;
        cp = lead & 0x07;
    }
    if (expected != len)
        return std::nullopt;
    for (std::size_t i = start + 1; i < s.size(); ++i)
        cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
    return std::make_pair(start, cp);
}

void AppendUtf8(std::string& out, std::uint8_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

} // namespace

std::string EncodeSerialToHexBytesStr(const std::string& Serial, std::uint8_t& byte5, std::uint8_t& byte4,
                                      std::uint8_t& byte3, std::uint8_t& byte2, std::uint8_t& byte1)
{
    if (Serial.empty())
        return {};
    std::string digits = Serial;
    std::uint8_t letter = 0;
    if (!IsDigit(Serial.back())) {
        const auto last = LastCharacter(Serial);
        if (!last)
            return {};
        letter = static_cast<std::uint8_t>(last->second & 0xFF);
        digits.resize(last->first);
    }
    const auto number = ToInt32(digits);
    if (!number)
        return {};
    const auto u = static_cast<std::uint32_t>(*number);
    byte5 = static_cast<std::uint8_t>(u >> 24);
    byte4 = static_cast<std::uint8_t>(u >> 16);
    byte3 = static_cast<std::uint8_t>(u >> 8);
    byte2 = static_cast<std::uint8_t>(u);
    byte1 = letter;
    const std::uint8_t bytes[] = {byte5, byte4, byte3, byte2, byte1};
    return HexText(bytes);
}

std::string DecodeHexBytesToSerial(std::uint8_t byte5, std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2,
                                   std::uint8_t byte1)
{
    const auto value = static_cast<std::int32_t>((std::uint32_t {byte5} << 24) | (std::uint32_t {byte4} << 16) |
                                                 (std::uint32_t {byte3} << 8) | std::uint32_t {byte2});
    if (value <= 0)
        return "00000000";
    const std::string digits = std::to_string(value);
    // 8 digits, or 9 characters with the letter: the digits are padded to 8 either way,
    // and the letter counts as one character however many UTF-8 bytes it takes.
    std::string out = digits.size() < 8 ? std::string(8 - digits.size(), '0') : std::string();
    out += digits;
    if (byte1 != 0)
        AppendUtf8(out, byte1);
    return out;
}

std::optional<std::array<std::uint8_t, 5>> SerialBytes(const std::string& serial)
{
    std::array<std::uint8_t, 5> b {};
    if (EncodeSerialToHexBytesStr(serial, b[0], b[1], b[2], b[3], b[4]).empty())
        return std::nullopt;
    // Only what reads back as itself: a sign, a number of 0 or below, fewer than 8
    // digits or a letter beyond one byte would all come back different.
    if (DecodeHexBytesToSerial(b[0], b[1], b[2], b[3], b[4]) != serial || serial == "00000000")
        return std::nullopt;
    return b;
}

std::string SerialProblem(const std::string& serial)
{
    if (SerialBytes(serial))
        return {};
    return (serial.empty() ? std::string("An empty serial") : "The serial " + serial) +
        " is not one the device can hold: it must be a number above zero of at least 8 digits, "
        "optionally followed by one letter.";
}

} // namespace myrk5
