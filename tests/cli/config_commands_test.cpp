// myrk5 config, set-clock, set-delay, set-flags, reset-radio and the factory
// test commands, run as a user would against the simulator on a virtual bus.
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using myrk5::test::SimBus;

namespace {

using Out = test::ProcessOut;

Out Myrk5(const SimBus& bus, const QStringList& args, const QString& program = MYRK5_BIN)
{
    return test::RunOnBus(bus, program, args);
}

// The simulator serves one host at a time: a run right after another waits
// until the simulator has seen the earlier one go.
Out Myrk5On(const sim::VhidServer& server, const SimBus& bus, const QStringList& args,
            const QString& program = MYRK5_BIN)
{
    Out o = Myrk5(bus, args, program);
    EXPECT_TRUE(server.waitFor([](const sim::ServerCounters& c) { return c.connections == c.disconnects; }));
    return o;
}

// Every request with this command is lost on its way to the device.
sim::FaultPlan LoseAll(std::uint8_t command)
{
    sim::FaultPlan p;
    p.drops.push_back({sim::DropRule::Command, command, sim::kForever});
    return p;
}

const EraseGuard kDeviceGuard {0x12, 0x34, 0x56};

sim::VhidServer& Device(SimBus& bus, sim::FaultPlan faults = {})
{
    sim::SimDevice d;
    d.state().eraseGuard = kDeviceGuard;
    d.setLog(sim::GenerateLog(40, 5));
    return bus.add(PID_ZL5, "z", std::move(faults), d);
}

template <typename T> T State(sim::VhidServer& s, T sim::DeviceState::*field)
{
    return s.withDevice([&](sim::SimDevice& d) { return d.state().*field; });
}

std::vector<std::uint8_t> Commands(const sim::VhidServer& s)
{
    std::vector<std::uint8_t> c;
    for (const auto& t : s.trace())
        c.push_back(t.command());
    return c;
}

QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text)
{
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
    return f.fileName();
}

using SettingBytes = std::array<std::uint8_t, 4>;

} // namespace

TEST(CliConfig, PrintsTheDeviceSettings)
{
    const struct {
        SettingBytes settings;
        std::uint16_t delay;
        SettingBytes clock;
        const char* out;
    } cases[] = {
        {{0x04, 0x10, 0x12, 0x34},
         12,
         {0x54, 0xDE, 0xD0, 0x83},
         "alarm-delay: 125ms\nclock: 2021-03-15T13:02:03\nmanual-activation: on\nclock-notification: off\n"
         "settings-bytes: 04 10 12 34\n"},
        {{0xFB, 0xEF, 0x00, 0xFF},
         0x01F4,
         {0xFF, 0xFF, 0xFF, 0xFF},
         "alarm-delay: unknown (01F4)\nclock: invalid (FF FF FF FF)\nmanual-activation: off\nclock-notification: on\n"
         "settings-bytes: FB EF 00 FF\n"},
    };
    for (const auto& c : cases) {
        SimBus bus;
        auto& server = Device(bus);
        server.withDevice([&](sim::SimDevice& d) {
            d.state().settings = c.settings;
            d.state().alarmDelay = c.delay;
            d.state().clock = c.clock;
            return 0;
        });
        const Out o = Myrk5(bus, {"config"});
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.out.toStdString(), c.out);
    }
}

TEST(CliConfig, NoDeviceIsStatusOne)
{
    SimBus bus;
    bus.add(PIDLM, "l"); // the other family only
    const QStringList commands[] = {{"config"},           {"set-clock"},
                                    {"set-delay", "125"}, {"set-flags", "--manual-activation", "on"},
                                    {"reset-radio"},      {"motion", "on", "--factory"}};
    for (const QStringList& args : commands) {
        const Out o = Myrk5(bus, args);
        EXPECT_EQ(o.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains("no ZELTA 5 or ORVEX")) << o.err.toStdString();
        EXPECT_TRUE(o.out.isEmpty());
    }
}

TEST(CliConfig, SilenceIsStatusOne)
{
    SimBus bus; // the clock request goes unanswered
    auto& server = Device(bus, LoseAll(CMD_READ_CLOCK));
    const Out o = Myrk5(bus, {"config"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.contains("did not answer")) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty()) << "no half report";
    EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_READ_FLAGS, CMD_READ_ALARM_DELAY, CMD_READ_CLOCK}));
}

