// The dock against several simulated devices on one virtual bus, each with faults of its own.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "fleet/dock.h"
#include "fleet/fleettable.h"
#include "log/logdocument.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

// Runs a Dock against simulated devices on a virtual bus and judges it by the records, files and
// notices it leaves. A test adds its devices, calls Start to open a temporary archive and begin
// polling, then waits in Ended until enough jobs have finished. Handlers connected in the
// fixture's constructor gather the job states, records and notices meanwhile, and the checks read
// these. The same records are then compared with the index on disk, so a job must both report its
// end and store it.
sim::SimDevice DockedDevice(std::size_t entries, std::uint64_t seed, const std::string& serial = {})
{
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(entries, seed));
    // An empty serial leaves the simulator's default in place, which the dock reports as 00000000.
    if (!serial.empty())
        dev.setSerial(serial);
    return dev;
}

class DockTest : public ::testing::Test {
protected:
    DockTest()
    {
        // Each poll is counted, so that "not downloaded again" is shown by later polls.
        dock_.fleet().setEnumerator([this, e = bus_.enumerator()] {
            ++polls_;
            return e();
        });
        QObject::connect(&dock_, &Dock::notice, [this](const QString& t) { notices_ << t; });
        QObject::connect(&dock_, &Dock::jobChanged, [this](DockJob* job) {
            // jobChanged can come several times in one state, so only a text that differs from the
            // last is added: Downloading, Downloading, Done is kept as Downloading, Done.
            QStringList& seen = statesSeen_[job];
            if (seen.isEmpty() || seen.last() != DockStateText(job->state()))
                seen << DockStateText(job->state());
        });
        QObject::connect(&dock_, &Dock::jobFinished, [this](DockJob* job) {
            records_.push_back(job->record());
            // The list moves from the job's pointer to its serial, so a later job at the same
            // address starts with an empty one. A second job with the same serial replaces the
            // first one's list.
            states_[job->record().serial] = statesSeen_.take(job);
        });
    }
    QString archive() const { return dir_.filePath(QStringLiteral("archive")); }
    // The archive has to be open before start, which refuses to run without one. With once set,
    // the dock looks for devices a single time.
    void Start(bool once = false)
    {
        ASSERT_EQ(dock_.openArchive(archive()), QString());
        ASSERT_TRUE(dock_.start(once));
    }
    // Waits for at least n finished jobs, whatever their outcome, and gives false when the scaled
    // bound runs out.
    bool Ended(std::size_t n, std::chrono::milliseconds bound = 20s)
    {
        return WaitUntil([&] { return records_.size() >= n; }, test::Scaled(bound));
    }
    // Gives the first record to end with this serial, or null. The pointer is into records_, so it
    // holds only until another job finishes and the vector grows.
    const DownloadRecord* Of(const QString& serial) const
    {
        for (const DownloadRecord& r : records_)
            if (r.serial == serial)
                return &r;
        return nullptr;
    }
    // Record paths are relative to the archive folder.
    QByteArray File(const DownloadRecord& r) const { return test::ReadAll(QDir(archive()).filePath(r.file)); }

    // The index holds what the jobs ended with, in the order they ended.
    void ExpectIndexedAsEnded() const
    {
        ArchiveIndex index;
        ASSERT_EQ(index.open(archive()), QString());
        EXPECT_EQ(index.records(), records_);
    }

    SimBus bus_;
    QTemporaryDir dir_;
    Dock dock_;
    int polls_ = 0;
    QStringList notices_;
    std::vector<DownloadRecord> records_;
    QHash<const DockJob*, QStringList> statesSeen_;
    QHash<QString, QStringList> states_; // the states each device's job went through, by serial
};

