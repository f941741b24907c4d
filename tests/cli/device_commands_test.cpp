// myrk5 devices, info and download, run as a user would against the simulator.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <csignal>
#endif

#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using myrk5::test::SimBus;
using namespace std::chrono_literals;

namespace {

using Out = test::ProcessOut;

Out Cli(const SimBus& bus, const QStringList& args) { return test::RunOnBus(bus, MYRK5_BIN, args); }

sim::SimDevice WithLog(std::size_t entries)
{
    sim::SimDevice d;
    d.setLog(sim::GenerateLog(entries, 17));
    d.setSerial("1234567A");
    return d;
}

} // namespace

TEST(CliDevices, ListsBusIdsModelAndPath)
{
    SimBus bus;
    auto& lm = bus.add(PIDLM, "a");
    bus.add(0x1234, "b");
    const Out o = Cli(bus, {"devices"});
    EXPECT_EQ(o.status, 0);
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 2);
    // No serial number for the other family.
    const QString lmLine = "virtual\t1209:4c58\tLUMEDA X\t" + QString::fromStdString(lm.socketPath()) + "\t-";
    EXPECT_TRUE(lines.contains(lmLine)) << o.out.toStdString();
    EXPECT_TRUE(lines.filter("\t1209:1234\tunknown\t").size() == 1) << o.out.toStdString();
}

TEST(CliDevices, ListsTheSerialAndWhyADeviceCannotBeOpened)
{
    SimBus bus;
    auto& zelta = bus.add(PID_ZL5, "z", {}, WithLog(0));
    auto& orvex = bus.add(PID_OV5, "o");
    test::WriteAll(QString::fromStdString(orvex.refusalPath()), "Permission denied\n");
    const Out o = Cli(bus, {"devices"});
    EXPECT_EQ(o.status, 0);
    const QStringList lines = o.out.split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(
        lines.contains("virtual\t1209:5a35\tZELTA 5\t" + QString::fromStdString(zelta.socketPath()) + "\t01234567A"))
        << o.out.toStdString();
    EXPECT_TRUE(lines.contains("virtual\t1209:4f36\tORVEX 5\t" + QString::fromStdString(orvex.socketPath()) +
                               "\t-\tcannot be opened: Permission denied"))
        << o.out.toStdString();

    // A command told why: which device, why, and what to do.
    QFile::remove(QString::fromStdString(zelta.refusalPath()));
    const Out info = Cli(bus, {"info", "--device", QString::fromStdString(orvex.socketPath())});
    EXPECT_EQ(info.status, 1);
    EXPECT_TRUE(info.err.contains("An ORVEX 5 is attached (" + QString::fromStdString(orvex.socketPath()) +
                                  "), but it could not be opened: Permission denied."))
        << info.err.toStdString();
#ifdef Q_OS_WIN
    EXPECT_TRUE(info.err.contains("Close the program that is using it.")) << info.err.toStdString();
#else
    EXPECT_TRUE(info.err.contains("plugdev")) << info.err.toStdString();
#endif
}

