#include "log/analysis.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "protocol/packedtime.h"
#include "log/catalogue.h"
#include "log/loader.h"

namespace myrk5 {

namespace {

// Event codes the analysis looks at.
enum : std::uint8_t {
    kTurnOff = 0x00,
    kTurnOn = 0x01,
    kBatteryFirst = 0x10, // 16 to 20: battery readings in hundredths of a volt
    kBatteryLow = 0x12,
    kBatteryLast = 0x14,
    kManualAck = 0xC1,
    kParCheck = 0xC2,
    kRollCall = 0xC3,
    kEvacuate = 0xC4,
    kOtherAlarm = 0xC5,
    kParAck = 0xC6,
    kRollCallAck = 0xC7,
    kEvacAck = 0xC8,
    kRtdTemp = 0xD0,
    kHeatAlarm = 0xD1,
    kExtTemp = 0xD3,
    kIntTemp = 0xD4,
    kPreAlarm = 0xE0,
    kAlarmAuto = 0xE1,
    kAlarmManual = 0xE2,
};

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
constexpr std::int64_t DaysFromCivil(int y, int m, int d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = unsigned((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + std::int64_t(doe) - 719468;
}

constexpr std::int64_t kEpochDays = DaysFromCivil(2000, 1, 1);

void Put2(std::string& out, int v)
{
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

std::optional<MessageKind> AckKind(std::uint8_t code)
{
    switch (code) {
    case kEvacAck: return MessageKind::Evacuate;
    case kRollCallAck: return MessageKind::RollCall;
    case kParAck: return MessageKind::ParCheck;
    default: return std::nullopt;
    }
}

// The value a row shows, where it shows one. A battery reading of 0 is left out
// too: a running unit never reads 0 V, and a line down to 0 would read as a
// dead battery.
std::optional<std::uint32_t> Reading(std::uint8_t code, std::uint32_t data)
{
    if (data == kNoEventData)
        return std::nullopt;
    if (code >= kBatteryFirst && code <= kBatteryLast)
        return data == 0 ? std::nullopt : std::optional(data);
    if (code == kRtdTemp || code == kHeatAlarm) // shown bare for 0 and the damage marker
        return data == 0 || data == kBadEventData ? std::nullopt : std::optional(data);
    if (code == kExtTemp || code == kIntTemp)
        return data;
    return std::nullopt;
}

} // namespace

std::optional<MessageKind> RadioMessageKind(std::uint8_t code)
{
    switch (code) {
    case kEvacuate: return MessageKind::Evacuate;
    case kRollCall: return MessageKind::RollCall;
    case kParCheck: return MessageKind::ParCheck;
    default: return std::nullopt;
    }
}

bool IsAcknowledgement(std::uint8_t code) { return code == kManualAck || AckKind(code).has_value(); }

bool IsAlarm(std::uint8_t code)
{
    return code == kPreAlarm || code == kAlarmAuto || code == kAlarmManual || code == kHeatAlarm || code == kOtherAlarm;
}

void AckMatcher::Received(MessageKind kind, std::int64_t id) { waiting_[std::size_t(kind)] = id; }

std::int64_t AckMatcher::Answer(std::uint8_t ackCode)
{
    std::int64_t* slot = nullptr;
    if (const auto kind = AckKind(ackCode)) {
        slot = &waiting_[std::size_t(*kind)];
    } else if (ackCode == kManualAck) {
        for (std::int64_t& s : waiting_)
            if (s >= 0 && (!slot || s > *slot))
                slot = &s;
    }
    if (!slot || *slot < 0)
        return -1;
    return std::exchange(*slot, -1);
}

std::int64_t DeviceSeconds(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1)
{
    const PackedTime t = PackedTime::FromBytes(byte4, byte3, byte2, byte1);
    if (t.Year() < 2016 || !t.valid())
        return kNoTime;
    return (DaysFromCivil(t.Year(), t.Month(), t.Day()) - kEpochDays) * 86400 + t.Hour() * 3600 + t.Minute() * 60 +
        t.Second();
}

CivilTime ToCivil(std::int64_t s)
{
    // Inverse of DaysFromCivil.
    const std::int64_t z = s / 86400 + kEpochDays + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const int d = int(doy - (153 * mp + 2) / 5 + 1);
    const int m = int(mp < 10 ? mp + 3 : mp - 9);
    const int y = int(std::int64_t(yoe) + era * 400 + (m <= 2));
    const int secs = int(s % 86400);
    return {y, m, d, secs / 3600, secs / 60 % 60, secs % 60};
}

std::string FormatIsoDate(std::int64_t day)
{
    const CivilTime c = ToCivil(day * 86400);
    std::string out = std::to_string(c.Year);
    out += '-';
    Put2(out, c.Month);
    out += '-';
    Put2(out, c.Day);
    return out;
}

std::string FormatIsoTime(std::int64_t s)
{
    if (s == kNoTime)
        return {};
    const CivilTime c = ToCivil(s);
    std::string out = FormatIsoDate(DeviceDay(s));
    out += ' ';
    Put2(out, c.Hour);
    out += ':';
    Put2(out, c.Minute);
    out += ':';
    Put2(out, c.Second);
    return out;
}

std::string FormatVolts(std::uint32_t hundredths)
{
    std::string out = std::to_string(hundredths / 100);
    const unsigned cents = hundredths % 100;
    if (cents != 0) {
        out += '.';
        out += char('0' + cents / 10);
        if (cents % 10 != 0)
            out += char('0' + cents % 10);
    }
    return out;
}

int LogAnalysis::Sent(MessageKind k) const
{
    return int(std::count_if(Messages.begin(), Messages.end(), [k](const RadioMessage& m) { return m.Kind == k; }));
}

int LogAnalysis::Answered(MessageKind k) const
{
    return int(std::count_if(Messages.begin(), Messages.end(),
                             [k](const RadioMessage& m) { return m.Kind == k && m.Answered(); }));
}

namespace {
std::vector<std::int64_t> KnownAckTimes(const std::vector<RadioMessage>& messages)
{
    std::vector<std::int64_t> v;
    for (const RadioMessage& m : messages)
        if (const auto s = m.AckSeconds())
            v.push_back(*s);
    return v;
}
} // namespace

std::optional<std::int64_t> LogAnalysis::AckMedian() const
{
    std::vector<std::int64_t> v = KnownAckTimes(Messages);
    if (v.empty())
        return std::nullopt;
    const std::size_t mid = v.size() / 2;
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(mid), v.end());
    const std::int64_t upper = v[mid];
    if (v.size() % 2 == 1)
        return upper;
    const std::int64_t lower = *std::max_element(v.begin(), v.begin() + std::ptrdiff_t(mid));
    return (lower + upper) / 2;
}

std::optional<std::int64_t> LogAnalysis::AckMax() const
{
    const std::vector<std::int64_t> v = KnownAckTimes(Messages);
    if (v.empty())
        return std::nullopt;
    return *std::max_element(v.begin(), v.end());
}

LogAnalyzer::LogAnalyzer(bool factoryMode) : factory_(factoryMode) { }

void LogAnalyzer::Feed(const char* data, std::size_t size)
{
    reader_.Feed(data, size, [this](const std::uint8_t* p) {
        if (IsEntryShown(p, factory_))
            AddShown(TLogEntry::FromBytes(p));
    });
}

void LogAnalyzer::AddShown(const TLogEntry& e)
{
    ++a_.Entries;
    if (IsBadEvent(e.EventType(), e.EventData())) {
        ++a_.Damaged;
        return;
    }
    const std::int64_t t = DeviceSeconds(e);
    if (t == kNoTime) {
        ++a_.NoTime;
        return;
    }
    Use(e, t);
}

DayCounts& LogAnalyzer::Day(std::int64_t day)
{
    if (lastDay_ == days_.end() || lastDay_->first != day) {
        lastDay_ = days_.try_emplace(day).first;
        lastDay_->second.Day = day;
    }
    return lastDay_->second;
}

void LogAnalyzer::ClosePeriod(bool turnOff, std::int64_t end)
{
    period_.TurnOff = turnOff;
    period_.End = end;
    a_.TimeOn += period_.Seconds;
    a_.Power.push_back(period_);
    inPeriod_ = false;
}

void LogAnalyzer::Use(const TLogEntry& e, std::int64_t t)
{
    const std::uint8_t code = e.EventType();
    if (a_.First == kNoTime || t < a_.First)
        a_.First = t;
    if (a_.Last == kNoTime || t > a_.Last)
        a_.Last = t;
    if (previous_ != kNoTime && IsClockJump(previous_, t))
        ++a_.ClockJumps;
    UsePower(code, t);
    previous_ = t;

    DayCounts& day = Day(DeviceDay(t));
    ++day.Entries;
    if (IsAlarm(code)) {
        ++a_.Alarms;
        ++day.Alarms;
        a_.AlarmTimes.push_back(t);
    }
    UseMessage(code, t, day);
    UseReading(code, e.EventData(), t);
}

void LogAnalyzer::UsePower(std::uint8_t code, std::int64_t t)
{
    // A period runs from "Turn On" (or the log's first entry) to "Turn Off".
    if (code == kTurnOn) {
        ++a_.PowerOn;
        if (inPeriod_)
            ClosePeriod(false, previous_);
        period_ = PowerPeriod {t, t, true, false, 0};
        inPeriod_ = true;
        off_ = false;
    } else if (!inPeriod_ && !off_) {
        period_ = PowerPeriod {t, t, false, false, 0};
        inPeriod_ = true;
    } else if (inPeriod_ && !IsClockJump(previous_, t)) {
        period_.Seconds += t - previous_;
    }
    if (code == kTurnOff) {
        if (inPeriod_)
            ClosePeriod(true, t);
        off_ = true;
    }
}

void LogAnalyzer::UseMessage(std::uint8_t code, std::int64_t t, DayCounts& day)
{
    const std::int64_t order = a_.Entries;
    if (const auto kind = RadioMessageKind(code)) {
        switch (*kind) {
        case MessageKind::Evacuate: ++day.Evacuate; break;
        case MessageKind::RollCall: ++day.RollCall; break;
        case MessageKind::ParCheck: ++day.ParCheck; break;
        }
        acks_.Received(*kind, std::int64_t(a_.Messages.size()));
        a_.Messages.push_back(RadioMessage {*kind, order, t});
        return;
    }
    if (!IsAcknowledgement(code))
        return;
    ++a_.Acks;
    ++day.Acks;
    const std::int64_t answered = acks_.Answer(code);
    if (answered < 0) {
        ++a_.UnmatchedAcks;
        return;
    }
    RadioMessage& m = a_.Messages[std::size_t(answered)];
    m.AckCode = code;
    m.AckOrder = order;
    m.AckTime = t;
}

void LogAnalyzer::UseReading(std::uint8_t code, std::uint32_t data, std::int64_t t)
{
    const auto value = Reading(code, data);
    if (code >= kBatteryFirst && code <= kBatteryLast) {
        if (value) {
            a_.Battery.push_back({t, code, *value});
            a_.BatteryMin = std::min(a_.BatteryMin.value_or(*value), *value);
            a_.BatteryLast = *value;
        }
        if (code == kBatteryLow)
            a_.BatteryLow.push_back({t, value});
    } else if (code == kRtdTemp || code == kExtTemp || code == kIntTemp) {
        if (value)
            a_.Temperature.push_back({t, code, *value});
    } else if (code == kHeatAlarm) {
        a_.HeatAlarms.push_back({t, value});
    }
}

LogAnalysis LogAnalyzer::Finish()
{
    if (inPeriod_)
        ClosePeriod(false, previous_);
    a_.Days.reserve(days_.size());
    for (const auto& [day, counts] : days_)
        a_.Days.push_back(counts);
    LogAnalysis result = std::move(a_);

    a_ = LogAnalysis {};
    reader_ = LogEntryReader {};
    previous_ = kNoTime;
    days_.clear();
    lastDay_ = days_.end();
    acks_ = AckMatcher {};
    inPeriod_ = false;
    off_ = false;
    return result;
}

LogAnalysis AnalyseLogBytes(QByteArrayView bytes, bool factoryMode)
{
    LogAnalyzer analyzer(factoryMode);
    analyzer.Feed(bytes.data(), std::size_t(bytes.size()));
    return analyzer.Finish();
}

LogAnalysis AnalyseLogFile(const QString& FileName, bool factoryMode)
{
    LogAnalyzer analyzer(factoryMode);
    const LogFileRead read = ReadLogFile(FileName, [&](const char* data, std::size_t size) {
        analyzer.Feed(data, size);
        return true;
    });
    if (!read.error.isEmpty()) {
        LogAnalysis failed;
        failed.Error = read.error;
        return failed;
    }
    return analyzer.Finish();
}

} // namespace myrk5
