// The log download against the simulator over a real virtual bus.
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "acquisition/logdownload.h"
#include "protocol/packedtime.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

struct Result {
    Outcome outcome = Outcome::Done;
    QString message;
    bool finished = false;
    QStringList traffic;
    QByteArray file;
    bool badData = false;
    int steps = 0;
    std::map<LogDownload::Counter, int> counters;
};

class DownloadTest : public ::testing::Test {
protected:
    sim::VhidServer& Device(std::vector<sim::LogEntry> log, sim::FaultPlan faults = {})
    {
        sim::SimDevice dev;
        dev.state().writeAnswer = writeAnswer_;
        log_ = log;
        dev.setLog(std::move(log));
        return bus_.add(PID_ZL5, "z", std::move(faults), dev);
    }

    // A session with the bus's device attached.
    std::unique_ptr<DeviceSession> Attach()
    {
        auto session = std::make_unique<DeviceSession>();
        session->setEnumerator(bus_.enumerator());
        EXPECT_TRUE(session->Poll());
        return session;
    }

    Result Download(std::function<void(LogDownload&, Result&)> during = {}, int readDelay = 0)
    {
        Result run;
        auto session = Attach();
        LogDownload dl(session.get());
        dl.setReadDelay(readDelay);
        QObject::connect(&dl, &LogDownload::traffic, [&](const QString& l) { run.traffic << l; });
        QObject::connect(&dl, &LogDownload::progressStep, [&] { ++run.steps; });
        QObject::connect(&dl, &LogDownload::counterChanged,
                         [&](LogDownload::Counter c, int v) { run.counters[c] = v; });
        QObject::connect(&dl, &LogDownload::finished, [&](const OpResult& r) {
            run.outcome = r.outcome;
            run.message = r.message;
            run.finished = true;
        });
        EXPECT_TRUE(dl.start(path()));
        if (during)
            during(dl, run);
        EXPECT_TRUE(WaitUntil([&] { return run.finished; }, 60s));
        run.badData = dl.badData();
        run.file = test::ReadAll(path());
        return run;
    }

    QString path() const { return tmp_.filePath("dl.log"); }
    int count(const Result& r, const QString& line) const { return int(r.traffic.count(line)); }

    SimBus bus_;
    QTemporaryDir tmp_;
    std::vector<sim::LogEntry> log_;
    sim::WriteAnswer writeAnswer_ = sim::WriteAnswer::None;
};

} // namespace

TEST_F(DownloadTest, FullLogIsStoredByteForByte)
{
    auto& server = Device(sim::GenerateLog(sim::kLogCapacity, 11));
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_FALSE(r.badData);
    EXPECT_EQ(r.file.size(), 769 * 64);
    EXPECT_EQ(r.file, test::DownloadedBytes(log_));
    EXPECT_EQ(r.steps, 768);
    EXPECT_EQ(server.counters().requests, 769u);
    EXPECT_EQ(r.traffic.first(), "SentInit\r");
    EXPECT_EQ(count(r, "Sent\r"), 768);
    EXPECT_EQ(count(r, "ReTry\r") + count(r, "ReSent\r"), 0);
}

class EndMarkerTest : public DownloadTest, public ::testing::WithParamInterface<int> { };

TEST_P(EndMarkerTest, StoresEntriesUpToTheMarkerThenZeros)
{
    const int entries = GetParam();
    Device(sim::GenerateLog(entries, 3));
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.file, test::DownloadedBytes(log_));
    EXPECT_EQ(r.steps, entries / 8) << "no progress step for the reply holding the marker";
}
// Marker in entry 0 of the first reply, in entry 3, and alone in the second reply.
INSTANTIATE_TEST_SUITE_P(Download, EndMarkerTest, ::testing::Values(0, 3, 8));

TEST_F(DownloadTest, AllFfEntryEndsTheLogMidReply)
{
    auto log = sim::GenerateLog(20, 5);
    log[10] = sim::kErasedEntry;
    Device(log);
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done);
    QByteArray want = test::LogBytes({log.begin(), log.begin() + 11}); // entries 0..10, the FF entry included
    want.append(QByteArray(5 * 8, '\0'));
    EXPECT_EQ(r.file, want);
}

