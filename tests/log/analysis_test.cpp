#include <gtest/gtest.h>

#include <QDateTime>
#include <algorithm>
#include <map>
#include <random>

#include "log/analysis.h"
#include "log/logdocument.h"
#include "log/loader.h"
#include "logtestutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

// Codes as the catalogue numbers them.
enum : int {
    TurnOff = 0,
    TurnOn = 1,
    BatteryInserted = 16,
    BatteryLow = 18,
    BatteryVoltage = 19,
    BatteryCharger = 20,
    Watchdog = 182,
    ManualAck = 193,
    ParCheck = 194,
    RollCall = 195,
    Evacuate = 196,
    OtherAlarm = 197,
    ParAck = 198,
    RollCallAck = 199,
    EvacAck = 200,
    OtherAck = 201,
    RtdTemp = 208,
    HeatAlarm = 209,
    ExtTemp = 211,
    IntTemp = 212,
    PreAlarm = 224,
    AlarmAuto = 225,
    AlarmManual = 226,
};

const QDateTime kBase(QDate(2021, 3, 1), QTime(8, 0), Qt::UTC);
const QDateTime kEpoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);

// An entry `s` seconds after the base time.
QByteArray At(int code, std::uint32_t data, std::int64_t s)
{
    const QDateTime t = kBase.addSecs(s);
    return Entry(code, data,
                 Stamp(t.date().year(), t.date().month(), t.date().day(), t.time().hour(), t.time().minute(),
                       t.time().second()));
}

std::int64_t Secs(std::int64_t s) { return kEpoch.secsTo(kBase.addSecs(s)); }

LogAnalysis Analyse(const QByteArray& log, bool factory = false) { return AnalyseLogBytes(log, factory); }

TEST(Analysis, DeviceTimes)
{
    const struct {
        int y, mo, d, h, mi, s;
        std::int64_t expected; // kNoTime for a stamp that is not a real time
    } cases[] = {
        {2021, 12, 14, 13, 5, 9, kEpoch.secsTo(QDateTime(QDate(2021, 12, 14), QTime(13, 5, 9), Qt::UTC))},
        {2016, 1, 1, 0, 0, 0, kEpoch.secsTo(QDateTime(QDate(2016, 1, 1), QTime(0, 0), Qt::UTC))},
        {2020, 2, 29, 23, 59, 59, kEpoch.secsTo(QDateTime(QDate(2020, 2, 29), QTime(23, 59, 59), Qt::UTC))},
        {2063, 12, 31, 23, 59, 59, kEpoch.secsTo(QDateTime(QDate(2063, 12, 31), QTime(23, 59, 59), Qt::UTC))},
        {2015, 12, 31, 12, 0, 0, kNoTime}, // before the years the device writes
        {2000, 1, 1, 0, 0, 0, kNoTime}, // a clock that was never set
        {2021, 2, 29, 12, 0, 0, kNoTime},
        {2021, 13, 1, 12, 0, 0, kNoTime},
        {2021, 0, 1, 12, 0, 0, kNoTime},
        {2021, 1, 0, 12, 0, 0, kNoTime},
        {2021, 1, 1, 24, 0, 0, kNoTime},
        {2021, 1, 1, 12, 60, 0, kNoTime},
        {2021, 1, 1, 12, 0, 60, kNoTime},
    };
    for (const auto& c : cases) {
        const QByteArray s = Stamp(c.y, c.mo, c.d, c.h, c.mi, c.s);
        const std::int64_t t =
            DeviceSeconds(std::uint8_t(s[0]), std::uint8_t(s[1]), std::uint8_t(s[2]), std::uint8_t(s[3]));
        EXPECT_EQ(t, c.expected) << c.y << '-' << c.mo << '-' << c.d << ' ' << c.h << ':' << c.mi << ':' << c.s;
        if (c.expected != kNoTime) {
            char text[20];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
            EXPECT_EQ(FormatIsoTime(t), text);
        }
    }
    EXPECT_EQ(FormatIsoTime(kNoTime), "");
}

