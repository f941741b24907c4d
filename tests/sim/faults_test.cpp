#include <gtest/gtest.h>

#include "sim/faults.h"

using namespace myrk5;
using namespace myrk5::sim;

namespace {

T64ByteArr BareRequest(std::uint8_t cmd) { return MakeReport(cmd).Data; }

LogEntry EntryIn(const T64ByteArr& block, std::size_t k)
{
    LogEntry e;
    std::copy_n(block.begin() + k * 8, 8, e.begin());
    return e;
}

SimDevice DeviceWithLog(std::size_t n = 40)
{
    SimDevice d;
    d.setLog(GenerateLog(n, 2));
    return d;
}

} // namespace

// A sequence of requests under one drop rule: which of them are answered.
TEST(FaultInjectorTest, DropRulesChooseTheRequestsLeftUnanswered)
{
    struct Case {
        const char* name;
        DropRule rule;
        std::vector<std::uint8_t> commands;
        std::vector<bool> answered;
    };
    const std::uint8_t V = CMD_READ_VERSION, C = CMD_READ_CLOCK;
    const Case cases[] = {
        {"index 1", {DropRule::Index, 1}, {V, V, V}, {true, false, true}},
        {"from 2 on", {DropRule::From, 2}, {V, V, V, V, C}, {true, true, false, false, false}},
        {"command twice", {DropRule::Command, V, 2}, {C, V, V, C, V}, {true, false, false, true, true}},
        {"command always", {DropRule::Command, V, kForever}, {V, C, V, V}, {false, true, false, false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice d;
        FaultInjector f(FaultPlan {{}, {c.rule}, {}, {}});
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            const auto out = f.process(d, BareRequest(c.commands[i]));
            EXPECT_EQ(out.reply.has_value(), c.answered[i]) << "request " << i;
            EXPECT_EQ(out.dropped, !c.answered[i]) << "request " << i;
        }
    }
}

// A lost request never reached the device: the re-sent CMD_LOG_NEXT gets the block it asked for.
TEST(FaultInjectorTest, DroppedBlockIsServedWhenAskedAgain)
{
    SimDevice d = DeviceWithLog();
    const auto log = d.state().log;
    FaultInjector f(FaultPlan {{}, {{DropRule::Block, 1, 2}}, {}, {}});
    const std::pair<std::uint8_t, std::optional<std::size_t>> steps[] = {
        {CMD_LOG_START, 0}, {CMD_LOG_NEXT, std::nullopt}, {CMD_LOG_NEXT, std::nullopt},
        {CMD_LOG_NEXT, 1},  {CMD_LOG_REPEAT, 1},          {CMD_LOG_NEXT, 2}};
    for (auto [cmd, block] : steps) {
        const auto out = f.process(d, BareRequest(cmd));
        ASSERT_EQ(out.reply.has_value(), block.has_value());
        if (block) {
            EXPECT_EQ(*out.reply, SimDevice::LogBlock(log, *block));
        }
    }
}

TEST(FaultInjectorTest, DroppedWriteHasNoEffect)
{
    SimDevice d;
    FaultInjector f(FaultPlan {{}, {{DropRule::Index, 0}}, {}, {}});
    T64ByteArr set = BareRequest(CMD_SET_CLOCK);
    set[4] = 0x11;
    f.process(d, set);
    EXPECT_NE(d.state().clock[0], 0x11);
    f.process(d, set);
    EXPECT_EQ(d.state().clock[0], 0x11);
}

// Damage hits one entry of the replies serving a block, as many times as asked, in
// START, NEXT and REPEAT replies alike.
TEST(FaultInjectorTest, DamageHitsTheChosenEntryForTheChosenTimes)
{
    struct Case {
        const char* name;
        DamageRule rule;
        int damagedReplies; // of the 4 replies serving block 1
    };
    const Case cases[] = {
        {"bad event once", {DamageRule::BadEvent, 1, 3, 1}, 1},
        {"bad date three times", {DamageRule::BadDate, 1, 7, 3}, 3},
        {"bad event always", {DamageRule::BadEvent, 1, 0, kForever}, 4},
        {"other block", {DamageRule::BadEvent, 2, 0, kForever}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice d = DeviceWithLog();
        const auto clean = SimDevice::LogBlock(d.state().log, 1);
        FaultInjector f(FaultPlan {{}, {}, {c.rule}, {}});
        f.process(d, BareRequest(CMD_LOG_START));
        int damaged = 0;
        for (std::uint8_t cmd : {CMD_LOG_NEXT, CMD_LOG_REPEAT, CMD_LOG_REPEAT, CMD_LOG_REPEAT}) {
            const auto out = f.process(d, BareRequest(cmd));
            ASSERT_TRUE(out.reply);
            if (*out.reply == clean)
                continue;
            ++damaged;
            EXPECT_EQ(out.damagedEntries, 1);
            for (std::size_t k = 0; k < 8; ++k) {
                const LogEntry e = EntryIn(*out.reply, k);
                if (k != c.rule.entry) {
                    EXPECT_EQ(e, EntryIn(clean, k));
                } else if (c.rule.kind == DamageRule::BadEvent) {
                    EXPECT_EQ(e[0], 0x0B);
                    EXPECT_TRUE(HasValidDate(e));
                } else {
                    EXPECT_TRUE(IsValidEventCode(e[0]));
                    EXPECT_FALSE(HasValidDate(e));
                    EXPECT_EQ(e[4] & 0x03, 0);
                    EXPECT_EQ(e[5] & 0xC0, 0);
                }
            }
        }
        EXPECT_EQ(damaged, c.damagedReplies);
    }
}

TEST(FaultInjectorTest, UnplugIsDueAfterTheChosenNumberOfRequests)
{
    SimDevice d;
    FaultPlan plan;
    plan.unplugAfter = 2;
    FaultInjector f(plan);
    EXPECT_FALSE(f.unplugDue());
    f.process(d, BareRequest(CMD_READ_CLOCK));
    EXPECT_FALSE(f.unplugDue());
    f.process(d, BareRequest(CMD_SET_CLOCK));
    EXPECT_TRUE(f.unplugDue());
    f.disarmUnplug();
    EXPECT_FALSE(f.unplugDue());
}

TEST(FaultRuleParseTest, CommandLineForms)
{
    struct DropCase {
        const char* text;
        std::optional<DropRule> rule;
    };
    const DropCase drops[] = {
        {"index:5", DropRule {DropRule::Index, 5, kForever}},
        {"from:100", DropRule {DropRule::From, 100, kForever}},
        {"cmd:26", DropRule {DropRule::Command, 0x26, kForever}},
        {"cmd:0x80:3", DropRule {DropRule::Command, 0x80, 3}},
        {"block:7", DropRule {DropRule::Block, 7, 1}},
        {"block:7:4", DropRule {DropRule::Block, 7, 4}},
        {"index:5:2", std::nullopt},
        {"cmd:100", std::nullopt},
        {"block:", std::nullopt},
        {"block:x", std::nullopt},
        {"drop:1", std::nullopt},
        {"5", std::nullopt},
    };
    for (const auto& c : drops) {
        SCOPED_TRACE(c.text);
        const auto r = ParseDropRule(c.text);
        ASSERT_EQ(r.has_value(), c.rule.has_value());
        if (r) {
            EXPECT_EQ(r->kind, c.rule->kind);
            EXPECT_EQ(r->value, c.rule->value);
            EXPECT_EQ(r->times, c.rule->times);
        }
    }
    struct DamageCase {
        const char* text;
        std::optional<DamageRule> rule;
    };
    const DamageCase damages[] = {
        {"event:3:2", DamageRule {DamageRule::BadEvent, 3, 2, 1}},
        {"date:0:7:1000", DamageRule {DamageRule::BadDate, 0, 7, 1000}},
        {"date:0:8", std::nullopt},
        {"event:3", std::nullopt},
        {"time:1:1", std::nullopt},
    };
    for (const auto& c : damages) {
        SCOPED_TRACE(c.text);
        const auto r = ParseDamageRule(c.text);
        ASSERT_EQ(r.has_value(), c.rule.has_value());
        if (r) {
            EXPECT_EQ(r->kind, c.rule->kind);
            EXPECT_EQ(r->block, c.rule->block);
            EXPECT_EQ(r->entry, c.rule->entry);
            EXPECT_EQ(r->times, c.rule->times);
        }
    }
}

// A reply fault changes only the reply of the request it names, and only as its kind says.
TEST(FaultInjectorTest, ReplyFaultsDamageShortenOrHoldBackOneReply)
{
    SimDevice clean = DeviceWithLog();
    const T64ByteArr block0 = *clean.handle(BareRequest(CMD_LOG_START));
    const T64ByteArr block1 = *clean.handle(BareRequest(CMD_LOG_NEXT));
    for (const auto kind : {ReplyFault::Garble, ReplyFault::Short, ReplyFault::Late}) {
        SCOPED_TRACE(int(kind));
        SimDevice d = DeviceWithLog();
        FaultInjector f(FaultPlan {.replies = {{kind, 1, std::chrono::milliseconds(700)}}});
        const auto version = f.process(d, BareRequest(CMD_READ_VERSION));
        EXPECT_EQ(version.delay.count(), 0);
        const auto out = f.process(d, BareRequest(CMD_LOG_START));
        ASSERT_TRUE(out.reply);
        T64ByteArr want = block0;
        if (kind == ReplyFault::Garble)
            for (auto& b : want)
                b = std::uint8_t(~b);
        if (kind == ReplyFault::Short)
            std::fill(want.begin() + 8, want.end(), 0x00);
        EXPECT_EQ(*out.reply, want);
        EXPECT_EQ(out.delay.count(), kind == ReplyFault::Late ? 700 : 0);
        EXPECT_EQ(*f.process(d, BareRequest(CMD_LOG_NEXT)).reply, block1);
    }
}

TEST(FaultRuleParseTest, ReplyFaultForms)
{
    using namespace std::chrono_literals;
    using R = ReplyFault;
    struct Case {
        const char* text;
        std::optional<ReplyFault> fault;
    };
    const Case cases[] = {
        {"garble:3", R {R::Garble, 3}},
        {"short:0", R {R::Short, 0}},
        {"lost:12", R {R::Lost, 12}},
        {"late:4:300", R {R::Late, 4, 300ms}},
        {"dup:2:50", R {R::Duplicate, 2, 50ms}},
        {"overtaken:1:500", R {R::Overtaken, 1, 500ms}},
        {"dup-every:7:40", R {R::Duplicate, 7, 40ms, R::Every}},
        {"dup-every:7:40:3", R {R::Duplicate, 7, 40ms, R::Every, 3}},
        {"late-write:1D:200", R {R::Overtaken, 0x1D, 200ms, R::Write}},
        {"late-write:0x19:200:1", R {R::Overtaken, 0x19, 200ms, R::Write, 1}},
        {"garble:3:5", std::nullopt},
        {"late:4", std::nullopt},
        {"dup:2", std::nullopt},
        {"dup:2:50:1", std::nullopt},
        {"overtaken:x:5", std::nullopt},
        {"dup-every:0:40", std::nullopt},
        {"dup-every:3:40:x", std::nullopt},
        {"late-write:100:5", std::nullopt},
        {"late-write:1D", std::nullopt},
        {"echo:1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto f = ParseReplyFault(c.text);
        ASSERT_EQ(f.has_value(), c.fault.has_value());
        if (f) {
            EXPECT_EQ(f->kind, c.fault->kind);
            EXPECT_EQ(f->index, c.fault->index);
            EXPECT_EQ(f->delay, c.fault->delay);
            EXPECT_EQ(f->match, c.fault->match);
            EXPECT_EQ(f->times, c.fault->times);
        }
    }
}

// The rule forms hit the replies they name, as many times as asked: every K-th request's,
// or the answers to the writes of one command (never a read's).
TEST(FaultInjectorTest, RuleFormsChooseTheRepliesSentApart)
{
    using namespace std::chrono_literals;
    using R = ReplyFault;
    struct Case {
        const char* name;
        ReplyFault fault;
        std::vector<std::uint8_t> commands;
        std::vector<std::size_t> apart; // the requests whose reply goes apart
    };
    const std::uint8_t C = CMD_READ_CLOCK, W = CMD_WRITE_FLAGS, S = CMD_SET_CLOCK;
    const Case cases[] = {
        {"every 3rd", {R::Duplicate, 3, 40ms, R::Every}, {C, C, C, C, C, C, C}, {2, 5}},
        {"every 2nd, twice", {R::Duplicate, 2, 40ms, R::Every, 2}, {C, C, C, C, C, C}, {1, 3}},
        {"writes of 1D", {R::Overtaken, W, 40ms, R::Write}, {W, C, S, W}, {0, 3}},
        {"one write of 1D", {R::Overtaken, W, 40ms, R::Write, 1}, {W, W}, {0}},
        {"a read is no write", {R::Overtaken, C, 40ms, R::Write}, {C, C}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SimDevice d;
        d.state().writeAnswer = WriteAnswer::Echo;
        FaultInjector f(FaultPlan {.replies = {c.fault}});
        for (std::size_t i = 0; i < c.commands.size(); ++i) {
            SCOPED_TRACE(i);
            const auto out = f.process(d, BareRequest(c.commands[i]));
            const bool apart = std::find(c.apart.begin(), c.apart.end(), i) != c.apart.end();
            ASSERT_EQ(out.aside.has_value(), apart);
            EXPECT_EQ(out.reply.has_value(), !apart || c.fault.kind == R::Duplicate);
            if (apart) {
                EXPECT_EQ(out.aside->after, 40ms);
                EXPECT_EQ(out.aside->data[0], c.commands[i]);
                if (out.reply) {
                    EXPECT_EQ(*out.reply, out.aside->data);
                }
            }
        }
    }
}
