#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "sim/vhid_server.h"
#include "tests/sim/raw_client.h"

using namespace myrk5;
using namespace myrk5::sim;
using namespace myrk5::simtest;
namespace fs = std::filesystem;

namespace {

struct Bus {
    TempDir dir;
    std::unique_ptr<VhidServer> server;

    explicit Bus(FaultPlan faults = {}, std::size_t logEntries = 20, std::string name = "dev",
                 WriteAnswer writeAnswer = WriteAnswer::None)
    {
        SimDevice d;
        d.setLog(GenerateLog(logEntries, 6));
        d.state().writeAnswer = writeAnswer;
        ServerOptions o;
        o.dir = dir.path();
        o.name = std::move(name);
        o.faults = std::move(faults);
        server = std::make_unique<VhidServer>(std::move(d), o);
        server->start();
    }
    const std::string& path() const { return server->socketPath(); }
    std::vector<LogEntry> log()
    {
        return server->withDevice([](SimDevice& d) { return d.state().log; });
    }
};

} // namespace

TEST(VhidServerTest, SocketFileNamesTheDevice)
{
    EXPECT_EQ(VhidServer::SocketFileName(0x1209, 0x5A35, "bench-1"), "1209-5a35-bench-1.sock");
    EXPECT_EQ(VhidServer::SocketFileName(0x00AB, 0x4C58, "x"), "00ab-4c58-x.sock");
    Bus bus;
    EXPECT_EQ(bus.path(), bus.dir.path() + "/1209-5a35-dev.sock");
    EXPECT_TRUE(test::rawsock::IsEndpoint(bus.path()));
    // Only the device's socket is in the directory (no half-made file left behind).
    EXPECT_EQ(std::distance(fs::directory_iterator(bus.dir.path()), fs::directory_iterator()), 1);
}

