// myrk5 dock, run as a user would against several simulated devices.
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using myrk5::test::SimBus;
using namespace std::chrono_literals;

namespace {

sim::SimDevice CliDocked(std::size_t entries, const std::string& serial)
{
    sim::SimDevice d;
    d.setLog(sim::GenerateLog(entries, 23));
    d.setSerial(serial);
    return d;
}

TEST(CliDock, OnceDownloadsEveryDeviceAndSaysHowEachEnded)
{
    SimBus bus;
    bus.add(PID_ZL5, "a", {}, CliDocked(500, "81000001"));
    bus.add(PID_OV5X, "b", {.damages = {{sim::DamageRule::BadDate, 2, 1, 1000}}}, CliDocked(100, "81000002"));
    QTemporaryDir dir;
    const QString archive = dir.filePath("archive");
    const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", archive, "--once", "--set-clock"});
    // One device's log is damaged: every device gave a log, not every one clean.
    EXPECT_EQ(o.status, 3) << o.err.toStdString();
    QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << o.out.toStdString();
    lines.sort();
    const QStringList a = lines[0].split(u'\t'), b = lines[1].split(u'\t');
    ASSERT_EQ(a.size(), 8);
    ASSERT_EQ(b.size(), 8);
    EXPECT_EQ(a.mid(0, 5), QStringList({"81000001", "ZELTA 5", a[2], "0", "ok"}));
    EXPECT_GT(a[2].toInt(), 400);
    EXPECT_TRUE(a[6].startsWith(archive + "/81000001/Z5 81000001 ")) << a[6].toStdString();
    EXPECT_TRUE(QFile::exists(a[6]));
    EXPECT_EQ(a[7], "clock set");
    EXPECT_EQ(b.mid(0, 5), QStringList({"81000002", "ORVEX 5x", b[2], "1", "damaged"}));
    EXPECT_TRUE(o.err.contains("1 of 2 devices downloaded whole")) << o.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(archive).filePath("archive-index.sqlite")));
}

TEST(CliDock, AnArchiveThatCannotBeWrittenEndsBeforeAnyDeviceIsAsked)
{
    SimBus bus;
    auto& device = bus.add(PID_ZL5, "a", {}, CliDocked(10, "82000001"));
    QTemporaryDir dir;
    test::WriteAll(dir.filePath("file"), "x");
    const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", dir.filePath("file/a"), "--once"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith("myrk5: The archive folder ")) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    EXPECT_EQ(device.counters().connections, 0u);
}

TEST(CliDock, UsageAndNoDevice)
{
    SimBus bus;
    QTemporaryDir dir;
    EXPECT_EQ(test::RunOnBus(bus, MYRK5_BIN, {"dock"}).status, 2);
    EXPECT_EQ(test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", dir.path(), "--read-delay", "x"}).status, 2);
    const test::ProcessOut none = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", dir.path(), "--once"});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains("no ZELTA 5 or ORVEX device attached")) << none.err.toStdString();
    const test::ProcessOut help = test::RunOnBus(bus, MYRK5_BIN, {"help", "dock"});
    EXPECT_TRUE(help.out.startsWith("usage: myrk5 dock --archive DIR [--set-clock] [--once] [--read-delay MS]\n"));
}

}  // namespace
