// The download's ledger against a model of the device and the way between: a cursor that
// START, NEXT and REPEAT move as the device does, requests served one after another with
// a latency, requests and replies lost, replies damaged. Time is counted, not waited for:
// each case runs in microseconds, so the table and the random sweep cover many traffics.
#include <QtGlobal>
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "acquisition/downloadledger.h"

using namespace myrk5;

namespace {

using Note = DownloadLedger::Note;
using End = DownloadLedger::End;

// Block b of a log of n blocks: its number in bytes 8..11 (entry 1), so every block differs;
// the last one holds the end marker in entry 2.
T64ByteArr LedgerBlock(int b, int n)
{
    T64ByteArr d{};
    d.fill(0x11);
    d[8] = std::uint8_t(b >> 8);
    d[9] = std::uint8_t(b);
    if (b == n - 1)
        std::fill(d.begin() + 16, d.end(), 0xFF);
    return d;
}

CheckedBlock LedgerClean(int b, int n)
{
    CheckedBlock c;
    c.raw = c.stored = LedgerBlock(b, n);
    c.endsLog = b == n - 1;
    return c;
}

// A damaged reply of block b: entry 0 failed a check and is marked; `variant` tells apart
// replies damaged differently.
CheckedBlock LedgerDamaged(int b, int n, std::uint8_t variant = 0)
{
    CheckedBlock c = LedgerClean(b, n);
    c.raw[0] = std::uint8_t(0xB0 + variant);
    c.stored[1] = 0xFA;
    c.stored[2] = c.stored[3] = 0x00;
    c.damaged = true;
    c.damagedEntries = 0x01;
    return c;
}

// Every byte inverted, as a garbled reply: damaged, and no copy of any block.
CheckedBlock LedgerGarbled(int b, int n)
{
    CheckedBlock c;
    for (std::size_t i = 0; i < c.raw.size(); ++i)
        c.raw[i] = std::uint8_t(~LedgerBlock(b, n)[i]);
    c.stored = c.raw;
    c.stored[1] = 0xFA;
    c.damaged = true;
    c.damagedEntries = 0xFF;
    return c;
}

int LedgerBlockId(const T64ByteArr& d) { return d[8] << 8 | d[9]; }

struct LedgerTraffic {
    int blocks = 6;                        // in the device's log, the end marker's block included
    int latency = 0;                       // ms each request takes the device, one after another
    std::set<int> lostRequests{};          // by index, counted from 0
    std::set<int> lostReplies{};           // by the index of the request answered
    std::set<int> garbledReplies{};        // likewise
    std::map<int, int> lateReplies{};      // request index -> ms its reply comes later (and all after it)
    std::map<int, int> damagedServings{};  // block -> the first servings of it that come damaged
    int deadFrom = -1;                     // requests from this index on get no answer
};

struct LedgerRun {
    End end = End::None;
    std::vector<T64ByteArr> stored;
    bool badData = false;
    std::vector<Note> notes;
    int requests = 0;
};

// The download's loop: send what is due, else wait for the next reply within the bound:
// 100 ms or twice the device's least time for a request (at most 2.5 s), doubling with
// each re-send for the block (up to 8 times); at least 2 s after the last re-send or while
// copies are awaited.
bool ledgerTrace = false;

LedgerRun LedgerPlay(const LedgerTraffic& t)
{
    DownloadLedger ledger;
    struct Coming {
        int at;
        CheckedBlock reply;
    };
    std::deque<Coming> coming;
    int cursor = -1, deviceFree = 0, now = 0, lastActive = 0, lastHeard = 0;
    std::optional<int> service;
    std::deque<int> askedAt;  // when each request out was sent, as the link keeps them
    std::map<int, int> servings;
    LedgerRun run;
    for (int step = 0; step < 100000 && !ledger.finished(); ++step) {
        if (const auto due = ledger.due()) {
            const int index = run.requests++;
            run.notes.push_back(due->note);
            askedAt.push_back(now);
            if (ledgerTrace)
                std::printf("%5d send #%d cmd %d note %d\n", now, index, int(due->command), int(due->note));
            ledger.sent();
            lastActive = now;
            if (t.lostRequests.count(index) || (t.deadFrom >= 0 && index >= t.deadFrom))
                continue;
            const int block = due->command == LogCommand::Start  ? 0
                              : due->command == LogCommand::Next ? cursor + 1
                                                                 : std::max(cursor, 0);
            cursor = std::min(block, t.blocks - 1);
            const auto late = t.lateReplies.find(index);
            const int served = std::max(now, deviceFree) + t.latency + (late != t.lateReplies.end() ? late->second : 0);
            deviceFree = served;
            const int n = ++servings[block];
            if (t.lostReplies.count(index))
                continue;
            const auto damage = t.damagedServings.find(block);
            coming.push_back({served, t.garbledReplies.count(index)            ? LedgerGarbled(block, t.blocks)
                                      : damage != t.damagedServings.end() && n <= damage->second
                                          ? LedgerDamaged(block, t.blocks, std::uint8_t(n % 2))
                                          : LedgerClean(block, t.blocks)});
            continue;
        }
        const int r = ledger.silentResends();
        const int base = std::clamp(2 * service.value_or(0), 100, 2500);
        const int wait = r >= 6 || ledger.copiesAwaited() ? std::max(8 * base, 2000) : base << std::min(r, 3);
        if (!coming.empty() && coming.front().at <= lastActive + wait) {
            now = std::max(now, coming.front().at);
            lastActive = now;
            // The device's time for one request, from when it could start on it: the least
            // seen (a lost request only makes it look longer).
            const int took = now - std::max(askedAt.front(), lastHeard);
            service = std::min(service.value_or(took), took);
            lastHeard = now;
            askedAt.pop_front();
            if (ledgerTrace)
                std::printf("%5d reply block %d%s\n", now, LedgerBlockId(coming.front().reply.raw),
                            coming.front().reply.damaged ? " damaged" : "");
            ledger.received(coming.front().reply);
            coming.pop_front();
            for (int lost = ledger.takeLost(); lost > 0 && !askedAt.empty(); --lost)
                askedAt.pop_back();
        } else {
            now = lastActive + wait;
            if (ledgerTrace)
                std::printf("%5d timeout\n", now);
            ledger.timedOut();
        }
    }
    run.end = ledger.end();
    run.stored = ledger.blocks();
    run.badData = ledger.badData();
    return run;
}

// Every block once, in order; clean unless it was damaged on every serving asked for.
std::string LedgerProblems(const LedgerTraffic& t, const LedgerRun& r, End want)
{
    std::string bad;
    if (r.end != want)
        bad += "ended " + std::to_string(int(r.end)) + "; ";
    if (want == End::Complete && int(r.stored.size()) != t.blocks)
        bad += std::to_string(r.stored.size()) + " blocks stored; ";
    for (std::size_t i = 0; i < r.stored.size(); ++i) {
        if (LedgerBlockId(r.stored[i]) != int(i))
            bad += "block " + std::to_string(i) + " holds block " + std::to_string(LedgerBlockId(r.stored[i])) + "; ";
        else if (r.stored[i] != LedgerBlock(int(i), t.blocks) && !(t.damagedServings.count(int(i)) && r.badData))
            bad += "block " + std::to_string(i) + " stored damaged; ";
    }
    return bad;
}

}  // namespace

