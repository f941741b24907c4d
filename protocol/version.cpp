#include "version.h"

#include "protocol/hex.h"

#include <cstdint>
#include <optional>
#include <stdexcept>

namespace myrk5 {

namespace {

// Blanks are spaces and control characters, as the version text may carry either.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string Trim(const std::string& s)
{
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Part before sep (trimmed); rest keeps the part after it (trimmed).
// A missing separator gives an empty part and leaves rest as it is.
std::string TakeUntil(std::string& rest, const std::string& sep)
{
    const std::size_t pos = rest.find(sep);
    if (pos == std::string::npos)
        return {};
    std::string part = Trim(rest.substr(0, pos));
    rest = Trim(rest.substr(pos + sep.size()));
    return part;
}

// Hex digits only, up to 32 bits; anything else (empty included) is unreadable.
std::optional<std::uint32_t> ReadHex(const std::string& s)
{
    if (s.empty())
        return std::nullopt;
    std::uint64_t v = 0;
    for (char c : s) {
        const int d = HexDigitValue(static_cast<unsigned char>(c));
        if (d < 0)
            return std::nullopt;
        v = v * 16 + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}
} // namespace

std::string ExtractBuildNumber(std::string& text)
{
    const std::size_t v = text.find(" v");
    std::string t = Trim(v == std::string::npos ? text : text.substr(v));
    const std::size_t space = t.find(' ');
    if (space == std::string::npos) {
        text = t;
        return t;
    }
    std::string build = Trim(t.substr(0, space));
    text = Trim(t.substr(space + 1));
    return build;
}

std::string ExtractRadioVersion(const std::string& text)
{
    if (text.size() <= 10)
        return {};
    std::string rest = text;
    const std::string a = TakeUntil(rest, "-");
    const auto b = ReadHex(TakeUntil(rest, "-"));
    const auto c = ReadHex(TakeUntil(rest, " "));
    const std::string d = TakeUntil(rest, "-");
    if (!b || !c)
        return "Error";
    std::string e = rest;
    const std::size_t dot = e.find('.');
    if (dot != std::string::npos && dot > 0)
        e.resize(dot);
    return a + "-" + std::to_string(*b) + "-" + std::to_string(*c) + " " + d + "-" + e;
}

std::string HexToString(const std::string& H)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < H.size(); i += 2) {
        const int b = HexByteAt(H, i);
        if (b < 0)
            throw std::invalid_argument("'" + H.substr(i, 2) + "' is not a valid hex pair");
        out += static_cast<char>(b);
    }
    return out;
}

std::string MyrkReadyVersion(const std::string& Version)
{
    auto part = [&](std::size_t pos) {
        return HexToString(pos < Version.size() ? Version.substr(pos, 2) : std::string());
    };
    return "V" + part(0) + "." + part(2) + "." + part(4);
}

std::string MyrkReadyVersion(std::uint8_t data1, std::uint8_t data2, std::uint8_t data3)
{
    return {'V', static_cast<char>(data1), '.', static_cast<char>(data2), '.', static_cast<char>(data3)};
}

} // namespace myrk5
