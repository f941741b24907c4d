// The log reader against a model of the device's cursor, with the faults that make an
// answer's place uncertain: each case says what the reader must end with.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "acquisition/logreader.h"
#include "protocol/replies.h"

namespace myrk5 {
namespace {

using Ask = LogReader::Ask;
using End = LogReader::End;

T64ByteArr Block(int n)
{
    T64ByteArr b {};
    for (int k = 0; k < 8; ++k) {
        b[8 * k] = 0x01;
        b[8 * k + 1] = std::uint8_t(n);
        b[8 * k + 2] = std::uint8_t(k);
    }
    return b;
}

T64ByteArr EndBlock()
{
    T64ByteArr b {};
    b.fill(0xFF);
    return b;
}

CheckedBlock Checked(const T64ByteArr& raw, std::uint8_t damaged = 0)
{
    CheckedBlock c;
    c.raw = raw;
    c.stored.fill(0);
    for (int k = 0; k < 8; ++k) {
        const auto entry = std::span(raw).subspan(8 * k, 8);
        if (IsEndOfLogEntry(entry)) {
            std::copy(entry.begin(), entry.end(), c.stored.begin() + 8 * k);
            c.endsLog = true;
            break;
        }
        std::copy(entry.begin(), entry.end(), c.stored.begin() + 8 * k);
        if (damaged & (1u << k)) {
            c.stored[8 * k + 1] = 0xFA;
            c.damaged = true;
            c.damagedEntries |= std::uint8_t(1u << k);
        }
    }
    return c;
}

// A device log of `blocks` blocks and an end block; faults by the index of the request sent.
struct Model {
    int blocks = 3;
    std::set<int> lostRequests {}; // never reach the device
    std::set<int> lostAnswers {}; // reach it, but their answer never comes
    std::set<int> lateAnswers {}; // answered after the request was given up
    std::set<int> surplusAfter {}; // a stray report comes after this request's answer
    std::set<int> damagedAnswers {}; // the answer to this request is damaged
    std::set<int> damagedBlocks {}; // every answer serving this block is damaged
    bool repeatServesPrevious = false;
    bool cursorStuck = false;
    bool noEnd = false;
};

struct Read {
    End end;
    std::vector<T64ByteArr> blocks;
    int passes;
    int damagedBlocks;
};

Read ReadLog(const Model& m, LogReader::Limits limits = {})
{
    LogReader r(limits);
    std::optional<int> cursor;
    int sent = 0;
    bool straggler = false;
    const auto blockAt = [&](int b) { return b < m.blocks || m.noEnd ? Block(b) : EndBlock(); };
    for (int guard = 0; guard < 20000 && !r.finished(); ++guard) {
        if (r.draining()) {
            if (std::exchange(straggler, false))
                r.doubt();
            r.drained();
            continue;
        }
        const auto req = r.due();
        if (!req)
            break;
        r.sent();
        const int index = sent++;
        if (m.lostRequests.count(index)) {
            r.timedOut();
            continue;
        }
        if (req->ask == Ask::Barrier) {
            if (m.lostAnswers.count(index))
                r.timedOut();
            else
                r.barrierAnswered();
            continue;
        }
        int served = 0;
        switch (req->ask) {
        case Ask::Start:
            served = 0;
            cursor = 0;
            break;
        case Ask::Next:
            served = cursor ? *cursor + (m.cursorStuck ? 0 : 1) : 0;
            cursor = served;
            break;
        case Ask::Repeat:
            served = cursor.value_or(0);
            if (m.repeatServesPrevious && served > 0)
                --served;
            break;
        case Ask::Barrier: break;
        }
        if (m.lostAnswers.count(index) || m.lateAnswers.count(index)) {
            r.timedOut();
            if (m.lateAnswers.count(index))
                r.lateAnswer(blockAt(served));
            continue;
        }
        const bool bad = served < m.blocks && (m.damagedAnswers.count(index) || m.damagedBlocks.count(served));
        r.answered(Checked(blockAt(served), bad ? 0x04 : 0));
        if (m.surplusAfter.count(index)) {
            r.doubt();
            straggler = true;
        }
    }
    return {r.end(), r.blocks(), r.pass() + 1, r.damagedBlocks()};
}

std::vector<T64ByteArr> Log(int blocks)
{
    std::vector<T64ByteArr> v;
    for (int b = 0; b < blocks; ++b)
        v.push_back(Block(b));
    v.push_back(Checked(EndBlock()).stored);
    return v;
}

struct Case {
    const char* name;
    Model model;
    End end;
    int passes; // readings of the log
    bool whole; // the blocks are the device's log, each once and in order
};

class Reader : public ::testing::TestWithParam<Case> { };

TEST_P(Reader, EndsAsExpected)
{
    const Case& c = GetParam();
    const Read o = ReadLog(c.model);
    EXPECT_EQ(o.end, c.end);
    EXPECT_EQ(o.passes, c.passes);
    if (c.whole) {
        EXPECT_EQ(o.blocks, Log(c.model.blocks));
    }
}

const Case kCases[] = {
    {"clean", {}, End::Complete, 1, true},
    // Silence re-synchronises, and the pass is read again to be sure of it.
    {"next lost on the way", {.lostRequests = {2}}, End::Complete, 2, true},
    // The REPEAT finds the cursor moved on: the block wanted, in step.
    {"answer of a next lost", {.lostAnswers = {2}}, End::Complete, 1, true},
    {"start lost", {.lostRequests = {0}}, End::Complete, 1, true},
    // A slow answer, and the REPEAT that agrees with it: in step.
    {"answer of a next late", {.lateAnswers = {2}}, End::Complete, 1, true},
    // A slow answer where the REPEAT brings the block before: read again.
    {"answer late, repeat serving the block before",
     {.lateAnswers = {2}, .repeatServesPrevious = true},
     End::Complete,
     2,
     true},
    {"barrier lost too", {.lostRequests = {2, 3}}, End::Complete, 2, true},
    // A report nobody asked for: the pass is read again; the clean one is the log.
    {"stray report", {.surplusAfter = {1}}, End::Complete, 2, true},
    {"damage that goes", {.damagedAnswers = {1}}, End::Complete, 1, true},
    {"repeat serving the block before", {.damagedAnswers = {2}, .repeatServesPrevious = true}, End::Complete, 2, true},
    {"silent for good", {.lostRequests = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}, End::Silent, 1, false},
    {"cursor that never moves", {.cursorStuck = true}, End::Stuck, 1, false},
};

INSTANTIATE_TEST_SUITE_P(Faults, Reader, ::testing::ValuesIn(kCases), [](const auto& p) {
    std::string n = p.param.name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
});

TEST(Reader, ABlockThatStaysDamagedIsStoredMarkedOnce)
{
    const Read o = ReadLog({.damagedBlocks = {1}});
    EXPECT_EQ(o.end, End::Complete);
    EXPECT_EQ(o.passes, 1);
    EXPECT_EQ(o.damagedBlocks, 1);
    ASSERT_EQ(o.blocks.size(), 4u);
    EXPECT_EQ(o.blocks[1][8 * 2 + 1], 0xFA);
}

TEST(Reader, NoTwoReadingsAgreeEndsInDoubt)
{
    // A block damaged for good on a device whose repeat serves the block before: no reading
    // gets past it in step.
    const Read o = ReadLog({.damagedBlocks = {1}, .repeatServesPrevious = true});
    EXPECT_EQ(o.end, End::InDoubt);
}

TEST(Reader, AFullLogWithoutItsEnd)
{
    LogReader::Limits limits;
    limits.blocks = 5;
    EXPECT_EQ(ReadLog({.noEnd = true}, limits).end, End::Full);
}

} // namespace
} // namespace myrk5