// Reports come in pieces or back to back; replies are whole 65-byte reports in order.
TEST(VhidServerTest, ReassemblesRequestsAndAnswersWholeReports)
{
    Bus bus;
    RawClient c(bus.path());
    TReport req;
    req.Data = MakeReport(CMD_LOG_START).Data;
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&req);
    ASSERT_TRUE(c.sendBytes(raw, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(c.sendBytes(raw + 1, 40));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(c.sendBytes(raw + 41, 24));
    const auto block0 = c.readReport();
    ASSERT_TRUE(block0);
    EXPECT_EQ(*block0, SimDevice::LogBlock(bus.log(), 0));

    // Three requests in one write: three replies, in order, each with report ID 0.
    std::array<TReport, 3> three;
    three[0].Data = MakeReport(CMD_LOG_NEXT).Data;
    three[1].Data = MakeReport(CMD_READ_CLOCK).Data;
    three[2].Data = MakeReport(CMD_LOG_NEXT).Data;
    ASSERT_TRUE(c.sendBytes(three.data(), sizeof three));
    std::array<std::uint8_t, 3 * 65> back {};
    ASSERT_EQ(c.readExact(back.data(), back.size()), RawClient::Read::Ok);
    const auto replyAt = [&](std::size_t i) {
        T64ByteArr d;
        std::copy_n(back.begin() + i * 65 + 1, 64, d.begin());
        return d;
    };
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(back[i * 65], 0) << "report ID of reply " << i;
    EXPECT_EQ(replyAt(0), SimDevice::LogBlock(bus.log(), 1));
    EXPECT_EQ(replyAt(1)[0], CMD_READ_CLOCK);
    EXPECT_EQ(replyAt(2), SimDevice::LogBlock(bus.log(), 2));
    EXPECT_TRUE(bus.server->waitFor([](const ServerCounters& n) { return n.requests == 4 && n.replies == 4; }));
}

// Benchmarks time the host's work after the device's last reply from this.
TEST(VhidServerTest, TellsWhenTheLastReplyWasSent)
{
    using Clock = std::chrono::steady_clock;
    Bus bus;
    EXPECT_EQ(bus.server->counters().lastReplyAt, Clock::time_point {});
    RawClient c(bus.path());
    for (std::uint64_t n = 1; n <= 2; ++n) {
        const auto asked = Clock::now();
        ASSERT_TRUE(c.send(CMD_READ_CLOCK));
        ASSERT_TRUE(c.readReport());
        ASSERT_TRUE(bus.server->waitFor([n](const ServerCounters& k) { return k.replies == n; }));
        const auto at = bus.server->counters().lastReplyAt;
        EXPECT_GE(at, asked) << "reply " << n;
        EXPECT_LE(at, Clock::now()) << "reply " << n;
    }
}

TEST(VhidServerTest, ServesOneHostAtATime)
{
    Bus bus;
    RawClient a(bus.path());
    ASSERT_TRUE(a.send(CMD_READ_VERSION));
    ASSERT_TRUE(a.readReport());

    RawClient b(bus.path());
    EXPECT_TRUE(b.readsEof()) << "a second host is turned away";
    ASSERT_TRUE(a.send(CMD_READ_CLOCK));
    const auto clock = a.readReport();
    ASSERT_TRUE(clock);
    EXPECT_EQ((*clock)[0], CMD_READ_CLOCK);
    EXPECT_EQ(bus.server->counters().busyRejected, 1u);

    a.close();
    ASSERT_TRUE(bus.server->waitFor([](const ServerCounters& n) { return n.disconnects == 1; }));
    RawClient c(bus.path());
    ASSERT_TRUE(c.send(CMD_READ_FLAGS));
    const auto flags = c.readReport();
    ASSERT_TRUE(flags);
    EXPECT_EQ((*flags)[0], CMD_READ_FLAGS);
}

TEST(VhidServerTest, HostLeavingInsideAReportDoesNotStopTheDevice)
{
    Bus bus;
    {
        RawClient a(bus.path());
        const TReport r = MakeReport(CMD_SET_CLOCK);
        ASSERT_TRUE(a.sendBytes(&r, 30));
    }
    ASSERT_TRUE(bus.server->waitFor([](const ServerCounters& n) { return n.partialReports == 1; }));
    EXPECT_EQ(bus.server->counters().requests, 0u);
    RawClient b(bus.path());
    ASSERT_TRUE(b.send(CMD_READ_VERSION));
    EXPECT_TRUE(b.readReport());
}

TEST(VhidServerTest, LatencyDelaysEveryReply)
{
    FaultPlan plan;
    plan.latency = std::chrono::milliseconds(150);
    Bus bus(plan);
    RawClient c(bus.path());
    for (std::uint8_t cmd : {CMD_READ_VERSION, CMD_LOG_START}) {
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE(c.send(cmd));
        ASSERT_TRUE(c.readReport());
        EXPECT_GE(std::chrono::steady_clock::now() - t0, plan.latency);
    }
}

// Requests without a reply are seen by the next reply being the next request's.
TEST(VhidServerTest, DroppedAndWriteOnlyRequestsGetNoReply)
{
    FaultPlan plan;
    plan.drops.push_back({DropRule::Index, 1});
    Bus bus(plan);
    RawClient c(bus.path());
    const std::uint8_t sent[] = {CMD_READ_VERSION, CMD_READ_CLOCK, CMD_SET_CLOCK, CMD_READ_FLAGS};
    for (std::uint8_t cmd : sent)
        ASSERT_TRUE(c.send(cmd));
    const auto first = c.readReport();
    const auto second = c.readReport();
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)[0], 'Z');
    EXPECT_EQ((*second)[0], CMD_READ_FLAGS);

    const auto trace = bus.server->trace();
    ASSERT_EQ(trace.size(), 4u);
    const bool answered[] = {true, false, false, true};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(trace[i].index, i);
        EXPECT_EQ(trace[i].command(), sent[i]);
        EXPECT_EQ(trace[i].answered, answered[i]) << i;
        EXPECT_EQ(trace[i].dropped, i == 1) << i;
    }
    EXPECT_EQ(bus.server->counters().dropped, 1u);
}

TEST(VhidServerTest, DamagedEntryThenCleanRepeat)
{
    FaultPlan plan;
    plan.damages.push_back({DamageRule::BadEvent, 0, 2, 1});
    Bus bus(plan);
    RawClient c(bus.path());
    const auto clean = SimDevice::LogBlock(bus.log(), 0);
    ASSERT_TRUE(c.send(CMD_LOG_START));
    const auto damaged = c.readReport();
    ASSERT_TRUE(damaged);
    EXPECT_EQ((*damaged)[16], 0x0B);
    EXPECT_FALSE(IsValidEventCode((*damaged)[16]));
    ASSERT_TRUE(c.send(CMD_LOG_REPEAT));
    EXPECT_EQ(c.readReport(), clean);
    EXPECT_EQ(bus.server->counters().damagedEntries, 1u);
}