TEST(Analysis, Volts)
{
    const std::pair<std::uint32_t, const char*> cases[] = {{412, "4.12"}, {410, "4.1"}, {400, "4"},
                                                           {5, "0.05"},   {99, "0.99"}, {100000, "1000"}};
    for (const auto& [v, text] : cases)
        EXPECT_EQ(FormatVolts(v), text);
}

// One acknowledgement case: the log, then per message (in load order) the
// code that answered it (0: unanswered) and the seconds it took (-1: unknown).
struct AckCase {
    const char* name;
    QByteArray log;
    std::vector<std::pair<int, std::int64_t>> answers;
    std::int64_t unmatched;
};

TEST(Analysis, AcknowledgementPairing)
{
    const AckCase cases[] = {
        {"own ack", At(Evacuate, 0, 0) + At(EvacAck, 0, 30), {{EvacAck, 30}}, 0},
        {"manual ack", At(ParCheck, 0, 0) + At(ManualAck, 0, 12), {{ManualAck, 12}}, 0},
        {"next message of its kind ends the wait",
         At(Evacuate, 0, 0) + At(Evacuate, 0, 100) + At(EvacAck, 0, 130) + At(EvacAck, 0, 140),
         {{0, -1}, {EvacAck, 30}},
         1},
        {"another kind does not end the wait",
         At(Evacuate, 0, 0) + At(RollCall, 0, 10) + At(RollCallAck, 0, 15) + At(EvacAck, 0, 40),
         {{EvacAck, 40}, {RollCallAck, 5}},
         0},
        {"manual ack answers the latest waiting message, then the one before",
         At(ParCheck, 0, 0) + At(Evacuate, 0, 10) + At(ManualAck, 0, 20) + At(ManualAck, 0, 30) + At(ManualAck, 0, 35),
         {{ManualAck, 30}, {ManualAck, 10}},
         1},
        {"an answered message is not answered twice",
         At(RollCall, 0, 0) + At(RollCallAck, 0, 5) + At(ManualAck, 0, 6) + At(RollCallAck, 0, 7),
         {{RollCallAck, 5}},
         2},
        {"an ack of another kind answers nothing",
         At(ParCheck, 0, 0) + At(RollCallAck, 0, 5) + At(OtherAck, 0, 6),
         {{0, -1}},
         1},
        {"ack before any message", At(EvacAck, 0, 0) + At(Evacuate, 0, 10), {{0, -1}}, 1},
        {"damaged and undated acks do not count",
         At(Evacuate, 0, 0) + Entry(EvacAck, 0xFA0000, Stamp(2021, 3, 1, 8, 0, 5)) +
             Entry(EvacAck, 0, Stamp(2021, 2, 30, 8, 0, 6)),
         {{0, -1}},
         0},
        {"clock set back between message and ack", At(Evacuate, 0, 1000) + At(EvacAck, 0, 500), {{EvacAck, -1}}, 0},
    };
    for (const AckCase& c : cases) {
        SCOPED_TRACE(c.name);
        const LogAnalysis a = Analyse(c.log);
        ASSERT_EQ(a.Messages.size(), c.answers.size());
        for (std::size_t i = 0; i < c.answers.size(); ++i) {
            EXPECT_EQ(a.Messages[i].AckCode, c.answers[i].first) << i;
            EXPECT_EQ(a.Messages[i].AckSeconds().value_or(-1), c.answers[i].second) << i;
        }
        EXPECT_EQ(a.UnmatchedAcks, c.unmatched);
    }
}

TEST(Analysis, AckTimesMedianAndMaxSkipUnknownTimes)
{
    // Answered after 10, 20, 35 and 60 s; one unanswered; one across a clock step back.
    const QByteArray log = At(Evacuate, 0, 0) + At(EvacAck, 0, 10) + At(RollCall, 0, 100) + At(ManualAck, 0, 120) +
        At(ParCheck, 0, 200) + At(ParAck, 0, 235) + At(Evacuate, 0, 300) + At(Evacuate, 0, 400) +
        At(ManualAck, 0, 460) + At(ParCheck, 0, 5000) + At(ParAck, 0, 4000);
    const LogAnalysis a = Analyse(log);
    EXPECT_EQ(a.Sent(MessageKind::Evacuate), 3);
    EXPECT_EQ(a.Answered(MessageKind::Evacuate), 2);
    EXPECT_EQ(a.Sent(MessageKind::RollCall), 1);
    EXPECT_EQ(a.Answered(MessageKind::RollCall), 1);
    EXPECT_EQ(a.Sent(MessageKind::ParCheck), 2);
    EXPECT_EQ(a.Answered(MessageKind::ParCheck), 2);
    EXPECT_EQ(a.AckMedian(), 27); // (20 + 35) / 2, rounded down
    EXPECT_EQ(a.AckMax(), 60);
    EXPECT_EQ(Analyse(log + At(Evacuate, 0, 6000) + At(EvacAck, 0, 6040)).AckMedian(), 35);
}