TEST(CliConfig, RemovalIsStatusOneAndEndsTheCommand)
{
    for (const QStringList& args : {QStringList {"reset-radio"}, {"set-delay", "125"}}) {
        SimBus bus; // gone after the first report
        sim::FaultPlan unplug;
        unplug.unplugAfter = 1;
        auto& server = Device(bus, unplug);
        const Out o = Myrk5(bus, args);
        EXPECT_EQ(o.status, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains("removed")) << o.err.toStdString();
        EXPECT_EQ(server.counters().requests, 1u);
    }
}

TEST(CliSetClock, SetsTheGivenTimeAndPrintsTheReadBack)
{
    for (const char* time : {"2016-01-01T00:00:00", "2063-12-31T23:59:59"}) {
        SimBus bus;
        auto& server = Device(bus);
        const Out o = Myrk5(bus, {"set-clock", time});
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        ASSERT_TRUE(o.out.startsWith("clock: ")) << o.out.toStdString();
        const QDateTime sent = QDateTime::fromString(time, Qt::ISODate);
        const QDateTime read = QDateTime::fromString(o.out.mid(7).trimmed(), Qt::ISODate);
        EXPECT_GE(read, sent) << o.out.toStdString();
        EXPECT_LE(read, sent.addSecs(qint64(2 * test::TimeScale()))) << "read back a second after the set";
        EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_SET_CLOCK, CMD_READ_CLOCK}));
    }
}

TEST(CliSetClock, RefusesTimesTheDeviceCannotHoldAndSendsNothing)
{
    SimBus bus;
    auto& server = Device(bus);
    for (const QStringList& args : {QStringList {"2015-12-31T23:59:59"},
                                    {"2064-01-01T00:00:00"},
                                    {"2024-02-30T10:00:00"},
                                    {"2024-01-01 10:00:00"},
                                    {"2024-01-01T10:00:00Z"},
                                    {"2024-01-01T10:00:00", "x"}}) {
        const Out o = Myrk5(bus, QStringList {"set-clock"} + args);
        EXPECT_EQ(o.status, 2) << args.join(' ').toStdString();
        EXPECT_FALSE(o.err.isEmpty());
    }
    EXPECT_TRUE(Myrk5(bus, {"set-clock", "2015-12-31T23:59:59"}).err.contains("2016-01-01T00:00:00"));
    EXPECT_EQ(server.counters().requests, 0u);
}

TEST(CliSetClock, AClockThatDidNotTakeTheTimeIsStatusThree)
{
    SimBus bus; // the set is lost: the old time reads back
    Device(bus, LoseAll(CMD_SET_CLOCK));
    const Out o = Myrk5(bus, {"set-clock", "2024-05-06T07:08:09"});
    EXPECT_EQ(o.status, 3) << o.err.toStdString();
    EXPECT_TRUE(o.out.startsWith("clock: ")) << o.out.toStdString();
    EXPECT_FALSE(o.out.contains("2024-05-06"));
}

TEST(CliSetDelay, SetsAndReadsBack)
{
    const struct {
        const char* arg;
        std::uint16_t stored;
        const char* out;
    } cases[] = {{"25", 3, "alarm-delay: 25ms\n"}, {"500", 50, "alarm-delay: 500ms\n"}};
    for (const auto& c : cases) {
        SimBus bus;
        auto& server = Device(bus);
        const Out o = Myrk5(bus, {"set-delay", c.arg});
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.out.toStdString(), c.out);
        EXPECT_EQ(State(server, &sim::DeviceState::alarmDelay), c.stored);
        EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_SET_ALARM_DELAY, CMD_READ_ALARM_DELAY}));
        EXPECT_EQ(server.trace()[0].data[3], c.stored == 3 ? 0x1E : 0xF4);
    }
    SimBus bus;
    auto& server = Device(bus);
    for (const QStringList& args : {QStringList {}, {"30"}, {"fast"}, {"125", "250"}})
        EXPECT_EQ(Myrk5(bus, QStringList {"set-delay"} + args).status, 2) << args.join(' ').toStdString();
    EXPECT_EQ(server.counters().requests, 0u);
}

TEST(CliSetDelay, ADeviceThatKeepsAnotherValueIsStatusThree)
{
    SimBus bus; // the set is lost: the stored 250ms reads back
    Device(bus, LoseAll(CMD_SET_ALARM_DELAY));
    const Out o = Myrk5(bus, {"set-delay", "125"});
    EXPECT_EQ(o.status, 3);
    EXPECT_EQ(o.out.toStdString(), "alarm-delay: 250ms\n");
    EXPECT_TRUE(o.err.contains("125ms")) << o.err.toStdString();
}

