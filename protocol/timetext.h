// The packed time stamp as text and from a date and time: every time the program
// shows or sends goes through these.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

#include "protocol/packedtime.h"

namespace myrk5 {

// Packs a time into the four time-stamp bytes; returns them as "57 1C D1 49".
// Milliseconds are dropped; the year keeps only its low 6 bits above 2000.
QString EncodeDateTimeToHexBytesStr(std::uint8_t& byte4, std::uint8_t& byte3, std::uint8_t& byte2, std::uint8_t& byte1,
                                    const QDateTime& DTime);
QString EncodeDateTimeToHexBytesStr(std::uint8_t& byte4, std::uint8_t& byte3, std::uint8_t& byte2, std::uint8_t& byte1,
                                    int year, int month, int day, int hour, int minute, int second);

// "12/14/2021 1:05:09 PM", or "14 1:05:09 PM" with NoYear.
QString DecodeHexBytesToTimeStr(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1,
                                bool NoYear);

// The same text written as ASCII into out; returns its length (at most kTimeTextMax).
inline constexpr int kTimeTextMax = 24;
int FormatTimeText(char* out, std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1,
                   bool NoYear);
int FormatTimeText(char* out, PackedTime stamp, bool NoYear);

} // namespace myrk5