TEST(Analysis, DamagedAndUndatedRowsAreCountedButNotUsed)
{
    const QByteArray log = At(BatteryVoltage, 380, 0) +
        Entry(BatteryVoltage, 0xFA0000, Stamp(2021, 3, 1, 9, 0, 0)) // BAD
        + Entry(HeatAlarm, 70, Stamp(2021, 13, 1, 9, 0, 0)) // month 13
        + Entry(PreAlarm, 0, Stamp(2000, 1, 1, 0, 0, 0)) // clock never set
        + Entry(182, 0xFA0000, Stamp(2021, 3, 1, 9, 0, 0)) // BAD, shown in both modes
        + Entry(182, 0, Stamp(2021, 3, 1, 9, 0, 0)) // factory only
        + At(0xCC, 0xFA0000, 60) // Abandon: not damaged
        + QByteArray(8, '\0') + QByteArray(8, '\xFF');
    const LogAnalysis user = Analyse(log);
    EXPECT_EQ(user.Entries, 6);
    EXPECT_EQ(user.Damaged, 2);
    EXPECT_EQ(user.NoTime, 2);
    EXPECT_EQ(user.Used(), 2);
    EXPECT_EQ(user.Battery.size(), 1u);
    EXPECT_TRUE(user.HeatAlarms.empty());
    EXPECT_EQ(user.Alarms, 0);
    EXPECT_EQ(user.Last, Secs(60));

    const LogAnalysis factory = Analyse(log, true);
    EXPECT_EQ(factory.Entries, 7);
    EXPECT_EQ(factory.Damaged, 2);
}