TEST_F(DownloadTest, DamagedEntryCleanOnRepeatIsStoredOnce)
{
    auto& server = Device(sim::GenerateLog(40, 8), {.damages = {{sim::DamageRule::BadEvent, 2, 4, 1}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_FALSE(r.badData);
    EXPECT_EQ(r.file, test::DownloadedBytes(log_));
    EXPECT_EQ(count(r, "ReSent\r"), 1);
    EXPECT_EQ(r.counters.at(LogDownload::Counter::BadEvent), 1);
    // The clean repeat is not stored: the repeat request goes once more.
    std::vector<std::uint8_t> cmds;
    for (const auto& t : server.trace())
        cmds.push_back(t.command());
    const std::vector<std::uint8_t> around(cmds.begin() + 2, cmds.begin() + 6);
    EXPECT_EQ(around, (std::vector<std::uint8_t> {CMD_LOG_NEXT, CMD_LOG_REPEAT, CMD_LOG_REPEAT, CMD_LOG_NEXT}));
}

TEST_F(DownloadTest, BlockThatStaysDamagedIsStoredMarked)
{
    Device(sim::GenerateLog(24, 9), {.damages = {{sim::DamageRule::BadDate, 1, 6, 1000}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Damaged);
    EXPECT_TRUE(r.badData);
    EXPECT_EQ(count(r, "ReSent\r"), 6);
    EXPECT_EQ(r.counters.at(LogDownload::Counter::BadDate), 7);
    QByteArray want = test::DownloadedBytes(log_);
    const int at = (8 + 6) * 8;
    // Stored with its data bytes replaced by the damage mark; time stamp as received (month 0).
    const char mark[] = {char(log_[14][0]), char(0xFA), 0, 0};
    EXPECT_EQ(r.file.mid(at, 4), QByteArray(mark, 4));
    EXPECT_EQ(r.file.left(at), want.left(at));
    EXPECT_EQ(r.file.mid(at + 8), want.mid(at + 8));
}

// Entries the checks refuse on every reply, in many blocks in a row: a device whose clock
// was never set (dated 2010), or entries of an event code the check refuses (20). The
// download stores each such block marked, after its repeats, and goes on to the end.
class RefusedEntriesTest : public DownloadTest, public ::testing::WithParamInterface<bool> { };

TEST_P(RefusedEntriesTest, ALogOfManyDamagedBlocksArrivesWholeAndMarked)
{
    const bool unsetClock = GetParam();
    auto log = sim::GenerateLog(84, 13);
    for (std::size_t i = 0; i < 40; ++i) {
        if (unsetClock) {
            const auto t = PackedTime::FromFields(2010, 1, 1, 0, 0, int(i) % 60).Bytes();
            std::copy(t.begin(), t.end(), log[i].begin() + 4);
        } else if (i % 8 == 3) {
            log[i][0] = 20;
        }
    }
    Device(log);
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Damaged);
    EXPECT_TRUE(r.badData);
    QByteArray want = test::DownloadedBytes(log_);
    for (int i = 0; i < 40; ++i)
        if (unsetClock || i % 8 == 3)
            want.replace(i * 8 + 1, 3, QByteArray::fromHex("FA0000"));
    EXPECT_EQ(r.file.size(), want.size());
    EXPECT_TRUE(r.file == want);
    EXPECT_EQ(count(r, "ReSent\r"), 5 * LogDownload::kMaxRetries) << "each damaged block asked for again six times";
}
INSTANTIATE_TEST_SUITE_P(Download, RefusedEntriesTest, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "UnsetClock" : "RefusedCode"; });

TEST_F(DownloadTest, DamagedBlocksInARowDoNotEndIt)
{
    std::vector<sim::DamageRule> damages;
    for (std::uint32_t b = 1; b <= 5; ++b)
        damages.push_back({sim::DamageRule::BadEvent, b, 0, 1000});
    Device(sim::GenerateLog(60, 3), {.damages = damages});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Damaged);
    EXPECT_TRUE(r.badData);
    EXPECT_EQ(r.file.size(), test::DownloadedBytes(log_).size());
    EXPECT_EQ(r.file.right(64), test::DownloadedBytes(log_).right(64));
}

TEST_F(DownloadTest, ALostNextIsFoundByARepeatAndSentAgain)
{
    auto& server = Device(sim::GenerateLog(40, 4), {.drops = {{sim::DropRule::Block, 3, 1}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_FALSE(r.badData);
    EXPECT_EQ(r.file, test::DownloadedBytes(log_));
    // After the silence a clock read lets anything still on its way come first; a REPEAT,
    // whose answer (block 2 again) shows the NEXT was lost; then the NEXT again. The log is
    // then read once more to be sure of it.
    EXPECT_GE(count(r, "ReTry\r"), 2);
    EXPECT_EQ(server.counters().dropped, 1u);
    const auto trace = server.trace();
    const auto lost = std::find_if(trace.begin(), trace.end(), [](const auto& t) { return t.dropped; });
    ASSERT_TRUE(lost != trace.end());
    EXPECT_EQ(lost->command(), CMD_LOG_NEXT);
    ASSERT_GE(trace.end() - lost, 4);
    EXPECT_EQ((lost + 1)->command(), CMD_READ_CLOCK);
    EXPECT_EQ((lost + 2)->command(), CMD_LOG_REPEAT);
    EXPECT_EQ((lost + 3)->command(), CMD_LOG_NEXT);
    EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const auto& t) { return t.command() == CMD_LOG_START; }), 2);
}

TEST_F(DownloadTest, SilenceForGoodEndsWithAFault)
{
    // Blocks 0 and 1 arrive, then the device never answers again.
    Device(sim::GenerateLog(100, 2), {.drops = {{sim::DropRule::From, 2, sim::kForever}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(r.badData);
    EXPECT_TRUE(r.message.contains("stopped answering")) << r.message.toStdString();
    EXPECT_EQ(count(r, "ReTry\r"), LogDownload::kMaxRetries);
    // The blocks received, and no block made up for the one that never came.
    EXPECT_EQ(r.file, test::LogBytes(log_).left(2 * 64));
}

TEST_F(DownloadTest, ADeviceThatNeverMovesOnEndsWithAFault)
{
    // Every request for block 3 is lost; the repeats bring block 2 again.
    Device(sim::GenerateLog(100, 2), {.drops = {{sim::DropRule::Block, 3, sim::kForever}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(r.badData);
    EXPECT_TRUE(r.message.contains("same block instead of the next one.")) << r.message.toStdString();
    EXPECT_EQ(r.file, test::LogBytes(log_).left(3 * 64));
}

TEST_F(DownloadTest, RemovalKeepsTheBlocksReceived)
{
    // The device answers requests 0..9 (blocks 0..9) and is gone after that.
    Device(sim::GenerateLog(400, 6), {.unplugAfter = 10});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Removed);
    EXPECT_FALSE(r.message.isEmpty());
    EXPECT_EQ(r.file.size(), 10 * 64);
    EXPECT_TRUE(r.file == test::LogBytes(log_).left(10 * 64));
}

TEST_F(DownloadTest, CancelStopsWithoutStoringABlockTwice)
{
    Device(sim::GenerateLog(sim::kLogCapacity, 12), {.latency = 2ms});
    const Result r = Download([](LogDownload& dl, Result& run) {
        WaitUntil([&] { return run.steps >= 10; });
        dl.cancel();
    });
    EXPECT_EQ(r.outcome, Outcome::Cancelled);
    EXPECT_TRUE(r.traffic.contains("Download Cancelled"));
    // The user is told that the file holds only what came before the cancel.
    EXPECT_EQ(r.message,
              QString("Download cancelled: %1 holds only the %2 entries received before the cancel.")
                  .arg(path())
                  .arg(r.file.size() / 8));
    ASSERT_EQ(r.file.size() % 64, 0);
    EXPECT_GE(r.file.size(), 10 * 64);
    EXPECT_LT(r.file.size(), 768 * 64);
    EXPECT_EQ(r.file, test::LogBytes(log_).left(r.file.size()));
}

// One message at the end: an interrupted download says how many entries the file kept (not
// blocks times eight), an empty log says it is empty, a whole one says nothing.
struct MessageCase {
    const char* what;
    std::size_t entries;
    sim::FaultPlan faults;
    Outcome outcome;
    const char* told; // the whole message, %1 the file
};
const MessageCase kMessageCases[] = {
    {"a whole log", 30, {}, Outcome::Done, ""},
    {"a log of the end marker alone", 0, {}, Outcome::Done, "The device's log is empty: it holds no entries."},
    {"removed after 10 blocks",
     400,
     {.unplugAfter = 10},
     Outcome::Removed,
     "The device was removed during the download. The 80 entries received before are kept in %1."},
    {"silent after 2 blocks",
     100,
     {.drops = {{sim::DropRule::From, 2, sim::kForever}}},
     Outcome::NoAnswer,
     "The device stopped answering. The 16 entries received before are kept in %1."},
    {"stuck at block 3",
     100,
     {.drops = {{sim::DropRule::Block, 3, sim::kForever}}},
     Outcome::NoAnswer,
     "The device kept answering with the same block instead of the next one. The 24 entries received before "
     "are kept in %1."},
    {"no log request answered",
     30,
     {.drops = {{sim::DropRule::Command, CMD_LOG_START}, {sim::DropRule::Command, CMD_LOG_NEXT}}},
     Outcome::NoAnswer,
     "The device stopped answering. Nothing was received, so no file was written."},
};

class DownloadMessageTest : public DownloadTest, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(DownloadMessageTest, SaysHowManyEntriesWereKept)
{
    const MessageCase& c = kMessageCases[GetParam()];
    SCOPED_TRACE(c.what);
    Device(sim::GenerateLog(c.entries, 2), c.faults);
    const Result r = Download();
    EXPECT_EQ(r.outcome, c.outcome);
    const QString told = QString::fromUtf8(c.told);
    EXPECT_EQ(r.message.toStdString(), (told.contains("%1") ? told.arg(path()) : told).toStdString());
}
INSTANTIATE_TEST_SUITE_P(Download, DownloadMessageTest, ::testing::Range<std::size_t>(0, std::size(kMessageCases)));

TEST_F(DownloadTest, ReadDelayPacesBlocks)
{
    Device(sim::GenerateLog(30, 1));
    const Result r = Download({}, 20);
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.file, test::DownloadedBytes(log_));
    EXPECT_EQ(count(r, "ReTry\r"), 0) << "the time-out allows for the read delay";
}

TEST_F(DownloadTest, FileThatCannotBeCreated)
{
    Device(sim::GenerateLog(8, 1));
    auto session = Attach();
    LogDownload dl(session.get());
    QSignalSpy finished(&dl, &LogDownload::finished);
    QSignalSpy done(&dl, &LogDownload::downloadDone);
    ASSERT_TRUE(dl.start(tmp_.filePath("no/such/folder/x.log")));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<OpResult>().outcome, Outcome::FileError);
    EXPECT_TRUE(finished.at(0).at(0).value<OpResult>().message.startsWith("Error: "));
    EXPECT_EQ(done.count(), 1) << "the window is unlocked";
    EXPECT_FALSE(dl.isRunning());
}

TEST_F(DownloadTest, BusyLinkIsTakenOverAfterTheBoundedWait)
{
    Device(sim::GenerateLog(16, 1));
    auto session = Attach();
    DeviceChannel* link = session->Z5Device();
    ASSERT_TRUE(link);
    test::UnansweredRequest other(link); // a reply that never comes
    LogDownload dl(session.get());
    dl.setBusyWait(200ms);
    QSignalSpy finished(&dl, &LogDownload::finished);
    ASSERT_TRUE(dl.start(path()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<OpResult>().outcome, Outcome::Done);
    const QByteArray file = test::ReadAll(path()), want = test::DownloadedBytes(log_);
    EXPECT_EQ(file.size(), want.size());
    EXPECT_TRUE(file == want) << file.toHex(' ').toStdString();
}

TEST(DownloadNames, ProposedFileName)
{
    EXPECT_EQ(ProposedLogFileName(QDateTime(QDate(2021, 12, 14), QTime(14, 36, 55))), "Z512-14-21 02.36.55pm.log");
    EXPECT_EQ(ProposedLogFileName(QDateTime(QDate(2021, 1, 2), QTime(0, 5, 9))), "Z501-02-21 12.05.09am.log");
    EXPECT_EQ(ProposedLogFileName(QDateTime(QDate(2021, 1, 2), QTime(12, 0, 0))), "Z501-02-21 12.00.00pm.log");
    // With the device's serial, logs can be told apart by wearer; a device without one keeps the plain name.
    const QDateTime t(QDate(2026, 12, 15), QTime(13, 49, 49));
    EXPECT_EQ(ProposedLogFileName(t, "12345678"), "Z5 12345678 12-15-26 01.49.49pm.log");
    EXPECT_EQ(ProposedLogFileName(t, "12345678B"), "Z5 12345678B 12-15-26 01.49.49pm.log");
    EXPECT_EQ(ProposedLogFileName(t, "00000000"), "Z512-15-26 01.49.49pm.log");
}

TEST_F(DownloadTest, LinkHeldByAnotherOperationIsNotTakenOver)
{
    auto& server = Device(sim::GenerateLog(16, 1));
    auto session = Attach();
    int other = 0;
    const auto held = session->Z5Device()->claim(&other); // e.g. a configuration command in its pause
    LogDownload dl(session.get());
    dl.setBusyWait(200ms);
    QSignalSpy finished(&dl, &LogDownload::finished);
    ASSERT_TRUE(dl.start(path()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished.at(0).at(0).value<OpResult>().outcome, Outcome::Busy);
    EXPECT_FALSE(finished.at(0).at(0).value<OpResult>().message.isEmpty());
    EXPECT_FALSE(QFile::exists(path())) << "no file is made for a download that never started";
    EXPECT_EQ(server.counters().requests, 0u);
}

TEST_F(DownloadTest, DeviceThatAnswersEveryReportDownloadsTheSame)
{
    writeAnswer_ = sim::WriteAnswer::Echo;
    Device(sim::GenerateLog(100, 9));
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done);
    EXPECT_EQ(r.file, test::DownloadedBytes(log_));
}

TEST_F(DownloadTest, NothingReceivedWritesNoFileAndSaysSo)
{
    // An earlier file of that name stays as it was.
    test::WriteAll(path(), "earlier");
    Device(sim::GenerateLog(40, 2), {.drops = {{sim::DropRule::From, 0, sim::kForever}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::NoAnswer);
    EXPECT_TRUE(r.message.contains("Nothing was received")) << r.message.toStdString();
    EXPECT_FALSE(r.message.contains("kept")) << r.message.toStdString();
    EXPECT_EQ(r.file, "earlier");
}

TEST_F(DownloadTest, NoBlockOfAnEarlierDownloadReachesTheNextFile)
{
    // The first download fills the stored block; the second gets no answer at all.
    auto& server = Device(sim::GenerateLog(20, 5));
    auto session = Attach();
    LogDownload dl(session.get());
    QSignalSpy finished(&dl, &LogDownload::finished);
    ASSERT_TRUE(dl.start(path()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    ASSERT_EQ(finished.at(0).at(0).value<OpResult>().outcome, Outcome::Done);

    server.setFaults({.drops = {{sim::DropRule::From, 0, sim::kForever}}});
    const QString second = tmp_.filePath("second.log");
    ASSERT_TRUE(dl.start(second));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }, 30s));
    EXPECT_EQ(finished.at(1).at(0).value<OpResult>().outcome, Outcome::NoAnswer);
    EXPECT_FALSE(QFile::exists(second)) << "no byte that this download did not receive";
    EXPECT_EQ(dl.storedBlocks(), 0);
}

TEST_F(DownloadTest, RemovalBeforeAnyBlockWritesNoFile)
{
    Device(sim::GenerateLog(40, 2), {.unplugAfter = 0});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Removed);
    EXPECT_TRUE(r.message.contains("removed"));
    EXPECT_TRUE(r.message.contains("Nothing was received")) << r.message.toStdString();
    EXPECT_FALSE(QFile::exists(path()));
}

TEST_F(DownloadTest, AnEarlierWritesLateAnswerIsNotTakenForTheFirstBlock)
{
    // A device that answers writes, a little late: the download starts right after a write.
    writeAnswer_ = sim::WriteAnswer::Echo;
    Device(sim::GenerateLog(30, 4), {.latency = 50ms});
    auto session = Attach();
    ASSERT_TRUE(WaitUntil([&] { return session->Z5Device() && session->Z5Device()->owner() == nullptr; }));
    LogDownload dl(session.get());
    QSignalSpy finished(&dl, &LogDownload::finished);
    {
        int writer = 0;
        auto claim = session->Z5Device()->claim(&writer);
        ASSERT_TRUE(claim && claim->write(MakeReport(CMD_SET_ALARM_DELAY)));
    }
    ASSERT_TRUE(dl.start(path()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, 30s));
    EXPECT_EQ(finished.at(0).at(0).value<OpResult>().outcome, Outcome::Done);
    const QByteArray file = test::ReadAll(path()), want = test::DownloadedBytes(log_);
    EXPECT_EQ(file.size(), want.size());
    EXPECT_TRUE(file == want) << file.toHex(' ').toStdString();
}

// Replies slower than the 100 ms wait, lost requests and replies, damaged and short replies:
// every block arrives once, in order, and the download says it went well.
struct SlowCase {
    const char* name;
    sim::FaultPlan plan;
    // An earlier, interrupted download left the device's cursor on this block.
    std::optional<std::size_t> cursorLeftAt = std::nullopt;
};

class SlowDeviceTest : public DownloadTest, public ::testing::WithParamInterface<SlowCase> { };

TEST_P(SlowDeviceTest, EveryBlockArrivesOnceInOrder)
{
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(30, 4)); // four blocks, the end marker in the last
    dev.state().lastBlock = GetParam().cursorLeftAt;
    log_ = dev.state().log;
    bus_.add(PID_ZL5, "z", GetParam().plan, dev);
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Done) << r.message.toStdString() << "\n" << r.traffic.join(' ').toStdString();
    EXPECT_FALSE(r.badData);
    EXPECT_EQ(r.file.size(), test::DownloadedBytes(log_).size());
    EXPECT_TRUE(r.file == test::DownloadedBytes(log_)) << r.traffic.join(' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Download, SlowDeviceTest,
    ::testing::Values(
        SlowCase {"Slow150DamagedOnce", {.latency = 150ms, .damages = {{sim::DamageRule::BadEvent, 2, 1, 1}}}},
        SlowCase {"Slow105ShortSecondReply", {.latency = 105ms, .replies = {{sim::ReplyFault::Short, 2}}}},
        SlowCase {"Slow105LastBlockDamagedOnce", {.latency = 105ms, .damages = {{sim::DamageRule::BadDate, 3, 5, 1}}}},
        SlowCase {"Slow95OneLateReplyThenDamage",
                  {.latency = 95ms,
                   .damages = {{sim::DamageRule::BadEvent, 1, 0, 1}},
                   .replies = {{sim::ReplyFault::Late, 1, 60ms}}}},
        SlowCase {"FirstRequestLost", {.drops = {{sim::DropRule::Index, 0}}}, 2},
        SlowCase {"FirstRequestLostSlow", {.latency = 150ms, .drops = {{sim::DropRule::Index, 0}}}, 2},
        SlowCase {"NextLostSlow", {.latency = 250ms, .drops = {{sim::DropRule::Index, 2}}}},
        SlowCase {"ReplyLost", {.replies = {{sim::ReplyFault::Lost, 2}}}},
        SlowCase {"ReplyLostSlow", {.latency = 150ms, .replies = {{sim::ReplyFault::Lost, 1}}}},
        SlowCase {"ASecondLate", {.latency = 1000ms}}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DownloadTest, SlowDeviceWithABlockDamagedForGoodStoresItMarked)
{
    Device(sim::GenerateLog(30, 4), {.latency = 150ms, .damages = {{sim::DamageRule::BadEvent, 2, 1, 1000}}});
    const Result r = Download();
    EXPECT_EQ(r.outcome, Outcome::Damaged);
    EXPECT_TRUE(r.badData) << "a block stored with marks is a data transfer fault";
    QByteArray want = test::DownloadedBytes(log_);
    want.replace(2 * 64 + 8, 4, QByteArray::fromHex("0BFA0000"));
    EXPECT_TRUE(r.file == want) << r.file.toHex(' ').toStdString();
}