TEST_F(DockTest, EveryDeviceAttachedIsDownloadedOnceIntoItsSerialsFolder)
{
    bus_.add(PID_ZL5, "a", {.latency = 1ms}, DockedDevice(700, 1, "10000001"));
    bus_.add(PID_OV5X, "b", {.latency = 1ms}, DockedDevice(300, 2, "10000002"));
    bus_.add(PID_OV5, "c", {.latency = 1ms}, DockedDevice(40, 3, "1000003A"));
    const QHash<QString, qint64> logSize = {{"ZELTA 5", 700}, {"ORVEX 5x", 300}, {"ORVEX 5", 40}}; // by model
    Start();
    ASSERT_TRUE(Ended(3));
    for (const DownloadRecord& r : records_) {
        SCOPED_TRACE(r.serial.toStdString());
        EXPECT_EQ(r.outcome, "ok");
        EXPECT_FALSE(r.partial);
        EXPECT_EQ(r.deviceKey, r.serial);
        EXPECT_TRUE(r.file.startsWith(r.serial + QStringLiteral("/Z5 ") + r.serial + u' ')) << r.file.toStdString();
        EXPECT_GT(r.id, 0);
        EXPECT_TRUE(r.clockDrift.has_value());
        EXPECT_FALSE(r.clockSet.has_value());
        // The entries the file stores, also those the grid does not show.
        EXPECT_EQ(r.entries, logSize.value(r.model));
        LogDocument shown;
        ASSERT_TRUE(shown.load(QDir(archive()).filePath(r.file), {}));
        EXPECT_LT(shown.rowCount(), r.entries) << "the grid hides none";
    }
    // The fleet table counts them so too.
    const FleetLoad fleet = LoadFleet(archive());
    ASSERT_EQ(fleet.rows.size(), 3u);
    for (const FleetRow& row : fleet.rows)
        EXPECT_EQ(FleetTableModel::CellText(row, FleetTableModel::Entries), QString::number(logSize.value(row.model)))
            << row.model.toStdString();
    EXPECT_EQ(Of("10000002")->model, "ORVEX 5x");
    // The three ran side by side: each began before any other ended.
    for (const DownloadRecord& a : records_)
        for (const DownloadRecord& b : records_)
            EXPECT_LT(a.started, b.ended);
    for (const QStringList& states : states_)
        EXPECT_EQ(states, QStringList({"Identifying", "Downloading", "Checking the clock", "Done"}));
    // Still attached: not downloaded again by later polls.
    const int polled = polls_;
    ASSERT_TRUE(WaitUntil([&] { return polls_ >= polled + 2; }, test::Scaled(5s)));
    EXPECT_EQ(records_.size(), 3u);
    EXPECT_EQ(dock_.runningJobs(), 0);
    ExpectIndexedAsEnded();
    EXPECT_TRUE(notices_.isEmpty()) << notices_.join(u'\n').toStdString();
}

// Stop and Start again: the devices still attached were served in this attachment and are
// left alone (not opened: the main window and other programs may take them meanwhile); one
// unplugged and plugged in again is a new attachment, downloaded again with what it had.
TEST_F(DockTest, DockingStartedAgainServesOnlyNewAttachments)
{
    auto& stays = bus_.add(PID_ZL5, "stays", {.latency = 1ms}, DockedDevice(400, 12, "80000001"));
    auto& again = bus_.add(PID_OV5X, "again", {.latency = 1ms}, DockedDevice(300, 13, "80000002"));
    Start();
    ASSERT_TRUE(Ended(2));
    const FleetLoad before = LoadFleet(archive());
    ASSERT_EQ(before.rows.size(), 2u);

    bool stopped = false;
    QObject::connect(&dock_, &Dock::stopped, [&] { stopped = true; });
    dock_.stop();
    ASSERT_TRUE(WaitUntil([&] { return stopped; }, test::Scaled(5s)));
    const auto connections = [&] { return stays.counters().connections + again.counters().connections; };
    const std::uint64_t opened = connections();
    // What each gave stays shown.
    ASSERT_EQ(dock_.jobs().size(), 2);
    for (const DockJob* job : dock_.jobs())
        EXPECT_EQ(job->state(), DockState::Done);
    ASSERT_TRUE(dock_.start());
    const int polled = polls_;
    ASSERT_TRUE(WaitUntil([&] { return polls_ >= polled + 3; }, test::Scaled(5s)));
    EXPECT_EQ(records_.size(), 2u);
    EXPECT_EQ(connections(), opened) << "a device served was opened again";
    EXPECT_EQ(dock_.jobs().size(), 2);

    again.unplug();
    ASSERT_TRUE(WaitUntil([&] { return dock_.jobs().size() == 1; }, test::Scaled(5s)));
    again.start();
    ASSERT_TRUE(Ended(3));
    EXPECT_EQ(records_[2].serial, "80000002");
    EXPECT_EQ(records_[2].outcome, "ok");
    ASSERT_EQ(dock_.jobs().size(), 2);
    EXPECT_EQ(records_.size(), 3u);
    ExpectIndexedAsEnded();
    // The same log again: the fleet table shows what it showed, from the figures the dock kept.
    const FleetLoad after = LoadFleet(archive());
    EXPECT_EQ(after.analysed, 0);
    ASSERT_EQ(after.rows.size(), 2u);
    EXPECT_EQ(after.rows[1].downloads, 2);
    FileFigures figures = after.rows[1].figures;
    figures.file = before.rows[1].figures.file;
    figures.modified = before.rows[1].figures.modified;
    EXPECT_EQ(figures, before.rows[1].figures);
    EXPECT_GT(figures.alarmsSince + figures.rollCallsUnansweredSince, 0) << "a log with nothing to count";
    EXPECT_TRUE(figures.batteryLowSince.has_value());
}

