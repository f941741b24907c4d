#include "log/codec.h"

#include <cstring>

namespace myrk5 {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

inline char* Put2(char* p, unsigned v)
{
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
    return p;
}

int HexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') return u - '0';
    if (u >= 'A' && u <= 'F') return u - 'A' + 10;
    if (u >= 'a' && u <= 'f') return u - 'a' + 10;
    return -1;
}

// Two hex digits at 1-based position pos; -1 when missing or not hex.
int HexPair(QStringView s, qsizetype pos)
{
    if (s.size() < pos + 1) return -1;
    const int hi = HexValue(s[pos - 1]), lo = HexValue(s[pos]);
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

}  // namespace

TLogEntry TLogEntry::FromBytes(const void* eightBytes)
{
    TLogEntry e;
    std::memcpy(e.Bytes.data(), eightBytes, kLogEntrySize);
    return e;
}

QString EncodeDateTimeToHexBytesStr(std::uint8_t& byte4, std::uint8_t& byte3, std::uint8_t& byte2,
                                    std::uint8_t& byte1, const QDateTime& DTime)
{
    const QDate d = DTime.date();
    const QTime t = DTime.time();
    return EncodeDateTimeToHexBytesStr(byte4, byte3, byte2, byte1, d.year(), d.month(), d.day(),
                                       t.hour(), t.minute(), t.second());
}

QString EncodeDateTimeToHexBytesStr(std::uint8_t& byte4, std::uint8_t& byte3, std::uint8_t& byte2,
                                    std::uint8_t& byte1, int year, int month, int day, int hour,
                                    int minute, int second)
{
    // 8-bit arithmetic throughout, as the device firmware expects: out-of-range
    // fields wrap instead of being rejected.
    const auto u8 = [](int v) { return std::uint8_t(unsigned(v) & 0xFF); };
    const std::uint8_t y = u8(int(u8(year)) - 208);
    byte1 = u8(second + u8(minute * 64));
    byte2 = u8(minute / 4 + u8(hour * 16));
    byte3 = u8(hour / 16 + day * 2 + u8(month * 64));
    byte4 = u8(month / 4 + u8(y * 4));

    char text[12];
    const std::uint8_t bytes[4] = {byte4, byte3, byte2, byte1};
    for (int i = 0; i < 4; ++i) {
        text[i * 3] = kHexDigits[bytes[i] >> 4];
        text[i * 3 + 1] = kHexDigits[bytes[i] & 15];
        text[i * 3 + 2] = ' ';
    }
    return QString::fromLatin1(text, 11);
}

int FormatTimeText(char* out, std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2,
                   std::uint8_t byte1, bool NoYear)
{
    const unsigned yearField = byte4 >> 2;
    unsigned month = (unsigned(byte4 & 3) << 2) | (byte3 >> 6);
    unsigned day = (byte3 >> 1) & 0x1F;
    const unsigned hour = (byte2 >> 4) | (unsigned(byte3 & 1) << 4);
    const unsigned minute = (unsigned(byte2 & 0x0F) << 2) | (byte1 >> 6);
    const unsigned second = byte1 & 0x3F;
    if (month == 0) month = 1;
    if (day == 0) day = 1;

    char* p = out;
    if (!NoYear) {
        p = Put2(p, month);
        *p++ = '/';
    }
    p = Put2(p, day);
    if (!NoYear) {
        *p++ = '/';
        *p++ = '2';
        *p++ = '0';
        p = Put2(p, yearField);
    }
    *p++ = ' ';
    // Afternoon hours lose their leading zero, morning hours keep it.
    bool pm = false;
    if (hour > 12) {
        const unsigned h = hour - 12;
        if (h >= 10) *p++ = char('0' + h / 10);
        *p++ = char('0' + h % 10);
        pm = true;
    } else {
        p = Put2(p, hour == 0 ? 12 : hour);
        pm = hour == 12;
    }
    *p++ = ':';
    p = Put2(p, minute);
    *p++ = ':';
    p = Put2(p, second);
    *p++ = ' ';
    *p++ = pm ? 'P' : 'A';
    *p++ = 'M';
    return int(p - out);
}

QString DecodeHexBytesToTimeStr(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2,
                                std::uint8_t byte1, bool NoYear)
{
    char text[kTimeTextMax];
    const int n = FormatTimeText(text, byte4, byte3, byte2, byte1, NoYear);
    return QString::fromLatin1(text, n);
}

bool ValidateEvent(const std::uint8_t* eightBytes)
{
    std::uint64_t v;
    std::memcpy(&v, eightBytes, sizeof v);
    return v != 0 && v != ~std::uint64_t(0);
}

bool ValidateEvent(const TLogEntry& entry)
{
    return ValidateEvent(entry.Bytes.data());
}

bool IsValidData(QStringView str)
{
    const int code = HexPair(str, 1);
    return (code >= 0 && code <= 10) || (code >= 16 && code <= 19) || (code >= 176 && code <= 185)
           || (code >= 192 && code <= 213) || (code >= 224 && code <= 226);
}

bool IsValidYear(QStringView Str)
{
    const int b4 = HexPair(Str, 13), b3 = HexPair(Str, 16), b2 = HexPair(Str, 19), b1 = HexPair(Str, 22);
    if (b4 < 0 || b3 < 0 || b2 < 0 || b1 < 0) return false;
    const int year = 2000 + (b4 >> 2);
    std::uint32_t month = 0;
    if (IsBitSet(std::uint32_t(b3), 6)) month = SetBit(month, 0);
    if (IsBitSet(std::uint32_t(b3), 7)) month = SetBit(month, 1);
    if (IsBitSet(std::uint32_t(b4), 0)) month = SetBit(month, 2);
    if (IsBitSet(std::uint32_t(b4), 1)) month = SetBit(month, 3);
    const int day = (b3 >> 1) & 0x1F;
    return year >= 2016 && year <= 2063 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

bool IsBitSet(std::uint32_t AValueToCheck, int ABitIndex)
{
    return (AValueToCheck >> (unsigned(ABitIndex) & 31)) & 1;
}

std::uint32_t SetBit(std::uint32_t AValueToAlter, int ABitIndex)
{
    return AValueToAlter | (std::uint32_t(1) << (unsigned(ABitIndex) & 31));
}

}  // namespace myrk5