TEST(DownloadLedger, CleanLogIsAskedForBlockByBlock)
{
    const LedgerTraffic t{.blocks = 4};
    const LedgerRun r = LedgerPlay(t);
    EXPECT_EQ(LedgerProblems(t, r, End::Complete), "");
    EXPECT_EQ(r.notes, (std::vector<Note>{Note::SentInit, Note::Sent, Note::Sent, Note::Sent}));
    EXPECT_FALSE(r.badData);
}

TEST(DownloadLedger, TrafficTable)
{
    struct Case {
        const char* what;
        LedgerTraffic traffic;
        End end = End::Complete;
        bool badData = false;
    };
    const Case cases[] = {
        {"replies slower than the wait", {.latency = 150}},
        {"replies a second late", {.latency = 1000}},
        {"just below the wait, one slower reply", {.latency = 95, .lostReplies = {}, .damagedServings = {{1, 1}}}},
        {"slow, block 2 damaged once", {.latency = 150, .damagedServings = {{2, 1}}}},
        {"slow, block 2 damaged on every serving", {.latency = 150, .damagedServings = {{2, 100}}}, End::Complete, true},
        {"slow, a short reply to the third request", {.latency = 105, .garbledReplies = {2}}},
        {"the last block damaged, slow", {.latency = 105, .damagedServings = {{5, 1}}}},
        {"the last block damaged for good", {.latency = 105, .damagedServings = {{5, 100}}}, End::Complete, true},
        {"the first request lost", {.lostRequests = {0}}},
        {"the first request lost, slow", {.latency = 250, .lostRequests = {0}}},
        {"a NEXT lost", {.lostRequests = {2}}},
        {"a NEXT lost, slow", {.latency = 150, .lostRequests = {2}}},
        {"a NEXT and the REPEAT after it lost", {.lostRequests = {2, 3}}},
        {"a reply lost", {.lostReplies = {2}}},
        {"a reply lost, slow", {.latency = 150, .lostReplies = {2}}},
        {"a reply lost, a second late", {.latency = 1000, .lostReplies = {2}}},
        {"a NEXT lost and the REPEAT's reply garbled", {.latency = 150, .lostRequests = {2}, .garbledReplies = {3}}},
        {"one reply a second late", {.latency = 5, .lateReplies = {{2, 1000}}}},
        {"many blocks damaged for good, unset clock",
         {.blocks = 12, .damagedServings = {{0, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}, {5, 100}}},
         End::Complete,
         true},
        {"damaged for good and slow", {.latency = 150, .damagedServings = {{1, 100}, {2, 100}, {3, 100}}},
         End::Complete, true},
        {"silence after block 2", {.deadFrom = 3}, End::Silent, true},
        {"silence after block 2, slow", {.latency = 150, .deadFrom = 3}, End::Silent, true},
        {"silence from the start", {.deadFrom = 0}, End::Silent, true},
    };
    for (const Case& c : cases) {
        const LedgerRun r = LedgerPlay(c.traffic);
        EXPECT_EQ(LedgerProblems(c.traffic, r, c.end), "") << c.what;
        EXPECT_EQ(r.badData, c.badData) << c.what;
    }
}