TEST_F(DockTest, UnpluggedMidDownloadIsRecordedPartialAndDownloadedAgainWhenBack)
{
    // Gone after the identity read and 30 log requests.
    auto& server = bus_.add(PID_ZL5, "u", {.latency = 1ms, .unplugAfter = 32}, DockedDevice(2000, 4, "20000001"));
    Start();
    ASSERT_TRUE(Ended(1));
    const DownloadRecord first = records_[0];
    EXPECT_EQ(first.outcome, "partial");
    EXPECT_TRUE(first.partial);
    EXPECT_GT(first.blocks, 0);
    EXPECT_LT(first.blocks, 100);
    EXPECT_EQ(File(first).size(), first.blocks * 64);
    ASSERT_EQ(dock_.jobs().size(), 1);
    EXPECT_EQ(dock_.jobs()[0]->state(), DockState::Unplugged);

    server.start(); // plugged in again; the unplug rule has fired
    ASSERT_TRUE(Ended(2));
    const DownloadRecord& second = records_[1];
    EXPECT_EQ(second.outcome, "ok");
    EXPECT_FALSE(second.partial);
    EXPECT_NE(second.file, first.file);
    EXPECT_GT(second.blocks, first.blocks);
    // The unplugged row gave way to the new attachment.
    ASSERT_EQ(dock_.jobs().size(), 1);
    EXPECT_EQ(dock_.jobs()[0]->state(), DockState::Done);
    EXPECT_EQ(states_.value("20000001").first(), "Identifying");
    ExpectIndexedAsEnded();
}

// Faults of one device never hold up the others; each ends with what it gave.
TEST_F(DockTest, FaultsEndEachDeviceOnItsOwn)
{
    struct Case {
        std::string serial;
        sim::FaultPlan faults;
        const char* outcome;
        bool partial;
        bool givenUp;
        const char* state;
    };
    // Partial means the log broke off early, givenUp that some block was abandoned. The third
    // device is read to its end around its bad block, so it is given up in part but not partial.
    const Case cases[] = {
        {"30000001", {.latency = 1ms}, "ok", false, false, "Done"},
        // Silent for good from the 12th request on: what came before is kept.
        {"30000002", {.drops = {{sim::DropRule::From, 12}}}, "partial", true, false, "Fault"},
        // A block that stays damaged however often it is asked for.
        {"30000003", {.damages = {{sim::DamageRule::BadEvent, 3, 2, 1000}}}, "damaged", false, true, "Fault"},
    };
    for (const Case& c : cases)
        bus_.add(PID_ZL5, c.serial, c.faults, DockedDevice(200, 5, c.serial));
    Start();
    // A silent device can only be found out by waiting for answers that do not come, hence a
    // longer bound than the usual 20 s.
    ASSERT_TRUE(Ended(std::size(cases), 60s));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        const DownloadRecord* r = Of(QString::fromStdString(c.serial));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outcome, c.outcome);
        EXPECT_EQ(r->partial, c.partial);
        EXPECT_EQ(r->givenUp > 0, c.givenUp);
        EXPECT_TRUE(r->hasLog());
        const QStringList seen = states_.value(r->serial);
        // value() gives an empty list for an unknown serial, and last() must not be called on one.
        ASSERT_FALSE(seen.isEmpty());
        EXPECT_EQ(seen.last(), c.state);
    }
    // Partial and damaged downloads keep their logs but do not count as succeeded.
    EXPECT_EQ(dock_.succeededJobs(), 1);
    ExpectIndexedAsEnded();
}

