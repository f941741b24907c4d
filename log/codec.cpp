#include "log/codec.h"

#include <cstring>
#include <string_view>

#include "device/hex.h"

namespace myrk5 {

namespace {

inline char* Put2(char* p, unsigned v)
{
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
    return p;
}

// Two hex digits at 1-based position pos; -1 when missing or not hex.
int HexPair(QStringView s, qsizetype pos)
{
    return HexByteAt(std::u16string_view(s.utf16(), std::size_t(s.size())), std::size_t(pos - 1));
}

bool IsValidCode(int code)
{
    return (code >= 0 && code <= 10) || (code >= 16 && code <= 19) || (code >= 176 && code <= 185)
           || (code >= 192 && code <= 213) || (code >= 224 && code <= 226);
}

// The download's date check: hour, minute and second play no part.
bool IsPlausibleDate(TPackedTime t)
{
    return t.Year() >= 2016 && t.Year() <= 2063 && t.Month() >= 1 && t.Month() <= 12 && t.Day() >= 1
           && t.Day() <= 31;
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
    const TPackedTime t = TPackedTime::FromFields(year, month, day, hour, minute, second);
    const auto bytes = t.Bytes();
    byte4 = bytes[0];
    byte3 = bytes[1];
    byte2 = bytes[2];
    byte1 = bytes[3];
    return QString::fromStdString(HexText(bytes));
}

int FormatTimeText(char* out, std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2,
                   std::uint8_t byte1, bool NoYear)
{
    return FormatTimeText(out, TPackedTime::FromBytes(byte4, byte3, byte2, byte1), NoYear);
}

int FormatTimeText(char* out, TPackedTime stamp, bool NoYear)
{
    const unsigned yearField = unsigned(stamp.Year() - 2000);
    unsigned month = unsigned(stamp.Month());
    unsigned day = unsigned(stamp.Day());
    const unsigned hour = unsigned(stamp.Hour());
    const unsigned minute = unsigned(stamp.Minute());
    const unsigned second = unsigned(stamp.Second());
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
    return IsValidCode(HexPair(str, 1));
}

bool IsValidYear(QStringView Str)
{
    const int b4 = HexPair(Str, 13), b3 = HexPair(Str, 16), b2 = HexPair(Str, 19), b1 = HexPair(Str, 22);
    if (b4 < 0 || b3 < 0 || b2 < 0 || b1 < 0) return false;
    return IsPlausibleDate(TPackedTime::FromBytes(std::uint8_t(b4), std::uint8_t(b3), std::uint8_t(b2),
                                                  std::uint8_t(b1)));
}

bool IsValidData(std::span<const std::uint8_t> entry)
{
    return !entry.empty() && IsValidCode(entry[0]);
}

bool IsValidYear(std::span<const std::uint8_t> entry)
{
    return entry.size() >= std::size_t(kLogEntrySize)
           && IsPlausibleDate(TPackedTime::FromBytes(entry.subspan<4, 4>()));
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
