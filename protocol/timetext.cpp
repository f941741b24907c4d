#include "protocol/timetext.h"

#include "protocol/hex.h"

namespace myrk5 {

namespace {

inline char* Put2(char* p, unsigned v)
{
    *p++ = char('0' + v / 10 % 10);
    *p++ = char('0' + v % 10);
    return p;
}

} // namespace

QString EncodeDateTimeToHexBytesStr(std::uint8_t& byte4, std::uint8_t& byte3, std::uint8_t& byte2, std::uint8_t& byte1,
                                    const QDateTime& DTime)
{
    const QDate d = DTime.date();
    const QTime t = DTime.time();
    return EncodeDateTimeToHexBytesStr(byte4, byte3, byte2, byte1, d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                       t.second());
}

QString EncodeDateTimeToHexBytesStr(std::uint8_t& byte4, std::uint8_t& byte3, std::uint8_t& byte2, std::uint8_t& byte1,
                                    int year, int month, int day, int hour, int minute, int second)
{
    const PackedTime t = PackedTime::FromFields(year, month, day, hour, minute, second);
    const auto bytes = t.Bytes();
    byte4 = bytes[0];
    byte3 = bytes[1];
    byte2 = bytes[2];
    byte1 = bytes[3];
    return QString::fromStdString(HexText(bytes));
}

int FormatTimeText(char* out, std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1,
                   bool NoYear)
{
    return FormatTimeText(out, PackedTime::FromBytes(byte4, byte3, byte2, byte1), NoYear);
}

int FormatTimeText(char* out, PackedTime stamp, bool NoYear)
{
    const unsigned yearField = unsigned(stamp.Year() - 2000);
    unsigned month = unsigned(stamp.Month());
    unsigned day = unsigned(stamp.Day());
    const unsigned hour = unsigned(stamp.Hour());
    const unsigned minute = unsigned(stamp.Minute());
    const unsigned second = unsigned(stamp.Second());
    if (month == 0)
        month = 1;
    if (day == 0)
        day = 1;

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
        if (h >= 10)
            *p++ = char('0' + h / 10);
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

QString DecodeHexBytesToTimeStr(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1,
                                bool NoYear)
{
    char text[kTimeTextMax];
    const int n = FormatTimeText(text, byte4, byte3, byte2, byte1, NoYear);
    return QString::fromLatin1(text, n);
}

} // namespace myrk5