TEST_F(DockTest, ADeviceWithoutSerialIsKeptApartAndTold)
{
    bus_.add(PID_ZL5, "blank", {}, DockedDevice(30, 6));
    Start();
    ASSERT_TRUE(Ended(1));
    const DownloadRecord& r = records_[0];
    EXPECT_EQ(r.serial, "00000000");
    // Zeros cannot tell one device from another, so the key comes from the attachment instead; its
    // last part holds the bus name "blank".
    EXPECT_EQ(r.deviceKey, "no-serial/1209-5a35-blank.sock");
    EXPECT_TRUE(r.file.startsWith("no-serial/1209-5a35-blank.sock/Z5")) << r.file.toStdString();
    EXPECT_EQ(r.outcome, "ok");
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_TRUE(notices_[0].contains("has no serial number")) << notices_[0].toStdString();
}

TEST_F(DockTest, TwoDevicesWithOneSerialAreBothKeptAndTold)
{
    // The logs differ in length, so the unequal file sizes checked below show that neither
    // download overwrote the other.
    bus_.add(PID_ZL5, "twin1", {.latency = 1ms}, DockedDevice(300, 7, "40000001"));
    bus_.add(PID_OV5X, "twin2", {.latency = 1ms}, DockedDevice(200, 8, "40000001"));
    Start();
    ASSERT_TRUE(Ended(2));
    ASSERT_NE(records_[0].file, records_[1].file);
    for (const DownloadRecord& r : records_) {
        EXPECT_EQ(r.outcome, "ok");
        EXPECT_TRUE(r.note.contains("another attached device has this serial")) << r.note.toStdString();
        EXPECT_TRUE(QFile::exists(QDir(archive()).filePath(r.file)));
    }
    EXPECT_NE(File(records_[0]).size(), File(records_[1]).size());
    // One notice covers the pair, although both records carry the note.
    ASSERT_EQ(notices_.size(), 1);
    EXPECT_TRUE(notices_[0].contains("Two attached devices have the serial number 40000001"));
}

TEST_F(DockTest, AnArchiveThatCannotBeWrittenIsToldBeforeAnythingIsDownloaded)
{
    auto& server = bus_.add(PID_ZL5, "w", {}, DockedDevice(30, 9, "50000001"));
    // A file where the folder should be: nothing can be made below it (root ignores modes).
    test::WriteAll(dir_.filePath("taken"), "not a folder");
    const QString error = dock_.openArchive(dir_.filePath("taken/archive"));
    EXPECT_TRUE(error.startsWith("The archive folder")) << error.toStdString();
    EXPECT_TRUE(error.contains("cannot be written")) << error.toStdString();
    // After a failed openArchive, start refuses before the first poll, so no device is ever
    // connected to.
    EXPECT_FALSE(dock_.start());
    EXPECT_FALSE(dock_.fleet().isPolling());
    EXPECT_EQ(polls_, 0);
    EXPECT_EQ(server.counters().connections, 0u);
}

// The archive folder's error says why: the file in the way, or the system's reason.
TEST(ArchiveFolder, TheErrorNamesItsCause)
{
    QTemporaryDir dir;
    test::WriteAll(dir.filePath("file"), "not a folder");
    const QString file = QDir::toNativeSeparators(dir.filePath("file"));
#ifndef _WIN32
    const bool root = ::geteuid() == 0; // root writes where the modes forbid
    ASSERT_TRUE(QDir(dir.path()).mkdir("locked"));
    ASSERT_TRUE(QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::ExeOwner));
#else
    const bool root = true;