// With several devices attached, --device says which; a command that changes a device does
// not guess.
TEST(CliDeviceChoice, BySerialOrPathAndNoGuessForChanges)
{
    SimBus bus;
    sim::SimDevice a, b;
    a.setSerial("11111111");
    b.setSerial("22222222");
    auto& first = bus.add(PID_ZL5, "a", {}, a);
    auto& second = bus.add(PID_ZL5, "b", {}, b);
    const auto delay = [](sim::VhidServer& s) {
        return s.withDevice([](sim::SimDevice& d) { return d.state().alarmDelay; });
    };
    const auto before = delay(first);

    const Out refused = Cli(bus, {"set-delay", "125"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.err.contains("2 devices are attached")) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("\t11111111") && refused.err.contains("\t22222222")) << refused.err.toStdString();
    EXPECT_EQ(delay(first), before);
    EXPECT_EQ(delay(second), before);

    const Out bySerial = Cli(bus, {"set-delay", "125", "--device", "22222222"});
    EXPECT_EQ(bySerial.status, 0) << bySerial.err.toStdString();
    EXPECT_EQ(delay(second), 12);
    EXPECT_EQ(delay(first), before);

    const Out byPath = Cli(bus, {"info", "--device=" + QString::fromStdString(second.socketPath())});
    EXPECT_EQ(byPath.status, 0) << byPath.err.toStdString();
    EXPECT_TRUE(byPath.out.contains("serial: 22222222")) << byPath.out.toStdString();
    // A command that only reads takes the first.
    EXPECT_TRUE(Cli(bus, {"info"}).out.contains("serial: 11111111"));

    const Out unknown = Cli(bus, {"info", "--device", "99999999"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_TRUE(unknown.err.contains("no attached device has the serial number or path 99999999"))
        << unknown.err.toStdString();
    EXPECT_EQ(Cli(bus, {"info", "--device"}).status, 2);
    EXPECT_EQ(Cli(bus, {"decode", "--device", "1", "x.log"}).status, 2) << "not a device command";
}

// The window holds the device: myrk5 says so instead of printing empty values.
TEST(CliInfo, ADeviceHeldByAnotherProgramIsInUse)
{
    SimBus bus;
    auto& zelta = bus.add(PID_ZL5, "z");
    const auto held = hid::Open(bus.devices().at(0));
    ASSERT_TRUE(held);
    ASSERT_TRUE(zelta.waitFor([](const sim::ServerCounters& c) { return c.connections == 1; }));
    const Out o = Cli(bus, {"info"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
    EXPECT_TRUE(o.err.contains("is in use by another program")) << o.err.toStdString();
}

// Without --device, info takes a free device past a held one; when every one is held, it
// names each (model and path).
TEST(CliInfo, TakesAFreeDeviceOrNamesTheHeldOne)
{
    struct Case {
        const char* what;
        std::vector<std::uint16_t> held; // of the two attached, by product id
    };
    const Case cases[] = {
        {"the first held", {PID_ZL5}}, {"the second held", {PID_OV5X}}, {"both held", {PID_ZL5, PID_OV5X}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimBus bus;
        auto& zelta = bus.add(PID_ZL5, "a");
        auto& orvex = bus.add(PID_OV5X, "b", {}, WithLog(0));
        std::vector<std::unique_ptr<hid::Device>> holders;
        QStringList heldPaths;
        for (const hid::DeviceInfo& d : bus.devices())
            if (std::find(c.held.begin(), c.held.end(), d.pid) != c.held.end()) {
                holders.push_back(hid::Open(d));
                ASSERT_TRUE(holders.back());
                heldPaths << QString::fromStdString(d.path);
                auto& server = d.pid == PID_ZL5 ? zelta : orvex;
                ASSERT_TRUE(server.waitFor([](const sim::ServerCounters& k) { return k.connections == 1; }));
            }
        const Out o = Cli(bus, {"info"});
        if (c.held.size() == 2) {
            EXPECT_EQ(o.status, 1);
            EXPECT_TRUE(o.out.isEmpty()) << o.out.toStdString();
            for (const QString& path : heldPaths)
                EXPECT_TRUE(o.err.contains(path + " is in use by another program")) << o.err.toStdString();
            EXPECT_TRUE(o.err.contains("the ZELTA 5 at ")) << o.err.toStdString();
            EXPECT_TRUE(o.err.contains("the ORVEX 5x at ")) << o.err.toStdString();
        } else {
            EXPECT_EQ(o.status, 0) << o.err.toStdString();
            const char* free = c.held.front() == PID_ZL5 ? "model: ORVEX 5x\n" : "model: ZELTA 5\n";
            EXPECT_TRUE(o.out.startsWith(free)) << o.out.toStdString();
            EXPECT_TRUE(o.err.isEmpty()) << o.err.toStdString();
        }
    }
}

// Every command that talks to the device says so too, and changes nothing.
TEST(CliCommands, ADeviceHeldByAnotherProgramIsInUseForEachCommand)
{
    SimBus bus;
    auto& zelta = bus.add(PID_ZL5, "z", {}, WithLog(30));
    const auto held = hid::Open(bus.devices().at(0));
    ASSERT_TRUE(held);
    ASSERT_TRUE(zelta.waitFor([](const sim::ServerCounters& c) { return c.connections == 1; }));
    QTemporaryDir tmp;
    const QList<QStringList> commands {{"config"},           {"set-clock", "2031-02-03T04:05:06"},
                                       {"set-delay", "250"}, {"set-flags", "--manual-activation", "on"},
                                       {"reset-radio"},      {"download", "--out", tmp.filePath("held.log")}};
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const Out o = Cli(bus, args);
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.contains("is in use by another program")) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains("removed")) << o.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(tmp.filePath("held.log")));
}

TEST(CliInfo, PrintsIdentityOfTheFirstDevice)
{
    SimBus bus;
    bus.add(PID_OV5, "a");
    bus.add(PID_OV5X, "b", {}, WithLog(0));
    const Out o = Cli(bus, {"info"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_EQ(
        o.out.toStdString(),
        "model: ORVEX 5x\nbuild: v1.23\nradio: R1-10-31 7-45\nserial: 01234567A\n"); // padded to nine with the letter

    SimBus empty;
    const Out none = Cli(empty, {"info"});
    EXPECT_EQ(none.status, 1);
    EXPECT_FALSE(none.err.isEmpty());
    EXPECT_EQ(Cli(empty, {"info", "extra"}).status, 2);
}

TEST(CliDownload, ExitStatusTellsHowItWent)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("d.log");
    {
        SimBus bus;
        bus.add(PID_ZL5, "z", {}, WithLog(100));
        const Out o = Cli(bus, {"download", "--out", file});
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_EQ(test::ReadAll(file).left(800), test::LogBytes(sim::GenerateLog(100, 17)));
        EXPECT_EQ(test::ReadAll(file).size(), 13 * 64);
    }
    {
        SimBus bus; // a block that stays damaged: written, with a data fault
        bus.add(PID_ZL5, "z", {.damages = {{sim::DamageRule::BadEvent, 1, 1, 100}}}, WithLog(30));
        const Out o = Cli(bus, {"download", "--out", file, "--read-delay", "0"});
        EXPECT_EQ(o.status, 3) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("Data Transfer FAULT"));
    }
    {
        SimBus bus; // removed after 20 blocks: stops, keeps them
        bus.add(PID_ZL5, "z", {.unplugAfter = 20}, WithLog(6144));
        const Out o = Cli(bus, {"download", "--out", file});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.contains("removed")) << o.err.toStdString();
        EXPECT_EQ(test::ReadAll(file), test::LogBytes(sim::GenerateLog(6144, 17)).left(20 * 64));
    }
    {
        SimBus bus; // log requests never answered: nothing received, no file
        bus.add(PID_ZL5, "z",
                {.drops = {{sim::DropRule::Command, CMD_LOG_START}, {sim::DropRule::Command, CMD_LOG_NEXT}}},
                WithLog(30));
        const QString none = tmp.filePath("none.log");
        const Out o = Cli(bus, {"download", "--out", none});
        EXPECT_EQ(o.status, 1) << o.err.toStdString();
        EXPECT_TRUE(o.err.contains("Nothing was received")) << o.err.toStdString();
        EXPECT_FALSE(o.err.contains("Data Transfer FAULT")) << o.err.toStdString();
        EXPECT_FALSE(QFile::exists(none));
    }
    {
        SimBus bus;
        bus.add(PIDLM, "l"); // not a family that keeps this log
        EXPECT_EQ(Cli(bus, {"download", "--out", file}).status, 1);
        EXPECT_EQ(Cli(bus, {"download"}).status, 2);
        EXPECT_EQ(Cli(bus, {"download", "--out", file, "--read-delay", "x"}).status, 2);
    }
    {
        SimBus bus;
        bus.add(PID_ZL5, "z", {}, WithLog(8));
        const Out o = Cli(bus, {"download", "--out", tmp.filePath("missing/dir/d.log")});
        EXPECT_EQ(o.status, 1);
        EXPECT_TRUE(o.err.contains("Error: ")) << o.err.toStdString();
    }
}

// One message after a download that did not end whole, with the entries the file kept; an
// empty log is said to be empty.
TEST(CliDownload, OneMessageSaysWhatWasKept)
{
    struct Case {
        const char* what;
        std::size_t entries;
        sim::FaultPlan faults;
        int status;
        const char* told; // the one line after "myrk5: ", %1 the entries kept, %2 the file
    };
    const Case cases[] = {
        {"only the end marker", 0, {}, 0, "The device's log is empty: it holds no entries."},
        {"silent after 8 blocks",
         200,
         {.drops = {{sim::DropRule::From, 8, sim::kForever}}},
         3,
         "Data Transfer FAULT, Please Try Downloading Again. The device stopped answering. The %1 entries received "
         "before are kept in %2."},
        {"removed after 20 blocks",
         6144,
         {.unplugAfter = 20},
         1,
         "The device was removed during the download. The %1 entries received before are kept in %2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("d.log");
        SimBus bus;
        bus.add(PID_ZL5, "z", c.faults, WithLog(c.entries));
        const Out o = Cli(bus, {"download", "--out", file});
        EXPECT_EQ(o.status, c.status) << o.err.toStdString();
        const qint64 kept = QFileInfo(file).size() / 8;
        QString want = QString::fromUtf8(c.told);
        if (want.contains("%1"))
            want = want.arg(kept).arg(file);
        const QStringList lines = o.err.split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), c.status == 0 ? 2 : 1) << o.err.toStdString();
        EXPECT_EQ(lines[0].toStdString(), ("myrk5: " + want).toStdString());
    }
}

#ifndef _WIN32
// Ctrl+C cancels a download: the blocks that came are kept, and the program says how many
// entries the file holds and exits with the status shells give an interrupted program.
TEST(CliDownload, CtrlCKeepsWhatCameAndSaysSo)
{
    QTemporaryDir tmp;
    const QString file = tmp.filePath("d.log");
    SimBus bus;
    auto& server = bus.add(PID_ZL5, "z", {.latency = 2ms}, WithLog(6144));
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("MYRK5_VHID_DIR", QString::fromStdString(bus.dir()));
    p.setProcessEnvironment(env);
    p.start(MYRK5_BIN, {"download", "--out", file});
    ASSERT_TRUE(test::WaitUntil([&] { return server.counters().replies >= 20; }, 20s));
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 130);
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QByteArray got = test::ReadAll(file);
    ASSERT_GE(got.size(), 20 * 64 - 64);
    EXPECT_TRUE(err.contains(QString("Download cancelled: %1 holds only the %2 entries received before the cancel.")
                                 .arg(file)
                                 .arg(got.size() / 8)))
        << err.toStdString();
    EXPECT_TRUE(got == test::LogBytes(sim::GenerateLog(6144, 17)).left(got.size()));
}
#endif
