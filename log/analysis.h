// What a log says about its unit: battery and temperature over time, alarms and
// radio messages per day, how fast messages were acknowledged, and when the
// unit was on. Works on the entries the grid shows, in load order, streaming.
//
// Entries with the "BAD" mark or without a plausible time stamp are left out of
// every series and count. Times are the device clock's (no zone), as seconds
// since 2000-01-01 00:00:00. The clock can jump back mid-log (reset, set back):
// series keep load order, so a consumer that draws lines starts a new line
// wherever a point is earlier than the one before (see IsClockJump); times
// between two entries across such a jump (acknowledgement times, time on) are
// not known and are left out rather than guessed.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "log/codec.h"
#include "log/entryreader.h"

namespace myrk5 {

inline constexpr std::int64_t kNoTime = -1;

// Seconds since 2000-01-01 00:00:00 of a packed time stamp, or kNoTime unless it
// is a real date and time from 2016 to 2063 (the years the device writes).
std::int64_t DeviceSeconds(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1);
inline std::int64_t DeviceSeconds(const TLogEntry& e)
{
    return DeviceSeconds(e.byte4(), e.byte3(), e.byte2(), e.byte1());
}

struct CivilTime {
    int Year, Month, Day, Hour, Minute, Second;
};
CivilTime ToCivil(std::int64_t deviceSeconds);
inline std::int64_t DeviceDay(std::int64_t deviceSeconds) { return deviceSeconds / 86400; }

// "2021-12-14 13:05:09"; empty for kNoTime.
std::string FormatIsoTime(std::int64_t deviceSeconds);
// "2021-12-14"
std::string FormatIsoDate(std::int64_t day);
// Hundredths of a volt as volts with "." and up to two decimals: 412 "4.12", 410 "4.1", 400 "4".
std::string FormatVolts(std::uint32_t hundredths);

// A later point earlier than the one before it: the clock went back in between.
inline bool IsClockJump(std::int64_t previous, std::int64_t next) { return next < previous; }

struct SeriesPoint {
    std::int64_t Time;
    std::uint8_t Code;
    std::uint32_t Value; // hundredths of a volt for battery codes, degrees for temperatures
};

// A moment of interest (Battery Low, heat alarm) with its value when the entry carries one.
struct Mark {
    std::int64_t Time;
    std::optional<std::uint32_t> Value;
};

struct DayCounts {
    std::int64_t Day = 0; // DeviceDay
    int Entries = 0;
    int Alarms = 0; // pre-alarm, auto and manual activation, heat alarm, other unit in alarm
    int Evacuate = 0;
    int RollCall = 0;
    int ParCheck = 0;
    int Acks = 0; // evac, roll call and par acks and the shared manual acknowledge
};

enum class MessageKind : std::uint8_t { Evacuate, RollCall, ParCheck };
inline constexpr int kMessageKinds = 3;

// The radio message an event code is, if it is one.
std::optional<MessageKind> RadioMessageKind(std::uint8_t code);
// Evac, roll call and par acks and the shared manual acknowledge.
bool IsAcknowledgement(std::uint8_t code);
// The alarms counted: pre-alarm, auto and manual activation, heat alarm, other unit in alarm.
bool IsAlarm(std::uint8_t code);

// How long an answer may take. One later still answers its message (the rule below
// does not look at time) but is reported as answered late.
inline constexpr std::int64_t kAckLimitSeconds = 10 * 60;

// Which waiting message an acknowledgement answers, for one log in load order. A new
// message of a kind ends the wait for the one of that kind before it. A kind's own ack
// (Evac Ack, Roll Call Ack, Par Ack) answers the waiting message of its kind; the shared
// manual acknowledge answers the latest waiting message of any kind. An answered
// message waits no more, so a second ack finds nothing of it.
class AckMatcher {
public:
    // id: the caller's number of the message, rising in load order.
    void Received(MessageKind kind, std::int64_t id);
    // The id of the message the acknowledgement answers, or -1 when none waits.
    std::int64_t Answer(std::uint8_t ackCode);

private:
    std::array<std::int64_t, kMessageKinds> waiting_ {-1, -1, -1};
};

// One evacuate, roll call or par check and what answered it.
struct RadioMessage {
    MessageKind Kind;
    std::int64_t Order; // row number, as in the grid
    std::int64_t Sent;
    std::uint8_t AckCode = 0; // event code of the acknowledgement; 0 when unanswered
    std::int64_t AckOrder = 0;
    std::int64_t AckTime = kNoTime;