// The file is gone by the time the host sees the end of the stream.
TEST(VhidServerTest, UnplugsAfterTheChosenNumberOfReports)
{
    FaultPlan plan;
    plan.unplugAfter = 2;
    Bus bus(plan);
    RawClient c(bus.path());
    ASSERT_TRUE(c.send(CMD_SET_CLOCK));
    ASSERT_TRUE(c.send(CMD_READ_CLOCK));
    ASSERT_TRUE(c.readReport());
    EXPECT_TRUE(c.readsEof());
    EXPECT_FALSE(fs::exists(bus.path()));
    ASSERT_TRUE(bus.server->waitFor([](const ServerCounters& n) { return n.unplugged; }));
    EXPECT_FALSE(bus.server->running());
    RawClient late;
    EXPECT_FALSE(late.connect(bus.path()));
}

TEST(VhidServerTest, UnplugAndPlugInAgainKeepsTheDeviceState)
{
    Bus bus;
    RawClient c(bus.path());
    T64ByteArr set = MakeReport(CMD_SET_CLOCK).Data;
    set[4] = 0x55, set[5] = 0xBC, set[6] = 0xC7, set[7] = 0x80;
    ASSERT_TRUE(c.send(set));
    ASSERT_TRUE(bus.server->waitFor([](const ServerCounters& n) { return n.requests == 1; }));

    bus.server->unplug();
    EXPECT_TRUE(c.readsEof());
    EXPECT_FALSE(fs::exists(bus.path()));
    EXPECT_TRUE(bus.server->counters().unplugged);
    EXPECT_FALSE(bus.server->running());

    bus.server->start();
    EXPECT_TRUE(test::rawsock::IsEndpoint(bus.path()));
    EXPECT_FALSE(bus.server->counters().unplugged);
    RawClient d(bus.path());
    ASSERT_TRUE(d.send(CMD_READ_CLOCK));
    const auto clock = d.readReport();
    ASSERT_TRUE(clock);
    EXPECT_EQ((std::array<std::uint8_t, 4> {(*clock)[4], (*clock)[5], (*clock)[6], (*clock)[7]}),
              (std::array<std::uint8_t, 4> {0x55, 0xBC, 0xC7, 0x80}));
}

TEST(VhidServerTest, StopEndsAReplyThatIsStillWaiting)
{
    FaultPlan plan;
    plan.latency = std::chrono::minutes(10);
    Bus bus(plan);
    RawClient c(bus.path());
    ASSERT_TRUE(c.send(CMD_READ_VERSION));
    ASSERT_TRUE(bus.server->waitFor([](const ServerCounters& n) { return n.requests == 1; }));
    bus.server->stop();
    EXPECT_TRUE(c.readsEof());
    EXPECT_FALSE(fs::exists(bus.path()));
    EXPECT_FALSE(bus.server->counters().unplugged) << "stop is not counted as an unplug";
}

TEST(VhidServerTest, StartRefusesWhatCannotBeServed)
{
    TempDir dir;
    const auto serverFor = [&](std::string d, std::string name) {
        ServerOptions o;
        o.dir = std::move(d);
        o.name = std::move(name);
        return std::make_unique<VhidServer>(SimDevice {}, o);
    };
    EXPECT_THROW(serverFor(dir.path() + "/missing", "a")->start(), std::runtime_error);
    EXPECT_THROW(serverFor("", "a")->start(), std::runtime_error);
    EXPECT_THROW(serverFor(dir.path(), "a/b")->start(), std::runtime_error);
    EXPECT_THROW(serverFor(dir.path(), "")->start(), std::runtime_error);
    // Longer than a socket address, and than a file name may be.
    EXPECT_THROW(serverFor(dir.path(), std::string(300, 'n'))->start(), std::runtime_error);

    auto first = serverFor(dir.path(), "same");
    first->start();
    EXPECT_THROW(serverFor(dir.path(), "same")->start(), std::runtime_error);
    EXPECT_TRUE(test::rawsock::IsEndpoint(first->socketPath())) << "the refused one leaves the served socket alone";

    std::ofstream(dir.path() + "/1209-5a35-plain.sock") << "not a socket";
    EXPECT_THROW(serverFor(dir.path(), "plain")->start(), std::runtime_error);
}

