// The configuration commands: their reports byte for byte, the value rules,
// and each sequence against the simulator over a real virtual bus.
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <map>

#include "config/configcommands.h"
#include "protocol/timetext.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

struct ReportCase {
    const char* name;
    TReport report;
    std::map<int, std::uint8_t> bytes; // every other data byte is `fill`
    std::uint8_t fill = 0xFF;
};

const EraseGuard kGuard {0x12, 0x34, 0x56};

class Reports : public ::testing::TestWithParam<ReportCase> { };

TEST_P(Reports, ByteForByte)
{
    const ReportCase& c = GetParam();
    EXPECT_EQ(c.report.ReportID, 0);
    for (int i = 0; i < int(kReportDataSize); ++i) {
        const auto it = c.bytes.find(i);
        EXPECT_EQ(c.report.Data[std::size_t(i)], it != c.bytes.end() ? it->second : c.fill) << c.name << " byte " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Config, Reports,
    ::testing::Values(ReportCase {"read flags", ReadFlagsReport(), {{0, 0x1C}}, 0x00},
                      ReportCase {"read delay", ReadAlarmDelayReport(), {{0, 0x10}}},
                      ReportCase {"read clock", ReadClockReport(), {{0, 0x18}}},
                      ReportCase {"set clock",
                                  SetClockReport(QDateTime(QDate(2021, 3, 15), QTime(13, 2, 3, 999))),
                                  {{0, 0x19}, {4, 0x54}, {5, 0xDE}, {6, 0xD0}, {7, 0x83}}},
                      ReportCase {"delay 25ms", SetAlarmDelayReport(30), {{0, 0x11}, {2, 0x00}, {3, 0x1E}}},
                      ReportCase {"delay 500ms", SetAlarmDelayReport(500), {{0, 0x11}, {2, 0x01}, {3, 0xF4}}},
                      ReportCase {"delay none", SetAlarmDelayReport(std::nullopt), {{0, 0x11}}},
                      ReportCase {"flags both on",
                                  WriteFlagsReport({0x00, 0x00, 0x12, 0x34}, true, true),
                                  {{0, 0x1D}, {4, 0x04}, {5, 0x10}, {6, 0x12}, {7, 0x34}}},
                      ReportCase {"flags both off",
                                  WriteFlagsReport({0xFF, 0xFF, 0x12, 0x34}, false, false),
                                  {{0, 0x1D}, {4, 0xFB}, {5, 0xEF}, {6, 0x12}, {7, 0x34}}},
                      ReportCase {"radio reset 1", RadioReset1Report(), {{0, 0x03}, {1, 0x01}}},
                      ReportCase {"radio reset 2", RadioReset2Report(), {{0, 0x3C}, {1, 0x00}, {2, 0x00}, {3, 0x00}}},
                      ReportCase {"erase 1", EraseLog1Report(kGuard), {{0, 0x20}, {1, 0x12}, {2, 0x34}, {3, 0x56}}},
                      ReportCase {"erase 2", EraseLog2Report(), {{0, 0x22}}},
                      ReportCase {"fill", FillLogReport(kGuard), {{0, 0x2A}, {1, 0x12}, {2, 0x34}, {3, 0x56}}},
                      ReportCase {"motion off", MotionReport(false), {{0, 0x15}, {2, 0x00}, {3, 0x00}}},
                      ReportCase {"motion on", MotionReport(true), {{0, 0x15}, {2, 0x00}, {3, 0x20}}}));

TEST(ConfigValues, AlarmDelayReplies)
{
    EXPECT_EQ(AlarmDelayIndex("0003"), 0);
    EXPECT_EQ(AlarmDelayIndex("000C"), 1);
    EXPECT_EQ(AlarmDelayIndex("0019"), 2);
    EXPECT_EQ(AlarmDelayIndex("0032"), 3);
    EXPECT_EQ(AlarmDelayIndex("01F4"), std::nullopt);
    EXPECT_EQ(AlarmDelayIndex("FFFF"), std::nullopt);
    EXPECT_EQ(AlarmDelayIndex("zz"), std::nullopt);
}

TEST(ConfigValues, ClockBytesReadBackAsADateAndTime)
{
    std::uint8_t b[4];
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, 3, 15, 13, 2, 3);
    EXPECT_EQ(DeviceClockTime(b[0], b[1], b[2], b[3]), QDateTime(QDate(2021, 3, 15), QTime(13, 2, 3)));
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2022, 1, 1, 0, 0, 0);
    EXPECT_EQ(DeviceClockTime(b[0], b[1], b[2], b[3]), QDateTime(QDate(2022, 1, 1), QTime(0, 0)));
    const struct {
        int month, day, hour, minute;
    } bad[] = {{13, 1, 10, 0}, {2, 30, 10, 0}, {1, 1, 10, 60}, {4, 31, 10, 0}};
    for (const auto& t : bad) {
        EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, t.month, t.day, t.hour, t.minute, 0);
        EXPECT_EQ(DeviceClockTime(b[0], b[1], b[2], b[3]), std::nullopt) << t.month << "/" << t.day;
    }
}