TEST(CliSetFlags, ChangesOnlyTheNamedBits)
{
    const struct {
        QStringList args;
        SettingBytes before, after;
        const char* out;
    } cases[] = {
        {{"--manual-activation", "on"},
         {0x00, 0xFF, 0x12, 0x34},
         {0x04, 0xFF, 0x12, 0x34},
         "manual-activation: on\nclock-notification: off\nsettings-bytes: 04 FF 12 34\n"},
        {{"--clock-notification", "on"},
         {0xFF, 0xFF, 0x12, 0x34},
         {0xFF, 0xEF, 0x12, 0x34},
         "manual-activation: on\nclock-notification: on\nsettings-bytes: FF EF 12 34\n"},
        {{"--clock-notification", "off", "--manual-activation", "off"},
         {0xFF, 0x00, 0x00, 0x00},
         {0xFB, 0x10, 0x00, 0x00},
         "manual-activation: off\nclock-notification: off\nsettings-bytes: FB 10 00 00\n"},
    };
    for (const auto& c : cases) {
        SimBus bus;
        auto& server = Device(bus);
        server.withDevice([&](sim::SimDevice& d) { return d.state().settings = c.before; });
        const Out o = Myrk5(bus, QStringList {"set-flags"} + c.args);
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(o.out.toStdString(), c.out);
        EXPECT_EQ(State(server, &sim::DeviceState::settings), c.after) << c.args.join(' ').toStdString();
        EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_READ_FLAGS, CMD_WRITE_FLAGS, CMD_READ_FLAGS}));
    }
    SimBus bus;
    auto& server = Device(bus);
    for (const QStringList& args :
         {QStringList {}, {"--manual-activation"}, {"--manual-activation", "yes"}, {"--other", "on"}})
        EXPECT_EQ(Myrk5(bus, QStringList {"set-flags"} + args).status, 2) << args.join(' ').toStdString();
    EXPECT_EQ(server.counters().requests, 0u);
}

TEST(CliSetFlags, WritesNothingWithoutTheFirstReadAndTellsALostWrite)
{
    {
        SimBus bus;
        auto& server = Device(bus, LoseAll(CMD_READ_FLAGS));
        const Out o = Myrk5(bus, {"set-flags", "--manual-activation", "on"});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.contains("did not answer")) << o.err.toStdString();
        EXPECT_EQ(Commands(server), (std::vector<std::uint8_t> {CMD_READ_FLAGS}));
    }
    {
        SimBus bus;
        auto& server = Device(bus, LoseAll(CMD_WRITE_FLAGS));
        const Out o = Myrk5(bus, {"set-flags", "--manual-activation", "on"});
        EXPECT_EQ(o.status, 3);
        EXPECT_TRUE(o.out.contains("settings-bytes: 00 00 12 34")) << o.out.toStdString();
        EXPECT_EQ(State(server, &sim::DeviceState::settings), (SettingBytes {0x00, 0x00, 0x12, 0x34}));
    }
}