TEST(VhidServerTest, ReplacesASocketLeftByADeadProcess)
{
    TempDir dir;
    const std::string stale = dir.path() + "/1209-5a35-old.sock";
    ASSERT_TRUE(test::rawsock::LeaveStale(stale));
    ServerOptions o;
    o.dir = dir.path();
    o.name = "old";
    VhidServer s(SimDevice {}, o);
    s.start();
    RawClient c(stale);
    ASSERT_TRUE(c.send(CMD_READ_VERSION));
    EXPECT_TRUE(c.readReport());
}

namespace {

// One step of a host's talk with the device: a request sent, or the next report read, told
// by its first byte (the command it answers) or by the log block it carries.
struct Step {
    enum Kind { Send, Read, ReadBlock } kind;
    std::uint8_t value; // the command, or the block
};
Step Send(std::uint8_t command) { return {Step::Send, command}; }
Step Reads(std::uint8_t command) { return {Step::Read, command}; }
Step ReadsBlock(std::uint8_t block) { return {Step::ReadBlock, block}; }

} // namespace

// The replies a fault sends apart from the stream, as the host reads them: an overtaken one
// after later ones, a duplicate's copy between later ones; a late one still holds the
// replies behind it.
TEST(VhidServerTest, RepliesSentApartComeBetweenLaterOnes)
{
    using namespace std::chrono_literals;
    using R = ReplyFault;
    struct Case {
        const char* name;
        ReplyFault fault;
        std::vector<Step> steps;
    };
    const std::uint8_t C = CMD_READ_CLOCK, F = CMD_READ_FLAGS, A = CMD_READ_ALARM_DELAY, W = CMD_WRITE_FLAGS;
    const Case cases[] = {
        {"late", {R::Late, 0, 400ms}, {Send(C), Send(F), Reads(C), Reads(F)}},
        {"overtaken", {R::Overtaken, 0, 400ms}, {Send(C), Send(F), Reads(F), Reads(C)}},
        {"duplicate", {R::Duplicate, 0, 400ms}, {Send(C), Reads(C), Send(F), Reads(F), Reads(C), Send(A), Reads(A)}},
        {"every 2nd duplicated",
         {R::Duplicate, 2, 400ms, R::Every},
         {Send(CMD_LOG_START), ReadsBlock(0), Send(CMD_LOG_NEXT), ReadsBlock(1), ReadsBlock(1), Send(CMD_LOG_NEXT),
          ReadsBlock(2), Send(CMD_LOG_NEXT), ReadsBlock(3), ReadsBlock(3)}},
        {"one write answered late",
         {R::Overtaken, W, 400ms, R::Write, 1},
         {Send(W), Send(C), Reads(C), Reads(W), Send(W), Send(C), Reads(W), Reads(C)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus(FaultPlan {.replies = {c.fault}}, 40, "dev", WriteAnswer::Echo);
        const auto log = bus.log();
        RawClient client(bus.path());
        std::uint64_t reads = 0;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "step " << i);
            const Step& s = c.steps[i];
            if (s.kind == Step::Send) {
                ASSERT_TRUE(client.send(s.value));
                continue;
            }
            const auto r = client.readReport();
            ASSERT_TRUE(r);
            ++reads;
            if (s.kind == Step::Read) {
                EXPECT_EQ(int((*r)[0]), int(s.value));
            } else {
                EXPECT_EQ(*r, SimDevice::LogBlock(log, s.value));
            }
        }
        // Nothing more was sent than was read, and the stream goes on.
        ASSERT_TRUE(client.send(CMD_READ_VERSION));
        const auto version = client.readReport();
        ASSERT_TRUE(version);
        EXPECT_EQ((*version)[0], 'Z');
        EXPECT_TRUE(bus.server->waitFor([&](const ServerCounters& n) { return n.replies == reads + 1; }));
    }
}