// ---- sequences against the simulator -------------------------------------------

// Each runs against a device that answers only the reads and one that answers every report.
class ConfigSequenceTest : public ::testing::TestWithParam<sim::WriteAnswer> {
protected:
    sim::VhidServer& Device(sim::FaultPlan faults = {})
    {
        sim::SimDevice dev;
        dev.state().writeAnswer = GetParam();
        dev.state().eraseGuard = kGuard;
        dev.setLog(sim::GenerateLog(40, 3));
        return bus_.add(PID_ZL5, "z", std::move(faults), dev);
    }
    void Attach()
    {
        session_.setEnumerator(bus_.enumerator());
        ASSERT_TRUE(session_.Poll());
        config_.setTimings(20ms, 40ms, 300ms);
        QObject::connect(&config_, &DeviceConfig::finished, [this](const ConfigResult& r) {
            if (!r.ok())
                texts_ << "failed: " + r.message;
            else if (!r.message.isEmpty())
                texts_ << r.message;
            values_ = r.values;
            ++finished_;
        });
    }
    bool Run(const std::function<bool()>& start)
    {
        const int before = finished_;
        if (!start())
            return false;
        return WaitUntil([&] { return finished_ > before; });
    }
    std::vector<std::uint8_t> Commands(const sim::VhidServer& s) const
    {
        std::vector<std::uint8_t> c;
        for (const auto& t : s.trace())
            c.push_back(t.command());
        return c;
    }

    SimBus bus_;
    DeviceSession session_;
    DeviceConfig config_ {&session_};
    QStringList texts_;
    DeviceSettings values_; // what the last command read
    int finished_ = 0;
};

} // namespace

TEST_P(ConfigSequenceTest, ReadSettingsDeliversTheThreeValues)
{
    auto& server = Device();
    server.withDevice([](sim::SimDevice& d) {
        d.state().settings = {0x04, 0x10, 0x12, 0x34};
        d.state().alarmDelay = 12;
        return 0;
    });
    Attach();
    ASSERT_TRUE(Run([&] { return config_.readSettings(); }));
    ASSERT_TRUE(values_.flags);
    EXPECT_EQ((*values_.flags)[0], 0x04);
    EXPECT_EQ((*values_.flags)[3], 0x34);
    EXPECT_EQ(values_.alarmDelay, "000C");
    EXPECT_TRUE(values_.clock);
    EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_READ_FLAGS, CMD_READ_ALARM_DELAY, CMD_READ_CLOCK}));
    EXPECT_EQ(server.trace()[0].data[1], 0x00) << "the first read goes out zero-filled";
    EXPECT_EQ(server.trace()[1].data[1], 0xFF);
    EXPECT_EQ(session_.kind(), rtNone);
    EXPECT_TRUE(texts_.isEmpty());
}

TEST_P(ConfigSequenceTest, WrittenValuesReadBack)
{
    auto& server = Device();
    Attach();
    ASSERT_TRUE(Run([&] { return config_.setAlarmDelay(125); }));
    ASSERT_TRUE(Run([&] { return config_.readAlarmDelay(); }));
    ASSERT_TRUE(values_.alarmDelay);
    EXPECT_EQ(AlarmDelayIndex(*values_.alarmDelay), 1);

    const QDateTime set(QDate(2024, 2, 29), QTime(23, 59, 58));
    ASSERT_TRUE(Run([&] { return config_.setClock(set); }));
    ASSERT_TRUE(values_.clock);
    const Bytes4 c = *values_.clock;
    const auto got = DeviceClockTime(c[0], c[1], c[2], c[3]);
    ASSERT_TRUE(got);
    EXPECT_GE(*got, set);
    EXPECT_LE(*got, set.addSecs(qint64(2 * test::TimeScale()))) << "the clock ticks on from the time set";

    ASSERT_TRUE(Run([&] { return config_.writeFlags({0x00, 0x00, 0x12, 0x34}, true, false); }));
    EXPECT_TRUE(WaitUntil([&] {
        return server.withDevice([](sim::SimDevice& d) { return d.state().settings; }) ==
            std::array<std::uint8_t, 4> {0x04, 0x00, 0x12, 0x34};
    }));
    EXPECT_EQ(texts_, (QStringList {"Set Alarm Delay Complete.", "Set Clock Complete.", "Update Settings Complete."}));
}

