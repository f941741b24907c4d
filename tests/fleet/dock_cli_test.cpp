// myrk5 dock, run as a user would against several simulated devices.
#include <QDir>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

#include "fleet/archiveindex.h"
#include "fleet/fleettable.h"
#include "log/logdocument.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using myrk5::test::SimBus;
using namespace std::chrono_literals;

namespace {

// The second argument stays 23, so devices made here with the same entry count hold the same log
// and differ only by serial. A test that compares stored bytes gives each device its own log
// instead.
sim::SimDevice CliDocked(std::size_t entries, const std::string& serial)
{
    sim::SimDevice d;
    d.setLog(sim::GenerateLog(entries, 23));
    d.setSerial(serial);
    return d;
}

// The .log files in the archive, relative to it.
QStringList LogFiles(const QString& archive)
{
    QStringList out;
    QDirIterator it(archive, {QStringLiteral("*.log")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(archive).relativeFilePath(it.next());
    return out;
}

// Logs in the archive that no record names, as the index holds them now (opening the index
// alone adopts nothing).
int Unrecorded(const QString& archive)
{
    if (!QFileInfo::exists(QDir(archive).filePath(QLatin1String(ArchiveIndex::kFileName))))
        return int(LogFiles(archive).size());
    ArchiveIndex index;
    if (!index.open(archive).isEmpty())
        return 0;
    const QSet<QString> named = index.files();
    const QStringList files = LogFiles(archive);
    return int(std::count_if(files.begin(), files.end(), [&](const QString& f) { return !named.contains(f); }));
}

// Sixteen devices plugged in at once: every file is its device's log byte for byte, and
// every download is one row of the index.
TEST(CliDock, OnceDownloadsSixteenDevicesIntoACorrectArchive)
{
    struct Docked {
        QString serial, model;
        std::vector<sim::LogEntry> log;
    };
    const std::pair<std::uint16_t, const char*> models[] = {
        {PID_ZL5, "ZELTA 5"}, {PID_OV5X, "ORVEX 5x"}, {PID_OV5, "ORVEX 5"}};
    SimBus bus;
    std::vector<Docked> docked;
    for (int i = 0; i < 16; ++i) {
        const auto& [pid, model] = models[i % 3];
        Docked d {QStringLiteral("8300%1").arg(i, 4, 10, QLatin1Char('0')), QString::fromLatin1(model),
                  sim::GenerateLog(std::size_t(40 + 37 * i), std::uint64_t(100 + i))};
        sim::SimDevice device;
        device.setLog(d.log);
        device.setSerial(d.serial.toStdString());
        bus.add(pid, "d" + std::to_string(i), {}, std::move(device));
        docked.push_back(std::move(d));
    }
    QTemporaryDir dir;
    const QString archive = dir.filePath("archive");
    const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", archive, "--once"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("16 of 16 devices downloaded whole")) << o.err.toStdString();
    EXPECT_EQ(o.out.count(u'\n'), 16) << o.out.toStdString();

    ArchiveIndex index;
    ASSERT_EQ(index.open(archive), QString());
    const std::vector<DownloadRecord> records = index.records();
    ASSERT_EQ(records.size(), docked.size());
    int hidden = 0; // logs with entries the grid does not show
    for (const Docked& d : docked) {
        SCOPED_TRACE(d.serial.toStdString());
        const auto r =
            std::find_if(records.begin(), records.end(), [&](const DownloadRecord& x) { return x.serial == d.serial; });
        ASSERT_NE(r, records.end());
        EXPECT_EQ(r->deviceKey, d.serial);
        EXPECT_EQ(r->model, d.model);
        EXPECT_EQ(r->outcome, "ok");
        EXPECT_FALSE(r->partial);
        EXPECT_EQ(r->givenUp, 0);
        EXPECT_EQ(r->build, "v1.23");
        EXPECT_EQ(r->radio, "R1-10-31 7-45");
        EXPECT_TRUE(r->clockDrift.has_value());
        EXPECT_TRUE(r->file.startsWith(d.serial + "/Z5 " + d.serial + " ")) << r->file.toStdString();
        const QString path = QDir(archive).filePath(r->file);
        EXPECT_EQ(test::ReadAll(path), test::DownloadedBytes(d.log));
        EXPECT_EQ(r->blocks, int(d.log.size() / 8 + 1));
        // Every entry the file stores, also those the grid does not show.
        EXPECT_EQ(r->entries, qint64(d.log.size()));
        LogDocument shown;
        shown.load(path, {});
        hidden += shown.rowCount() < r->entries;
        // Its line: serial, model, entries, blocks given up, outcome, seconds, file, note.
        const QString line = d.serial + u'\t' + d.model + u'\t' + QString::number(r->entries) + "\t0\tok\t";
        EXPECT_TRUE(o.out.contains(line)) << o.out.toStdString();
        EXPECT_TRUE(o.out.contains(u'\t' + path + "\t-\n")) << o.out.toStdString();
    }
    EXPECT_GT(hidden, 0);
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
    EXPECT_EQ(a.mid(0, 5), QStringList({"81000001", "ZELTA 5", "500", "0", "ok"}));
    EXPECT_TRUE(a[6].startsWith(archive + "/81000001/Z5 81000001 ")) << a[6].toStdString();
    EXPECT_TRUE(QFile::exists(a[6]));
    EXPECT_EQ(a[7], "clock set");
    EXPECT_EQ(b.mid(0, 5), QStringList({"81000002", "ORVEX 5x", "100", "1", "damaged"}));
    EXPECT_TRUE(o.err.contains("1 of 2 devices downloaded whole")) << o.err.toStdString();
    EXPECT_TRUE(QFile::exists(QDir(archive).filePath("archive-index.sqlite")));
}

// A device another program holds (the window) is told as in use and gets no record; the
// free one beside it is docked, and so is the held one once it is let go.
TEST(CliDock, ADeviceHeldByAnotherProgramIsInUseAndNotRecorded)
{
    SimBus bus;
    auto& held = bus.add(PID_ZL5, "a", {}, CliDocked(40, "85000001"));
    bus.add(PID_OV5X, "b", {}, CliDocked(30, "85000002"));
    const std::vector<hid::DeviceInfo> listed = bus.devices();
    const auto a =
        std::find_if(listed.begin(), listed.end(), [](const hid::DeviceInfo& d) { return d.pid == PID_ZL5; });
    ASSERT_NE(a, listed.end());
    auto holder = hid::Open(*a);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(held.waitFor([](const sim::ServerCounters& c) { return c.connections == 1; }));
    QTemporaryDir dir;
    const QString archive = dir.filePath("archive");
    const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", archive, "--once"});
    EXPECT_EQ(o.status, 1) << o.err.toStdString();
    QStringList lines = o.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << o.out.toStdString() << o.err.toStdString();
    lines.sort(); // "-" (no serial read) before the free device's serial
    const QStringList inUse = lines[0].split(u'\t');
    ASSERT_EQ(inUse.size(), 8);
    EXPECT_EQ(inUse.mid(0, 5), QStringList({"-", "ZELTA 5", "0", "0", "in use"}));
    EXPECT_EQ(inUse[6], "-");
    EXPECT_EQ(inUse[7], "in use by another program");
    EXPECT_TRUE(lines[1].startsWith("85000002\tORVEX 5x\t30\t0\tok\t")) << lines[1].toStdString();
    EXPECT_FALSE(o.out.contains("unplugged")) << o.out.toStdString();
    {
        ArchiveIndex index;
        ASSERT_EQ(index.open(archive), QString());
        const std::vector<DownloadRecord> records = index.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].serial, "85000002");
    }
    EXPECT_FALSE(QDir(archive).exists("no-serial"));

    holder.reset(); // the other program lets it go
    const test::ProcessOut later = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", archive, "--once"});
    EXPECT_EQ(later.status, 0) << later.err.toStdString();
    EXPECT_TRUE(later.out.contains("85000001\tZELTA 5\t40\t0\tok\t")) << later.out.toStdString();
    ArchiveIndex index;
    ASSERT_EQ(index.open(archive), QString());
    const std::vector<DownloadRecord> records = index.records();
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(), [](const DownloadRecord& r) { return r.serial == "85000001"; }),
        1);
    EXPECT_TRUE(
        std::none_of(records.begin(), records.end(), [](const DownloadRecord& r) { return r.outcome == "unplugged"; }));
}

