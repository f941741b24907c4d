#include "protocol.h"

#include <algorithm>

namespace myrk5 {

const char* RequestTypeName(THidRequestType t)
{
    static constexpr const char* names[] = {
        "rtNone", "rtReadAlarmDelay",    "rtReadClock", "rtReadLog",         "rtEraseLog",  "rtFillLog",
        "rtMisc", "rtReadSerialCompare", "rtGetSerial", "rtReadBuildNumber", "rtReadFlags",
    };
    return t <= rtReadFlags ? names[t] : "?";
}

bool ParseEraseGuard(const std::string& text, EraseGuard& out)
{
    // Exactly six digits: a spaced form would be longer.
    if (text.size() != 6)
        return false;
    const auto bytes = HexBytes(text);
    if (!bytes)
        return false;
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return true;
}

void InitHidData(std::array<std::uint8_t, kReportDataSize>& data, std::uint8_t defaultByte) { data.fill(defaultByte); }

TReport MakeReport(std::uint8_t command)
{
    TReport r;
    InitHidData(r.Data, 0xFF);
    r.ReportID = 0;
    r.Data[0] = command;
    return r;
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

std::string ReceivedLine(std::span<const std::uint8_t> group) { return Line("> ", group); }

namespace {
constexpr std::uint8_t kZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kOnes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
std::span<const std::uint8_t> Group(const T64ByteArr& d, int g) { return std::span(d).subspan(std::size_t(g) * 8, 8); }
} // namespace

ReplyEcho EchoReply(const T64ByteArr& data, THidRequestType kind)
{
    ReplyEcho e;
    e.lines.push_back(ReceivedLine(Group(data, 0)));
    e.text = CharText(Group(data, 0));
    const auto g2 = Group(data, 1);
    e.group2Hex = HexText(g2);
    if (std::equal(g2.begin(), g2.end(), kZeros) || std::equal(g2.begin(), g2.end(), kOnes))
        e.group2Hex = "00";
    else
        e.lines.push_back(ReceivedLine(g2));
    e.text += CharText(g2);
    if (kind == rtReadBuildNumber) {
        for (int g = 2; g < 8; ++g) {
            e.lines.push_back(ReceivedLine(Group(data, g)));
            e.text += CharText(Group(data, g));
        }
    }
    return e;
}

std::vector<std::string> EchoAllGroups(const T64ByteArr& data)
{
    std::vector<std::string> lines;
    for (int g = 0; g < 8; ++g)
        lines.push_back(ReceivedLine(Group(data, g)));
    return lines;
}

} // namespace myrk5
