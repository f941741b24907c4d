// Hex text of bytes, as the traffic list, the codecs and the settings write and
// read it: two upper-case digits per byte ("80 00 FF"); either case is read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace myrk5 {

// Value of one hex digit of either case; -1 for any other character.
constexpr int HexDigitValue(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    return -1;
}

// The byte written as two hex digits at text[pos] and text[pos + 1]; -1 when
// either is missing or not a hex digit. Works on 8- and 16-bit text alike.
template <class Char> constexpr int HexByteAt(std::basic_string_view<Char> text, std::size_t pos)
{
    if (pos >= text.size() || text.size() - pos < 2)
        return -1;
    const int hi = HexDigitValue(char32_t(text[pos])), lo = HexDigitValue(char32_t(text[pos + 1]));
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}
inline int HexByteAt(std::string_view text, std::size_t pos) { return HexByteAt<char>(text, pos); }

// Writes b as two upper-case hex digits at out; returns the position after them.
inline char* PutHexByte(char* out, std::uint8_t b)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    *out++ = digits[b >> 4];
    *out++ = digits[b & 0x0F];
    return out;
}

// "80 00 FF": every byte as two upper-case digits, separated by single spaces.
std::string HexText(std::span<const std::uint8_t> bytes);

// The bytes of a hex text: pairs of digits (either case), each pair followed by
// at most one space before the next ("80 00 FF", "8000FF"). Nothing for a text
// with anything else in it, an odd digit or a leading or trailing space.
std::optional<std::vector<std::uint8_t>> HexBytes(std::string_view text);

} // namespace myrk5