    bool Answered() const { return AckCode != 0; }
    // Whole seconds to the answer; nullopt when unanswered or the clock went back in between.
    std::optional<std::int64_t> AckSeconds() const
    {
        if (!Answered() || IsClockJump(Sent, AckTime))
            return std::nullopt;
        return AckTime - Sent;
    }
};

// A stretch of time the unit was on. It begins with "Turn On", or with the
// first entry of the log when the log starts while on; it ends with "Turn Off",
// or else with its last entry (a new "Turn On" or the end of the log followed).
struct PowerPeriod {
    std::int64_t Start = kNoTime;
    std::int64_t End = kNoTime;
    bool TurnOn = false; // began with a "Turn On" row
    bool TurnOff = false; // ended with a "Turn Off" row
    std::int64_t Seconds = 0; // time on; steps back of the clock add nothing
};

struct LogAnalysis {
    QString Error; // empty on success
    bool ok() const { return Error.isEmpty(); }

    std::int64_t Entries = 0; // shown rows, as the grid and myrk5 decode count them
    std::int64_t Damaged = 0; // rows with the "BAD" mark
    std::int64_t NoTime = 0; // other rows without a plausible time stamp
    std::int64_t Used() const { return Entries - Damaged - NoTime; }

    std::int64_t First = kNoTime, Last = kNoTime; // earliest and latest time
    std::int64_t ClockJumps = 0; // steps back between consecutive rows
    std::vector<DayCounts> Days; // ascending, days with at least one row

    std::vector<SeriesPoint> Battery; // codes 16 to 20 with a reading
    std::optional<std::uint32_t> BatteryMin, BatteryLast;
    std::vector<Mark> BatteryLow; // every "Battery Low", in load order

    std::vector<SeriesPoint> Temperature; // codes 208, 211, 212 with a value
    std::vector<Mark> HeatAlarms; // "Internal Heat Alarm Activated"

    std::int64_t Alarms = 0;
    std::vector<std::int64_t> AlarmTimes; // of every alarm counted, in load order
    std::int64_t Acks = 0; // acknowledgement rows
    std::int64_t UnmatchedAcks = 0; // acknowledgements with no waiting message
    std::vector<RadioMessage> Messages; // load order

    std::int64_t PowerOn = 0; // "Turn On" rows
    std::vector<PowerPeriod> Power;
    std::int64_t TimeOn = 0; // seconds, over all periods

    int Sent(MessageKind k) const;
    int Answered(MessageKind k) const;
    // Over all answered messages whose answer time is known. The median of an
    // even count is the mean of the middle two, rounded down.
    std::optional<std::int64_t> AckMedian() const;
    std::optional<std::int64_t> AckMax() const;
    std::optional<std::int64_t> FirstBatteryLow() const
    {
        return BatteryLow.empty() ? std::nullopt : std::optional(BatteryLow.front().Time);
    }
};

// Feeds the bytes of one .log file in pieces of any size; only the entries the
// grid would show in this mode are analysed.
class LogAnalyzer {
public:
    explicit LogAnalyzer(bool factoryMode);
    LogAnalyzer(const LogAnalyzer&) = delete;
    LogAnalyzer& operator=(const LogAnalyzer&) = delete;

    void Feed(const char* data, std::size_t size);
    // One entry that the grid shows.
    void AddShown(const TLogEntry& entry);
    // The result; the analyzer starts afresh afterwards.
    LogAnalysis Finish();

private:
    void Use(const TLogEntry& e, std::int64_t t);
    void UsePower(std::uint8_t code, std::int64_t t);
    void UseMessage(std::uint8_t code, std::int64_t t, DayCounts& day);
    void UseReading(std::uint8_t code, std::uint32_t data, std::int64_t t);
    void ClosePeriod(bool turnOff, std::int64_t end);
    DayCounts& Day(std::int64_t day);

    bool factory_;
    LogEntryReader reader_;
    LogAnalysis a_;
    std::int64_t previous_ = kNoTime;
    std::map<std::int64_t, DayCounts> days_;
    std::map<std::int64_t, DayCounts>::iterator lastDay_ = days_.end();
    AckMatcher acks_; // ids are indexes into Messages
    bool inPeriod_ = false;
    bool off_ = false; // a "Turn Off" was seen and no "Turn On" since
    PowerPeriod period_;
};

LogAnalysis AnalyseLogBytes(QByteArrayView bytes, bool factoryMode);
// Reads the file in pieces; on failure the result holds the message.
LogAnalysis AnalyseLogFile(const QString& FileName, bool factoryMode);

} // namespace myrk5
