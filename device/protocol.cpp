#include "protocol.h"

#include <algorithm>
#include <cctype>

namespace myrk5 {

const char* RequestTypeName(THidRequestType t)
{
    static constexpr const char* names[] = {
        "rtNone",      "rtReadAlarmDelay",    "rtReadClock", "rtReadLog",
        "rtEraseLog",  "rtFillLog",           "rtMisc",      "rtReadSerialCompare",
        "rtGetSerial", "rtReadBuildNumber",   "rtReadFlags",
    };
    return t <= rtReadFlags ? names[t] : "?";
}

bool ParseEraseGuard(const std::string& text, EraseGuard& out)
{
    if (text.size() != 6)
        return false;
    EraseGuard g{};
    for (std::size_t i = 0; i < 6; ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                   : std::tolower(c) - 'a' + 10;
        g[i / 2] = static_cast<std::uint8_t>(g[i / 2] * 16 + v);
    }
    out = g;
    return true;
}

void InitHidData(std::array<std::uint8_t, kReportDataSize>& data, std::uint8_t defaultByte)
{
    data.fill(defaultByte);
}

TReport MakeReport(std::uint8_t command)
{
    TReport r;
    InitHidData(r.Data, 0xFF);
    r.ReportID = 0;
    r.Data[0] = command;
    return r;
}

std::string HexText(std::span<const std::uint8_t> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string s;
    s.reserve(bytes.size() * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            s += ' ';
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 0x0F];
    }
    return s;
}

std::string CharText(std::span<const std::uint8_t> bytes)
{
    std::string s;
    s.reserve(bytes.size());
    for (auto b : bytes)
        s += (b >= 32 && b <= 126) ? static_cast<char>(b) : '.';
    return s;
}

static std::string Line(const char* prefix, std::span<const std::uint8_t> group)
{
    return prefix + HexText(group) + " | " + CharText(group);
}

std::string SentLine(std::span<const std::uint8_t> data)
{
    return Line("< ", data.first(std::min<std::size_t>(8, data.size())));
}

std::string ReceivedLine(std::span<const std::uint8_t> group)
{
    return Line("> ", group);
}

}  // namespace myrk5