#endif
    struct Case {
        const char* what;
        QString archive;
        QString cause;
        bool asRoot; // holds for root too
    };
    const Case cases[] = {
        {"a file where the folder is", dir.filePath("file"), file + " is a file, not a folder", true},
        {"a file above it", dir.filePath("file/a/b"), file + " is a file, not a folder", true},
        {"no leave to make it", dir.filePath("locked/archive"), "Permission denied", false},
        {"no leave to write in it", dir.filePath("locked"), "Permission denied", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (root && !c.asRoot)
            continue;
        Dock dock;
        const QString error = dock.openArchive(c.archive);
        EXPECT_EQ(error.toStdString(),
                  QString("The archive folder %1 cannot be written: %2")
                      .arg(QDir::toNativeSeparators(c.archive), c.cause)
                      .toStdString());
        EXPECT_EQ(MakeFolder(c.archive).isEmpty(), QFileInfo(c.archive).isDir());
    }
    EXPECT_EQ(MakeFolder(dir.filePath("new/and/deep")), QString());
    EXPECT_TRUE(QFileInfo(dir.filePath("new/and/deep")).isDir());
#ifndef _WIN32
    QFile::setPermissions(dir.filePath("locked"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
#endif
}

TEST_F(DockTest, SetClockSetsAndReadsItBackAfterTheDownload)
{
    auto& server = bus_.add(PID_ZL5, "c", {}, DockedDevice(30, 10, "60000001"));
    dock_.setSetClock(true);
    Start();
    ASSERT_TRUE(Ended(1));
    const DownloadRecord& r = records_[0];
    EXPECT_EQ(r.clockSet, std::optional<bool>(true)) << r.note.toStdString();
    ASSERT_TRUE(r.clockDrift.has_value());
    EXPECT_TRUE(dock_.jobs()[0]->succeeded());
    // The clock was set after the last log request.
    const auto trace = server.trace();
    const auto set =
        std::find_if(trace.begin(), trace.end(), [](const sim::TraceEntry& e) { return e.command() == CMD_SET_CLOCK; });
    ASSERT_NE(set, trace.end());
    EXPECT_TRUE(std::none_of(set, trace.end(), [](const sim::TraceEntry& e) { return e.command() == CMD_LOG_NEXT; }));
}

TEST_F(DockTest, OnceServesWhatIsAttachedAndEnds)
{
    bus_.add(PID_ZL5, "o1", {}, DockedDevice(30, 11, "70000001"));
    bool served = false;
    QObject::connect(&dock_, &Dock::served, [&] { served = true; });
    Start(true);
    // Waits for served rather than for a record, since the dock's own end is what is tested here.
    ASSERT_TRUE(WaitUntil([&] { return served; }, test::Scaled(20s)));
    EXPECT_EQ(records_.size(), 1u);
    // Looked for once: a device attached after the start is not served.
    EXPECT_EQ(polls_, 1);
    EXPECT_FALSE(dock_.fleet().isPolling());
    EXPECT_FALSE(dock_.isActive());
}

} // namespace

// The device keeps whole seconds: a clock set at 07.600 that reads back 07 is set, on a
// machine busy enough that the set and the read reach the device within one second.
TEST(DockClock, ReadBackHoldsTheTimeSetInWholeSeconds)
{
    const QDateTime set(QDate(2027, 1, 4), QTime(2, 51, 7, 600), Qt::UTC);
    const auto at = [](int s) { return QDateTime(QDate(2027, 1, 4), QTime(2, 51, s), Qt::UTC); };
    struct Case {
        int readSecond;
        qint64 elapsedMs;
        bool holds;
    };
    const Case cases[] = {{7, 400, true},   {7, 1100, true},   {8, 1100, true},  {9, 1100, true},
                          {6, 1100, false}, {10, 1100, false}, {45, 1100, false}};
    for (const Case& c : cases)
        EXPECT_EQ(ClockHoldsTheTimeSet(set, at(c.readSecond), c.elapsedMs), c.holds)
            << "read " << c.readSecond << " after " << c.elapsedMs << " ms";
    EXPECT_FALSE(ClockHoldsTheTimeSet(set, QDateTime(), 1100)) << "no time read";
}

// Drift as the fleet table and the device list show it; the raw seconds stay the data.
TEST(ClockDrift, ReadsAsTimeAheadOrBehind)
{
    const std::pair<qint64, const char*> cases[] = {
        {0, "in step"},
        {1, "in step"},
        {-1, "in step"},
        {2, "2 s fast"},
        {-2, "2 s slow"},
        {125, "2 min 5 s fast"},
        {-41632, "11 h 33 min 52 s slow"},
        {3605, "1 h 5 s fast"},
        {-86400, "1 d slow"},
        {90061, "1 d 1 h 1 min 1 s fast"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(ClockDriftText(seconds), text) << seconds;
}