TEST(DownloadLedger, ALostStartIsSentAgainAsAStart)
{
    DownloadLedger ledger;
    ASSERT_EQ(ledger.due()->command, LogCommand::Start);
    ledger.sent();
    ledger.timedOut();
    ASSERT_TRUE(ledger.due());
    EXPECT_EQ(ledger.due()->command, LogCommand::Start);
    EXPECT_EQ(ledger.due()->note, Note::ReTry);
}

TEST(DownloadLedger, AfterATimeOutNoSecondNextGoesOut)
{
    DownloadLedger ledger;
    ledger.sent();
    ledger.received(LedgerClean(0, 5));
    ASSERT_EQ(ledger.due()->command, LogCommand::Next);
    ledger.sent();
    ledger.timedOut();
    EXPECT_EQ(ledger.due()->command, LogCommand::Repeat) << "a REPEAT leaves the cursor where it is";
    ledger.sent();
    // The REPEAT's answer is the block held: the NEXT was lost, and is sent again.
    ledger.received(LedgerClean(0, 5));
    EXPECT_EQ(ledger.takeLost(), 1);
    ASSERT_TRUE(ledger.due());
    EXPECT_EQ(ledger.due()->command, LogCommand::Next);
    ledger.sent();
    ledger.received(LedgerClean(1, 5));
    EXPECT_EQ(ledger.blocks().size(), 2u);
}

TEST(DownloadLedger, ADamagedBlockIsRepeatedOnlyWhenNothingElseIsOut)
{
    DownloadLedger ledger;
    ledger.sent();
    ledger.received(LedgerClean(0, 5));
    ledger.sent();      // NEXT
    ledger.timedOut();  // slow: a REPEAT after it
    ledger.sent();
    ledger.received(LedgerDamaged(1, 5));
    EXPECT_FALSE(ledger.due()) << "the REPEAT out brings block 1 again";
    ledger.received(LedgerClean(1, 5));
    ASSERT_TRUE(ledger.due());
    EXPECT_EQ(ledger.due()->command, LogCommand::Repeat) << "a clean repeat is confirmed by one more";
    ledger.sent();
    ledger.received(LedgerClean(1, 5));
    EXPECT_EQ(ledger.blocks().size(), 2u);
    EXPECT_FALSE(ledger.badData());
}

// Many traffics at random: latencies around and past the wait, requests and replies lost
// or garbled, blocks damaged. With a few faults the device always answers in the end, so
// every log must arrive whole; with many (MYRK5_LEDGER_DEEP=rounds runs that sweep) the
// download may give up, but what it stored is still every block once, in order.
TEST(DownloadLedger, RandomTrafficAlwaysArrivesWholeAndInOrder)
{
    const int deep = qEnvironmentVariableIntValue("MYRK5_LEDGER_DEEP");
    std::mt19937 rng(deep > 0 ? std::random_device{}() : 20261215);
    const int latencies[] = {0, 10, 60, 95, 100, 105, 150, 250, 700, 1000};
    const int rounds = deep > 0 ? deep : 3000;
    const int faults = deep > 0 ? 6 : 3;
    for (int round = 0; round < rounds; ++round) {
        LedgerTraffic t;
        t.blocks = 2 + int(rng() % 9);
        t.latency = latencies[rng() % std::size(latencies)];
        const int span = t.blocks * 3;
        for (int k = int(rng() % faults); k > 0; --k)
            t.lostRequests.insert(int(rng() % span));
        for (int k = int(rng() % faults); k > 0; --k)
            t.lostReplies.insert(int(rng() % span));
        for (int k = int(rng() % faults); k > 0; --k)
            t.garbledReplies.insert(int(rng() % span));
        for (int k = int(rng() % faults); k > 0; --k)
            t.lateReplies[int(rng() % span)] = latencies[rng() % std::size(latencies)];
        if (rng() % 4 == 0)
            t.damagedServings[int(rng() % t.blocks)] = 1 + int(rng() % (deep > 0 ? 9 : 3));
        const LedgerRun r = LedgerPlay(t);
        const End want = deep > 0 && r.end != End::Complete ? r.end : End::Complete;
        std::string bad = LedgerProblems(t, r, want);
        if (r.end != End::Complete && !r.badData)
            bad += "gave up without a fault; ";
        if (!bad.empty()) {
            ledgerTrace = true;
            for (int i : t.lostRequests) std::printf("lost request %d\n", i);
            for (int i : t.lostReplies) std::printf("lost reply %d\n", i);
            for (int i : t.garbledReplies) std::printf("garbled reply %d\n", i);
            for (auto [b, n] : t.damagedServings) std::printf("damaged block %d x%d\n", b, n);
            LedgerPlay(t);
            ledgerTrace = false;
        }
        ASSERT_EQ(bad, "") << "round " << round << ": " << t.blocks << " blocks, latency " << t.latency;
    }
}