TEST(CliResetRadio, SendsTheTwoReports)
{
    SimBus bus;
    auto& server = Device(bus);
    const Out o = Myrk5(bus, {"reset-radio"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    // The device reports nothing back: only the sending is claimed.
    EXPECT_TRUE(o.err.contains("both radio reset reports were sent")) << o.err.toStdString();
    EXPECT_FALSE(o.err.contains("Complete"));
    EXPECT_EQ(State(server, &sim::DeviceState::radioResets), 1);
}

TEST(CliFactoryTests, RefusedWithoutFactory)
{
    SimBus bus;
    auto& server = Device(bus);
    for (const QStringList& args : {QStringList {"erase-log"}, {"fill-log"}, {"motion", "off"}}) {
        const Out o = Myrk5(bus, args);
        EXPECT_EQ(o.status, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(o.err.contains("--factory")) << o.err.toStdString();
    }
    for (const QStringList& args :
         {QStringList {"motion", "--factory"}, {"motion", "up", "--factory"}, {"erase-log", "--factory", "--settings"}})
        EXPECT_EQ(Myrk5(bus, args).status, 2) << args.join(' ').toStdString();
    EXPECT_EQ(server.counters().requests, 0u);
    EXPECT_EQ(State(server, &sim::DeviceState::log).size(), 40u);
}

TEST(CliFactoryTests, EraseTakesTheGuardFromTheSettings)
{
    QTemporaryDir tmp;
    const QString right = WriteFile(tmp, "right.ini", "ExtendedConfig=True\r\nEraseGuard=123456\r\n");
    const QString wrong = WriteFile(tmp, "wrong.ini", "EraseGuard=654321\n");
    const QString bad = WriteFile(tmp, "bad.ini", "EraseGuard=12345Z\n");

    SimBus bus;
    auto& server = Device(bus);
    EXPECT_EQ(Myrk5(bus, {"erase-log", "--factory", "--settings", bad}).status, 2);
    EXPECT_EQ(Myrk5(bus, {"erase-log", "--factory", "--settings", tmp.filePath("none.ini")}).status, 2);
    EXPECT_EQ(server.counters().requests, 0u);

    // The device ignores an erase with the wrong guard; the log read back shows it.
    const Out w = Myrk5On(server, bus, {"erase-log", "--factory", "--settings", wrong});
    EXPECT_EQ(w.status, 3) << w.err.toStdString();
    EXPECT_TRUE(w.err.contains("The log was not erased")) << w.err.toStdString();
    EXPECT_FALSE(w.err.contains("Complete")) << w.err.toStdString();
    EXPECT_EQ(State(server, &sim::DeviceState::log).size(), 40u);
    EXPECT_EQ(server.trace().back().command(), CMD_LOG_START);

    const Out r = Myrk5On(server, bus, {"erase-log", "--factory", "--settings", right});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("Erase Log Complete."));
    EXPECT_TRUE(State(server, &sim::DeviceState::log).empty());
}

TEST(CliFactoryTests, FactoryIniBesideTheProgramAndMotion)
{
    QTemporaryDir tmp; // a copy of the program with its own Factory.ini
    const QString program = tmp.filePath("myrk5");
    ASSERT_TRUE(QFile::copy(MYRK5_BIN, program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(MYRK5_BIN)));
    WriteFile(tmp, "Factory.ini", "EraseGuard=123456\n");

    SimBus bus;
    auto& server = Device(bus);
    const Out o = Myrk5On(server, bus, {"erase-log", "--factory"}, program);
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(State(server, &sim::DeviceState::log).empty());

    const Out m = Myrk5On(server, bus, {"motion", "off", "--factory"}, program);
    EXPECT_EQ(m.status, 0) << m.err.toStdString();
    EXPECT_FALSE(State(server, &sim::DeviceState::motionOn));
}

// Real devices answer the writes too: every command reads back the device's own value.
TEST(CliConfig, CommandsReadBackRightOnADeviceThatAnswersEveryReport)
{
    for (const auto answer : {sim::WriteAnswer::Echo, sim::WriteAnswer::None}) {
        SCOPED_TRACE(int(answer));
        SimBus bus;
        sim::SimDevice d;
        d.state().writeAnswer = answer;
        d.state().eraseGuard = kDeviceGuard;
        auto& server = bus.add(PID_ZL5, "z", {}, d);
        struct Step {
            QStringList args;
            const char* printed;
        } steps[] = {
            {{"set-delay", "25"}, "alarm-delay: 25ms\n"},
            {{"set-delay", "500"}, "alarm-delay: 500ms\n"},
            {{"set-flags", "--manual-activation", "on", "--clock-notification", "off"},
             "settings-bytes: 04 10 12 34\n"},
            {{"set-clock", "2030-01-02T03:04:05"}, "clock: 2030-01-02T03:04:0"},
            {{"config"}, "alarm-delay: 500ms\n"},
            {{"motion", "on", "--factory"}, ""},
            {{"fill-log", "--factory"}, ""},
        };
        server.withDevice([](sim::SimDevice& dev) {
            dev.state().settings = {0x00, 0x00, 0x12, 0x34};
            dev.state().motionOn = false;
            return 0;
        });
        QTemporaryDir tmp;
        const QString ini = WriteFile(tmp, "Factory.ini", "EraseGuard=123456\n");
        for (const Step& s : steps) {
            QStringList args = s.args;
            if (args.first() == "fill-log")
                args << "--settings" << ini;
            const Out o = Myrk5On(server, bus, args);
            EXPECT_EQ(o.status, 0) << args.join(' ').toStdString() << ": " << o.err.toStdString();
            EXPECT_TRUE(o.out.contains(s.printed)) << args.join(' ').toStdString() << ": " << o.out.toStdString();
        }
        EXPECT_TRUE(State(server, &sim::DeviceState::motionOn));
        EXPECT_EQ(State(server, &sim::DeviceState::log).size(), sim::kLogCapacity) << "the log was filled";
    }
}