TEST_P(ConfigSequenceTest, RadioResetAndTestCommands)
{
    auto& server = Device();
    Attach();
    ASSERT_TRUE(Run([&] { return config_.resetRadio(); }));
    // The second report is not answered, so the simulator may take it after the run has ended.
    EXPECT_TRUE(
        WaitUntil([&] { return server.withDevice([](sim::SimDevice& d) { return d.state().radioResets; }) == 1; }));

    ASSERT_TRUE(Run([&] { return config_.runTest(TestCommand::MotionOff, kGuard); }));
    EXPECT_FALSE(server.withDevice([](sim::SimDevice& d) { return d.state().motionOn; }));
    // A wrong guard: the device keeps its log, and the read-back says so.
    ASSERT_TRUE(Run([&] { return config_.runTest(TestCommand::EraseLog, {0, 0, 0}); }));
    EXPECT_EQ(server.withDevice([](sim::SimDevice& d) { return d.state().log.size(); }), 40u) << "wrong guard";
    ASSERT_TRUE(Run([&] { return config_.runTest(TestCommand::EraseLog, kGuard); }));
    EXPECT_EQ(server.withDevice([](sim::SimDevice& d) { return d.state().log.size(); }), 0u);
    ASSERT_TRUE(Run([&] { return config_.runTest(TestCommand::FillLog, {0, 0, 0}); }));
    EXPECT_EQ(server.withDevice([](sim::SimDevice& d) { return d.state().log.size(); }), 0u) << "wrong guard";
    ASSERT_TRUE(Run([&] { return config_.runTest(TestCommand::FillLog, kGuard); }));
    EXPECT_EQ(server.withDevice([](sim::SimDevice& d) { return d.state().log.size(); }), sim::kLogCapacity);
    EXPECT_EQ(session_.kind(), rtNone);
    EXPECT_EQ(texts_,
              (QStringList {"Radio Reset Complete.", "Set Motion Off Complete.",
                            "failed: The log was not erased: the device still holds its entries (is the "
                            "EraseGuard right?).",
                            "Erase Log Complete.",
                            "failed: The log was not filled: it reads back empty (is the EraseGuard right?).",
                            "Fill Log Complete."}));
}

TEST_P(ConfigSequenceTest, OneCommandAtATime)
{
    Device();
    Attach();
    ASSERT_TRUE(config_.resetRadio());
    EXPECT_FALSE(config_.setAlarmDelay(30)) << "refused while the reset runs";
    ASSERT_TRUE(WaitUntil([&] { return !config_.isRunning(); }));
}

TEST_P(ConfigSequenceTest, SilenceEndsTheReadWithAMessage)
{
    auto& server = Device({.drops = {{sim::DropRule::From, 1, sim::kForever}}});
    Attach();
    ASSERT_TRUE(Run([&] { return config_.readSettings(); }));
    EXPECT_EQ(texts_, (QStringList {"failed: The device did not answer."}));
    EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_READ_FLAGS, CMD_READ_ALARM_DELAY}));
    EXPECT_EQ(session_.kind(), rtNone) << "the unanswered request is no longer pending";
}

TEST_P(ConfigSequenceTest, RemovalDuringAPauseWritesNothingMore)
{
    auto& server = Device();
    Attach();
    config_.setTimings(20ms, 5s, 300ms);
    ASSERT_TRUE(config_.resetRadio());
    ASSERT_TRUE(WaitUntil([&] { return server.counters().requests == 1; }));
    server.unplug();
    ASSERT_TRUE(WaitUntil([&] { return finished_ == 1; }, 2s));
    EXPECT_EQ(texts_, (QStringList {"failed: The device was removed."}));
    EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_RADIO_RESET_1}));
}

INSTANTIATE_TEST_SUITE_P(Devices, ConfigSequenceTest, ::testing::Values(sim::WriteAnswer::None, sim::WriteAnswer::Echo),
                         [](const ::testing::TestParamInfo<sim::WriteAnswer>& p) {
                             return p.param == sim::WriteAnswer::None ? "ReadsOnly" : "EveryReport";
                         });