TEST(Analysis, EmptyLogsGiveNoSeries)
{
    const struct {
        const char* name;
        QByteArray log;
        std::int64_t entries;
    } cases[] = {
        {"no bytes", {}, 0},
        {"short", QByteArray(7, '\x01'), 0},
        {"only end marks", QByteArray(8, '\xFF') + QByteArray(8, '\0'), 0},
        {"all damaged", Entry(BatteryVoltage, 0xFA0000) + Entry(Evacuate, 0xFA0000) + Entry(TurnOn, 0xFA0000), 3},
        {"no valid time",
         Entry(BatteryVoltage, 380, Stamp(2000, 1, 1, 0, 0, 0)) + Entry(Evacuate, 0, Stamp(2021, 0, 0, 0, 0, 0)), 2},
        {"no battery or temperature", At(TurnOn, 0, 0) + At(TurnOff, 0, 10), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LogAnalysis a = Analyse(c.log);
        EXPECT_TRUE(a.ok());
        EXPECT_EQ(a.Entries, c.entries);
        EXPECT_TRUE(a.Battery.empty());
        EXPECT_TRUE(a.Temperature.empty());
        EXPECT_FALSE(a.BatteryMin.has_value());
        EXPECT_FALSE(a.BatteryLast.has_value());
        EXPECT_FALSE(a.FirstBatteryLow().has_value());
        EXPECT_FALSE(a.AckMedian().has_value());
        EXPECT_FALSE(a.AckMax().has_value());
        if (a.Used() == 0) {
            EXPECT_EQ(a.First, kNoTime);
            EXPECT_TRUE(a.Days.empty());
            EXPECT_TRUE(a.Messages.empty());
            EXPECT_TRUE(a.Power.empty());
        }
    }
}

TEST(Analysis, BatteryAndTemperatureReadings)
{
    const QByteArray log = At(BatteryInserted, 0, 0) // no reading
        + At(BatteryVoltage, 412, 10) + At(BatteryVoltage, 0xFFFFFF, 20) // "Battery Voltage?"
        + At(BatteryLow, 0xFFFFFF, 25) // low without a reading
        + At(BatteryLow, 345, 30) + At(BatteryCharger, 390, 40) + At(RtdTemp, 0, 50) // bare text: no value
        + At(RtdTemp, 31, 60) + At(ExtTemp, 0, 70) // 0 degrees is a value here
        + At(IntTemp, 0xFFFFFF, 80) + At(HeatAlarm, 65, 90) + At(HeatAlarm, 0, 95);
    const LogAnalysis a = Analyse(log);
    ASSERT_EQ(a.Battery.size(), 3u);
    EXPECT_EQ(a.Battery[0].Time, Secs(10));
    EXPECT_EQ(a.Battery[1].Code, BatteryLow);
    EXPECT_EQ(a.Battery[1].Value, 345u);
    EXPECT_EQ(a.BatteryMin, 345u);
    EXPECT_EQ(a.BatteryLast, 390u);
    ASSERT_EQ(a.BatteryLow.size(), 2u);
    EXPECT_EQ(a.FirstBatteryLow(), Secs(25));
    EXPECT_FALSE(a.BatteryLow[0].Value.has_value());
    EXPECT_EQ(a.BatteryLow[1].Value, 345u);

    ASSERT_EQ(a.Temperature.size(), 2u);
    EXPECT_EQ(a.Temperature[0].Code, RtdTemp);
    EXPECT_EQ(a.Temperature[0].Value, 31u);
    EXPECT_EQ(a.Temperature[1].Code, ExtTemp);
    EXPECT_EQ(a.Temperature[1].Value, 0u);
    ASSERT_EQ(a.HeatAlarms.size(), 2u);
    EXPECT_EQ(a.HeatAlarms[0].Value, 65u);
    EXPECT_FALSE(a.HeatAlarms[1].Value.has_value());
    EXPECT_EQ(a.Alarms, 2);
}

TEST(Analysis, ClockSetBackKeepsLoadOrder)
{
    // The clock goes back an hour after the second reading.
    const QByteArray log = At(TurnOn, 0, 7200) + At(BatteryVoltage, 400, 7300) + At(BatteryVoltage, 395, 7400) +
        At(BatteryVoltage, 390, 3600) + At(BatteryVoltage, 385, 3700) + At(TurnOff, 0, 3800);
    const LogAnalysis a = Analyse(log);
    EXPECT_EQ(a.ClockJumps, 1);
    ASSERT_EQ(a.Battery.size(), 4u);
    std::vector<std::int64_t> times;
    for (const SeriesPoint& p : a.Battery)
        times.push_back(p.Time);
    EXPECT_EQ(times, (std::vector<std::int64_t> {Secs(7300), Secs(7400), Secs(3600), Secs(3700)}));
    EXPECT_EQ(a.BatteryLast, 385u);
    EXPECT_EQ(a.First, Secs(3600));
    EXPECT_EQ(a.Last, Secs(7400));
    // Time on: 200 s before the step back and 200 s after it; the step itself adds nothing.
    ASSERT_EQ(a.Power.size(), 1u);
    EXPECT_EQ(a.TimeOn, 400);
}

TEST(Analysis, PowerPeriods)
{
    const QByteArray log = At(BatteryVoltage, 400, 0) // the log starts while the unit is on
        + At(TurnOff, 0, 100) + At(BatteryInserted, 410, 150) // while off: no period
        + At(TurnOn, 0, 200) + At(Evacuate, 0, 260) + At(TurnOff, 0, 300) +
        At(TurnOff, 0, 310) // a second Turn Off adds nothing
        + At(TurnOn, 0, 1000) + At(PreAlarm, 0, 1050) // no Turn Off: ends at its last entry
        + At(TurnOn, 0, 2000) + At(RollCall, 0, 2500); // on at the end of the log
    const LogAnalysis a = Analyse(log);
    EXPECT_EQ(a.PowerOn, 3);
    ASSERT_EQ(a.Power.size(), 4u);
    const struct {
        std::int64_t start, end;
        bool on, off;
        std::int64_t seconds;
    } expected[] = {{0, 100, false, true, 100},
                    {200, 300, true, true, 100},
                    {1000, 1050, true, false, 50},
                    {2000, 2500, true, false, 500}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.Power[i].Start, Secs(expected[i].start));
        EXPECT_EQ(a.Power[i].End, Secs(expected[i].end));
        EXPECT_EQ(a.Power[i].TurnOn, expected[i].on);
        EXPECT_EQ(a.Power[i].TurnOff, expected[i].off);
        EXPECT_EQ(a.Power[i].Seconds, expected[i].seconds);
    }
    EXPECT_EQ(a.TimeOn, 750);
}

