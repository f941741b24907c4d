#include "replies.h"

#include "protocol/serial.h"
#include "protocol/version.h"

#include <algorithm>

namespace myrk5 {

std::string AlarmDelayHex(const T64ByteArr& r)
{
    return HexText(std::span(r).subspan(2, 1)) + HexText(std::span(r).subspan(3, 1));
}

Bytes4 ClockBytes(const T64ByteArr& r) { return {r[4], r[5], r[6], r[7]}; }
Bytes4 FlagBytes(const T64ByteArr& r) { return {r[4], r[5], r[6], r[7]}; }

std::string SerialOfCompareReply(const T64ByteArr& r)
{
    const std::uint8_t byte1 = EchoReply(r, rtReadSerialCompare).group2Hex == "00" ? 0 : r[8];
    return DecodeHexBytesToSerial(r[4], r[5], r[6], r[7], byte1);
}

std::string SerialOfReadReply(const T64ByteArr& r) { return DecodeHexBytesToSerial(r[4], r[5], r[6], r[7], r[8]); }

VersionText VersionOfReply(const T64ByteArr& r)
{
    std::string text = EchoReply(r, rtReadBuildNumber).text;
    VersionText v;
    v.build = ExtractBuildNumber(text);
    v.radio = ExtractRadioVersion(text);
    return v;
}

bool IsEndOfLogEntry(std::span<const std::uint8_t> e)
{
    if (e.size() < 8)
        return false;
    if (e[0] == 0xFF && e[1] == 0xAD && e[2] == 0xBE && e[3] == 0xEF)
        return true;
    return std::all_of(e.begin(), e.begin() + 8, [](std::uint8_t b) { return b == 0xFF; });
}

} // namespace myrk5
