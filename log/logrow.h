// One row of the log grid and its sort keys.
#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

#include "log/codec.h"
#include "protocol/packedtime.h"

namespace myrk5 {

inline constexpr int kLogColumns = 7;

// Grid columns. Columns 3 to 6 are hidden and only carry data.
enum LogColumn : int {
    colOrder = 0, // order number in load order, 1, 2, 3 ...
    colTime = 1, // time stamp text
    colEvent = 2, // event text
    colRaw = 3, // the 8 bytes in decimal joined by "-"
    colUnused = 4, // always empty
    colBad = 5, // "BAD" or empty
    colData = 6, // event data in decimal
};

// Order-preserving key of 16 UTF-16 units of a text from an offset, one byte
// each. A unit of 0xFF or more saturates and ends the key, so equal keys only
// mean "look further", never a wrong order.
struct EventSortKey {
    std::uint64_t Hi = 0, Lo = 0;
    bool Saturated = false;
};
EventSortKey MakeEventSortKey(QStringView text, qsizetype offset = 0);

struct LogRow {
    int Order = 0;
    QString Time;
    QString Event;
    bool Bad = false;
    std::uint32_t Data = 0;
    // The entry as stored: what the analysis and the incident review read, and the
    // hidden raw column shows.
    TLogEntry Entry;
    // Sort keys, computed once when the row is filled: TimeKey from the time
    // stamp (see TimeKeyFromBytes), EventKey from Event. A row changed by hand
    // needs UpdateSortKeys().
    std::int64_t TimeKey = -1;
    EventSortKey EventKey;

    void UpdateSortKeys();

    // The 8 bytes in decimal joined by "-", made when asked for: rarely read, and a text
    // per row would double the memory of a loaded log.
    QString Raw() const;

    // Text of one of the seven cells.
    QString Cell(int column) const;
};

// "196-0-0-0-87-28-209-73"; returns the length written (at most 31).
int FormatRawBytes(char* out, const std::uint8_t* eightBytes);

// Sort key of a displayed time stamp: later times give larger keys; -1 when the
// text shown would not read back as a date and time (month 13, minute 63, ...).
std::int64_t TimeKeyFromBytes(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1);
std::int64_t TimeKeyFromBytes(PackedTime stamp);
// The same key read from the text form "12/14/2021 1:05:09 PM".
std::int64_t TimeKeyFromText(QStringView text);

} // namespace myrk5