// CMD_LOG_REPEAT serving the block before the cursor's, the cursor left where it was.
TEST(VhidServerTest, ARepeatThatServesTheBlockBefore)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> commands;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {"after three blocks",
         {CMD_LOG_START, CMD_LOG_NEXT, CMD_LOG_NEXT, CMD_LOG_REPEAT, CMD_LOG_REPEAT, CMD_LOG_NEXT},
         {0, 1, 2, 1, 1, 3}},
        {"at block 0", {CMD_LOG_START, CMD_LOG_REPEAT, CMD_LOG_NEXT}, {0, 0, 1}},
        {"before any block", {CMD_LOG_REPEAT, CMD_LOG_NEXT}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bus bus(FaultPlan {.repeatServesPrevious = true}, 40);
        const auto log = bus.log();
        RawClient client(bus.path());
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            ASSERT_TRUE(client.send(c.commands[i]));
            EXPECT_EQ(client.readReport(), SimDevice::LogBlock(log, c.blocks[i])) << "request " << i;
        }
    }
}

// An ignored command is answered as the device answers it when it is carried out, but
// nothing changes; the same requests not ignored do change the device.
TEST(VhidServerTest, AnIgnoredCommandIsAnsweredButNotCarriedOut)
{
    const EraseGuard g = kDefaultEraseGuard;
    const auto withBytes = [](std::uint8_t cmd, std::vector<std::pair<int, std::uint8_t>> bytes) {
        T64ByteArr r = MakeReport(cmd).Data;
        for (auto [i, v] : bytes)
            r[std::size_t(i)] = v;
        return r;
    };
    struct Case {
        const char* name;
        std::vector<T64ByteArr> before; // sent first, not ignored
        T64ByteArr request;
        std::function<std::uint64_t(const DeviceState&)> seen;
    };
    const auto clock = [](const DeviceState& s) {
        return std::uint64_t(s.clock[0]) << 24 | s.clock[1] << 16 | s.clock[2] << 8 | s.clock[3];
    };
    const auto settings = [](const DeviceState& s) {
        return std::uint64_t(s.settings[0]) << 24 | s.settings[1] << 16 | s.settings[2] << 8 | s.settings[3];
    };
    const auto logSize = [](const DeviceState& s) { return std::uint64_t(s.log.size()); };
    const Case cases[] = {
        {"fill log", {}, withBytes(CMD_FILL_LOG, {{1, g[0]}, {2, g[1]}, {3, g[2]}}), logSize},
        {"erase log, step 2",
         {withBytes(CMD_ERASE_LOG_1, {{1, g[0]}, {2, g[1]}, {3, g[2]}})},
         MakeReport(CMD_ERASE_LOG_2).Data,
         logSize},
        {"set clock", {}, withBytes(CMD_SET_CLOCK, {{4, 0x50}, {5, 0xBA}, {6, 0x91}, {7, 0xC3}}), clock},
        {"write flags", {}, withBytes(CMD_WRITE_FLAGS, {{4, 0x04}, {5, 0x10}, {6, 0xAB}, {7, 0xCD}}), settings},
        {"set alarm delay",
         {},
         withBytes(CMD_SET_ALARM_DELAY, {{2, 0x01}, {3, 0xF4}}),
         [](const DeviceState& s) { return std::uint64_t(s.alarmDelay); }},
    };
    for (const auto& c : cases) {
        for (const bool ignored : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (ignored ? ", ignored" : ", carried out"));
            FaultPlan plan;
            if (ignored)
                plan.ignored = {c.request[0]};
            Bus bus(plan, 40, "dev", WriteAnswer::Status);
            RawClient client(bus.path());
            for (const auto& r : c.before) {
                ASSERT_TRUE(client.send(r));
                ASSERT_TRUE(client.readReport());
            }
            const auto was = bus.server->withDevice([&](SimDevice& d) { return c.seen(d.state()); });
            ASSERT_TRUE(client.send(c.request));
            const auto reply = client.readReport();
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)[0], c.request[0]);
            EXPECT_EQ((*reply)[1], kStatusOk);
            const auto now = bus.server->withDevice([&](SimDevice& d) { return c.seen(d.state()); });
            EXPECT_EQ(now == was, ignored);
        }
    }
}