TEST(Analysis, CountsPerDay)
{
    constexpr std::int64_t kDay = 86400;
    const QByteArray log = At(PreAlarm, 0, 0) + At(AlarmAuto, 0, 1) + At(AlarmManual, 0, 2) + At(HeatAlarm, 60, 3) +
        At(OtherAlarm, 0, 4) + At(OtherAck, 0, 5) + At(Evacuate, 0, 6) + At(EvacAck, 0, 7) + At(RollCall, 0, 2 * kDay) +
        At(ParCheck, 0, 2 * kDay + 1) + At(ManualAck, 0, 2 * kDay + 2) + At(ParAck, 0, 2 * kDay + 3) +
        At(RollCallAck, 0, 2 * kDay + 4) + At(Evacuate, 0, 1); // clock stepped back to the first day
    const LogAnalysis a = Analyse(log);
    ASSERT_EQ(a.Days.size(), 2u);
    const DayCounts& d1 = a.Days[0];
    EXPECT_EQ(FormatIsoDate(d1.Day), "2021-03-01");
    EXPECT_EQ(d1.Entries, 9);
    EXPECT_EQ(d1.Alarms, 5);
    EXPECT_EQ(d1.Evacuate, 2);
    EXPECT_EQ(d1.Acks, 1);
    const DayCounts& d2 = a.Days[1];
    EXPECT_EQ(FormatIsoDate(d2.Day), "2021-03-03");
    EXPECT_EQ(d2.Entries, 5);
    EXPECT_EQ(d2.Alarms, 0);
    EXPECT_EQ(d2.RollCall, 1);
    EXPECT_EQ(d2.ParCheck, 1);
    EXPECT_EQ(d2.Acks, 3);
    EXPECT_EQ(a.Alarms, 5);
    EXPECT_EQ(a.Acks, 4);
}

// A random log whose numbers the generator keeps as it writes: sessions of a
// unit turned on and off, readings, alarms, and messages that are answered
// (by their own ack or the shared one) before the next message is sent, or
// not at all; damaged entries sprinkled in.
struct Generated {
    QByteArray log;
    std::int64_t entries = 0, damaged = 0, powerOn = 0, timeOn = 0, alarms = 0, heat = 0;
    std::int64_t first = kNoTime, last = kNoTime;
    std::array<int, 3> sent {}, answered {};
    std::vector<std::int64_t> ackSeconds;
    std::optional<std::uint32_t> batteryMin, batteryLast;
    std::int64_t firstLow = kNoTime;
    std::map<QDate, int> days;
};

