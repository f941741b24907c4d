#include "log/logrow.h"

#include <QDate>
#include <algorithm>

namespace myrk5 {

namespace {

std::int64_t MakeKey(int year, int month, int day, int hour24, int minute, int second)
{
    if (!QDate::isValid(year, month, day) || hour24 < 0 || hour24 > 23 || minute < 0 || minute > 59 || second < 0 ||
        second > 59)
        return -1;
    return ((((std::int64_t(year) * 13 + month) * 32 + day) * 24 + hour24) * 60 + minute) * 60 + second;
}

// 12-hour text value and AM/PM to a 24-hour hour; -1 when not a valid 12-hour value.
int To24(int hour12, bool pm)
{
    if (hour12 < 1 || hour12 > 12)
        return -1;
    if (hour12 == 12)
        hour12 = 0;
    return pm ? hour12 + 12 : hour12;
}

// Reads 1..maxDigits decimal digits at pos; -1 when there are none.
int ReadNumber(QStringView s, qsizetype& pos, int minDigits, int maxDigits)
{
    int v = 0, n = 0;
    while (pos < s.size() && n < maxDigits && s[pos] >= u'0' && s[pos] <= u'9') {
        v = v * 10 + (s[pos].unicode() - '0');
        ++pos;
        ++n;
    }
    return n >= minDigits ? v : -1;
}

bool Expect(QStringView s, qsizetype& pos, char16_t c)
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

EventSortKey MakeEventSortKey(QStringView text, qsizetype offset)
{
    std::uint8_t bytes[16] = {};
    EventSortKey k;
    const qsizetype n = std::clamp<qsizetype>(text.size() - offset, 0, 16);
    const QChar* p = text.data() + offset;
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = p[i].unicode();
        if (u >= 0xFF) {
            std::fill(bytes + i, bytes + 16, std::uint8_t(0xFF));
            k.Saturated = true;
            break;
        }
        bytes[i] = std::uint8_t(u);
    }
    for (int i = 0; i < 8; ++i) {
        k.Hi = k.Hi << 8 | bytes[i];
        k.Lo = k.Lo << 8 | bytes[8 + i];
    }
    return k;
}

void LogRow::UpdateSortKeys()
{
    TimeKey = TimeKeyFromText(Time);
    EventKey = MakeEventSortKey(Event);
}

QString LogRow::Raw() const
{
    char raw[32];
    return QString::fromLatin1(raw, FormatRawBytes(raw, Entry.Bytes.data()));
}

QString LogRow::Cell(int column) const
{
    switch (column) {
    case colOrder: return QString::number(Order);
    case colTime: return Time;
    case colEvent: return Event;
    case colRaw: return Raw();
    case colBad: return Bad ? QStringLiteral("BAD") : QString();
    case colData: return QString::number(Data);
    default: return QString();
    }
}

int FormatRawBytes(char* out, const std::uint8_t* eightBytes)
{
    char* p = out;
    for (int i = 0; i < kLogEntrySize; ++i) {
        if (i > 0)
            *p++ = '-';
        const unsigned v = eightBytes[i];
        if (v >= 100)
            *p++ = char('0' + v / 100);
        if (v >= 10)
            *p++ = char('0' + v / 10 % 10);
        *p++ = char('0' + v % 10);
    }
    return int(p - out);
}

std::int64_t TimeKeyFromBytes(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1)
{
    return TimeKeyFromBytes(PackedTime::FromBytes(byte4, byte3, byte2, byte1));
}

std::int64_t TimeKeyFromBytes(PackedTime stamp)
{
    // The key follows the displayed text: month and day 0 show as 01, and hour
    // values 24 to 31 show as "12" to "19" PM.
    const int month = stamp.Month() == 0 ? 1 : stamp.Month();
    const int day = stamp.Day() == 0 ? 1 : stamp.Day();
    const int hour = stamp.Hour();
    int hour24;
    if (hour > 12)
        hour24 = To24(hour - 12, true);
    else
        hour24 = To24(hour == 0 ? 12 : hour, hour == 12);
    return MakeKey(stamp.Year(), month, day, hour24, stamp.Minute(), stamp.Second());
}

std::int64_t TimeKeyFromText(QStringView text)
{
    qsizetype pos = 0;
    const int month = ReadNumber(text, pos, 1, 2);
    if (month < 0 || !Expect(text, pos, u'/'))
        return -1;
    const int day = ReadNumber(text, pos, 1, 2);
    if (day < 0 || !Expect(text, pos, u'/'))
        return -1;
    const int year = ReadNumber(text, pos, 4, 4);
    if (year < 0 || !Expect(text, pos, u' '))
        return -1;
    const int hour = ReadNumber(text, pos, 1, 2);
    if (hour < 0 || !Expect(text, pos, u':'))
        return -1;
    const int minute = ReadNumber(text, pos, 2, 2);
    if (minute < 0 || !Expect(text, pos, u':'))
        return -1;
    const int second = ReadNumber(text, pos, 2, 2);
    if (second < 0 || !Expect(text, pos, u' '))
        return -1;
    const QStringView suffix = text.mid(pos);
    bool pm;
    if (suffix == u"AM")
        pm = false;
    else if (suffix == u"PM")
        pm = true;
    else
        return -1;
    return MakeKey(year, month, day, To24(hour, pm), minute, second);
}

} // namespace myrk5