TEST(CliDock, AnArchiveThatCannotBeWrittenEndsBeforeAnyDeviceIsAsked)
{
    SimBus bus;
    auto& device = bus.add(PID_ZL5, "a", {}, CliDocked(10, "82000001"));
    QTemporaryDir dir;
    // A regular file stands where a parent folder is needed, so creating file/a fails whatever the
    // user's permissions.
    test::WriteAll(dir.filePath("file"), "x");
    const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", dir.filePath("file/a"), "--once"});
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.err.startsWith("myrk5: The archive folder ")) << o.err.toStdString();
    EXPECT_TRUE(o.out.isEmpty());
    // Zero connections shows that the archive is checked before a device is opened, not merely
    // before a log is read.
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
    EXPECT_TRUE(help.out.startsWith(
        "usage: myrk5 dock --archive DIR [--site FILE] [--set-clock] [--once] [--read-delay MS]\n"));
}

// `myrk5 dock` killed (SIGKILL) again and again, at moments of no choosing and just after a
// log was written: after the next opening of the archive, `dock --once` or the fleet table,
// every log file in it has exactly one record.
TEST(CliDock, KilledAnyMomentEveryLogHasOneRecordAfterTheNextOpening)
{
    const std::uint16_t pids[] = {PID_ZL5, PID_OV5X, PID_OV5};
    SimBus bus;
    // Staggered sizes, and the clock set after each download: the devices write their logs
    // at different moments, each some replies before its record.
    for (int i = 0; i < 8; ++i)
        bus.add(pids[i % 3], "d" + std::to_string(i), {.latency = std::chrono::milliseconds(4)},
                CliDocked(std::size_t(40 + 50 * i), "8400000" + std::to_string(i)));
    QTemporaryDir dir;
    const QString archive = dir.filePath("archive");
    int unrecorded = 0; // logs the kills left without a record
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        QProcess dock;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("MYRK5_VHID_DIR", QString::fromStdString(bus.dir()));
        dock.setProcessEnvironment(env);
        dock.start(MYRK5_BIN, {"dock", "--archive", archive, "--set-clock"});
        ASSERT_TRUE(dock.waitForStarted(5000));
        if (round % 3 == 0) {
            // Where in the run the kill lands, not a wait for an event.
            std::this_thread::sleep_for(std::chrono::milliseconds(QRandomGenerator::global()->bounded(400)));
        } else {
            // Once a log is in the archive before its record (if the poll sees one; else later).
            test::WaitUntil([&] { return Unrecorded(archive) > 0; }, test::Scaled(20s));
        }
        dock.kill();
        ASSERT_TRUE(dock.waitForFinished(5000));
        const int left = Unrecorded(archive);
        unrecorded += left;

        // The next opening: the dock itself, or the fleet table.
        if (round % 2 == 0) {
            const test::ProcessOut o = test::RunOnBus(bus, MYRK5_BIN, {"dock", "--archive", archive, "--once"});
            EXPECT_EQ(o.status, 0) << o.err.toStdString();
            EXPECT_EQ(o.err.contains("recorded now, as adopted"), left > 0) << o.err.toStdString();
        } else {
            ASSERT_EQ(LoadFleet(archive).error, QString());
        }
        ArchiveIndex index;
        ASSERT_EQ(index.open(archive), QString());
        const std::vector<DownloadRecord> records = index.records();
        for (const QString& file : LogFiles(archive))
            EXPECT_EQ(
                std::count_if(records.begin(), records.end(), [&](const DownloadRecord& r) { return r.file == file; }),
                1)
                << file.toStdString();
        for (const DownloadRecord& r : records)
            EXPECT_TRUE(!r.hasLog() || QFileInfo::exists(QDir(archive).filePath(r.file))) << r.file.toStdString();
    }
    EXPECT_GT(unrecorded, 0) << "no kill landed between a log and its record";
}

} // namespace