Generated Generate(unsigned seed)
{
    std::mt19937 rng(seed);
    const auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    Generated g;
    std::int64_t s = 0;
    const auto add = [&](int code, std::uint32_t data) {
        g.log += At(code, data, s);
        ++g.entries;
        if (g.first == kNoTime)
            g.first = Secs(s);
        g.last = Secs(s);
        g.days[kBase.addSecs(s).date()]++;
    };
    const auto damage = [&] {
        if (pick(10) != 0)
            return;
        g.log += At(Evacuate, 0xFA0000, s); // looks like a message but is damaged
        ++g.entries;
        ++g.damaged;
    };
    for (int session = 0; session < 40; ++session) {
        s += 3600 + pick(86400);
        add(TurnOn, 0);
        ++g.powerOn;
        const std::int64_t on = s;
        for (int i = 0, n = 5 + pick(40); i < n; ++i) {
            s += 1 + pick(900);
            damage();
            switch (pick(5)) {
            case 0: {
                const int code = BatteryInserted + pick(5);
                const std::uint32_t v = 300 + std::uint32_t(pick(120));
                add(code, v);
                g.batteryMin = std::min(g.batteryMin.value_or(v), v);
                g.batteryLast = v;
                if (code == BatteryLow && g.firstLow == kNoTime)
                    g.firstLow = Secs(s);
                break;
            }
            case 1: {
                const int codes[] = {PreAlarm, AlarmAuto, AlarmManual, HeatAlarm, OtherAlarm};
                const int code = codes[pick(5)];
                add(code, code == HeatAlarm ? 40 + std::uint32_t(pick(40)) : 0);
                ++g.alarms;
                g.heat += code == HeatAlarm;
                break;
            }
            case 2: add(IntTemp, 20 + std::uint32_t(pick(50))); break;
            default: {
                const int kind = pick(3);
                add(Evacuate - kind, 0); // 196, 195, 194
                ++g.sent[std::size_t(kind)];
                if (pick(4) == 0)
                    break; // never answered
                const int delay = pick(600);
                s += delay;
                damage();
                add(pick(3) == 0 ? ManualAck : EvacAck - kind, 0); // 200, 199, 198
                ++g.answered[std::size_t(kind)];
                g.ackSeconds.push_back(delay);
                break;
            }
            }
        }
        s += 1 + pick(60);
        add(TurnOff, 0);
        g.timeOn += s - on;
    }
    g.log += QByteArray::fromHex("FFADBEEF00000000") + QByteArray(48, '\0');
    return g;
}

TEST(Analysis, GeneratedLogsMatchTheirOwnBookkeeping)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        const Generated g = Generate(seed);
        const LogAnalysis a = Analyse(g.log);
        EXPECT_EQ(a.Entries, g.entries);
        EXPECT_EQ(a.Damaged, g.damaged);
        EXPECT_EQ(a.NoTime, 0);
        EXPECT_EQ(a.First, g.first);
        EXPECT_EQ(a.Last, g.last);
        EXPECT_EQ(a.Days.size(), g.days.size());
        EXPECT_EQ(a.PowerOn, g.powerOn);
        EXPECT_EQ(a.TimeOn, g.timeOn);
        EXPECT_EQ(a.Alarms, g.alarms);
        EXPECT_EQ(std::int64_t(a.HeatAlarms.size()), g.heat);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(a.Sent(MessageKind(k)), g.sent[std::size_t(k)]) << k;
            EXPECT_EQ(a.Answered(MessageKind(k)), g.answered[std::size_t(k)]) << k;
        }
        std::vector<std::int64_t> acks = g.ackSeconds;
        std::sort(acks.begin(), acks.end());
        ASSERT_FALSE(acks.empty());
        const std::size_t n = acks.size();
        EXPECT_EQ(a.AckMedian(), n % 2 ? acks[n / 2] : (acks[n / 2 - 1] + acks[n / 2]) / 2);
        EXPECT_EQ(a.AckMax(), acks.back());
        EXPECT_EQ(a.BatteryMin, g.batteryMin);
        EXPECT_EQ(a.BatteryLast, g.batteryLast);
        EXPECT_EQ(a.FirstBatteryLow().value_or(kNoTime), g.firstLow);

        // The rows of a document with its cell texts give the same result, and the
        // row count is the one the loader shows.
        LogDocument shown;
        shown.loadBytes(g.log, DecodeOptions {});
        const LogAnalysis b = Analyse(shown);
        EXPECT_EQ(b.Entries, a.Entries);
        EXPECT_EQ(b.Messages.size(), a.Messages.size());
        EXPECT_EQ(b.AckMedian(), a.AckMedian());
        EXPECT_EQ(b.TimeOn, a.TimeOn);
        EXPECT_EQ(a.Entries, std::int64_t(DecodeLogBytes(g.log, DecodeOptions {}, kNoRowCap).Rows.size()));
    }
}

} // namespace
