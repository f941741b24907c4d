// The sequence engine against the simulator: claims, bounds, removal, stop.
#include <QSignalSpy>
#include <QTimer>
#include <optional>
#include <gtest/gtest.h>

#include "device/sequence.h"
#include "device/session.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

// A small operation: claim, then `count` clock reads, each awaited, with a pause between.
struct ClockReads {
    SequenceRunner runner;
    std::vector<Wake> wakes;
    int sent = 0;
    bool done = false;
    std::uint8_t tag = 0xFF; // data byte 1 of its requests, to tell them apart in the trace

    Sequence run(int count, std::chrono::milliseconds claimBound, std::chrono::milliseconds pause)
    {
        const Wake claimed = co_await runner.claim(claimBound);
        wakes.push_back(claimed);
        if (claimed != Wake::Ready) {
            done = true;
            co_return;
        }
        for (int i = 0; i < count; ++i) {
            TReport r = MakeReport(CMD_READ_CLOCK);
            r.Data[1] = tag;
            if (runner.send(r, rtReadClock))
                ++sent;
            const Reply replied = co_await runner.reply(500ms);
            wakes.push_back(replied.wake);
            if (!replied.ok())
                break;
            const Wake paused = co_await runner.pause(pause);
            wakes.push_back(paused);
            if (paused != Wake::Ready)
                break;
        }
        done = true;
    }
};

class SequenceTest : public ::testing::Test {
protected:
    sim::VhidServer& Device(sim::FaultPlan faults = {}) { return bus_.add(PID_ZL5, "z", std::move(faults)); }
    void Attach()
    {
        session_.setEnumerator(bus_.enumerator());
        ASSERT_TRUE(session_.Poll());
    }
    DeviceChannel* link() { return session_.Z5Device(); }

    SimBus bus_;
    DeviceSession session_;
};

} // namespace

TEST_F(SequenceTest, StepsRunInOrderAndTheLinkIsGivenBack)
{
    auto& server = Device();
    Attach();
    ClockReads op;
    QSignalSpy finished(&op.runner, &SequenceRunner::finished);
    ASSERT_TRUE(op.runner.start(link(), op.run(3, 100ms, 10ms)));
    EXPECT_FALSE(op.runner.start(link(), op.run(1, 100ms, 0ms))) << "one operation at a time per runner";
    EXPECT_EQ(link()->owner(), &op.runner);
    ASSERT_TRUE(WaitUntil([&] { return op.done; }));
    // A pause that has run its course is a success, as every reply is.
    EXPECT_EQ(op.wakes, (std::vector<Wake>(7, Wake::Ready)));
    EXPECT_EQ(server.counters().requests, 3u);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(link()->owner(), nullptr);
    EXPECT_FALSE(op.runner.isRunning());
}

TEST_F(SequenceTest, SecondOperationWaitsForTheFirst)
{
    auto& server = Device({.latency = 5ms});
    Attach();
    ClockReads first, second;
    first.tag = 1;
    second.tag = 2;
    ASSERT_TRUE(first.runner.start(link(), first.run(3, 100ms, 5ms)));
    ASSERT_TRUE(second.runner.start(link(), second.run(2, 2000ms, 0ms)));
    ASSERT_TRUE(WaitUntil([&] { return first.done && second.done; }));
    EXPECT_EQ(second.wakes.front(), Wake::Ready);
    EXPECT_EQ(server.counters().requests, 5u);
    // Pauses hold the link: none of the second's requests came between the first's.
    EXPECT_EQ(first.sent, 3);
    EXPECT_EQ(second.sent, 2);
    const auto trace = server.trace();
    ASSERT_EQ(trace.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(trace[i].data[1], i < 3 ? 0x01 : 0x02) << "request " << i << " came from the other operation";
}

TEST_F(SequenceTest, ClaimGivesUpAtItsBound)
{
    auto& server = Device();
    Attach();
    test::UnansweredRequest other(link(), rtReadFlags); // a reply that never comes
    ClockReads op;
    ASSERT_TRUE(op.runner.start(link(), op.run(1, 150ms, 0ms)));
    ASSERT_TRUE(WaitUntil([&] { return op.done; }));
    EXPECT_EQ(op.wakes, (std::vector<Wake> {Wake::Timeout}));
    EXPECT_EQ(server.counters().requests, 1u) << "only the other's";
    EXPECT_TRUE(op.runner.takeOver()) << "a stuck kind with no owner may be taken over";
}

TEST_F(SequenceTest, SilenceEndsTheReplyWaitAtItsBound)
{
    Device({.drops = {{sim::DropRule::From, 0, sim::kForever}}});
    Attach();
    ClockReads op;
    ASSERT_TRUE(op.runner.start(link(), op.run(1, 100ms, 0ms)));
    ASSERT_TRUE(WaitUntil([&] { return op.done; }));
    EXPECT_EQ(op.wakes, (std::vector<Wake> {Wake::Ready, Wake::Timeout}));
}

TEST_F(SequenceTest, RemovalEndsAPauseAtOnceAndNothingMoreIsSent)
{
    auto& server = Device();
    Attach();
    QPointer<DeviceChannel> l = link();
    ClockReads op;
    ASSERT_TRUE(op.runner.start(l, op.run(5, 100ms, 10s)));
    ASSERT_TRUE(WaitUntil([&] { return op.wakes.size() == 2; })); // first reply in, pausing
    server.unplug();
    ASSERT_TRUE(WaitUntil([&] { return op.done; }, 2s)) << "the 10 s pause ended with the removal";
    EXPECT_EQ(op.wakes.back(), Wake::Removed);
    EXPECT_EQ(op.sent, 1);
}

TEST_F(SequenceTest, StopEndsTheOperationAndDestroyingARunnerSendsNothingMore)
{
    auto& server = Device();
    Attach();
    ClockReads op;
    ASSERT_TRUE(op.runner.start(link(), op.run(5, 100ms, 10s)));
    ASSERT_TRUE(WaitUntil([&] { return op.wakes.size() == 2; }));
    op.runner.stop();
    ASSERT_TRUE(WaitUntil([&] { return op.done; }, 1s));
    EXPECT_EQ(op.wakes.back(), Wake::Stopped);

    {
        ClockReads gone;
        ASSERT_TRUE(gone.runner.start(link(), gone.run(5, 100ms, 50ms)));
        ASSERT_TRUE(WaitUntil([&] { return gone.wakes.size() == 2; }));
    } // destroyed while pausing (50 ms)
    EXPECT_EQ(link()->owner(), nullptr);
    // One more read, by a runner of its own, comes right after the two: nothing was sent between.
    ClockReads marker;
    ASSERT_TRUE(marker.runner.start(link(), marker.run(1, 100ms, 0ms)));
    ASSERT_TRUE(WaitUntil([&] { return marker.done; }));
    EXPECT_EQ(server.counters().requests, 3u);
}

// A runner destroyed while its request is out gives it up: the next operation's claim
// runs at once (it would wait its whole bound for a request nobody awaits any more), and
// the answer to the request given up is not taken for the next one's.
TEST_F(SequenceTest, ARunnerDestroyedMidRequestLetsGoAtOnce)
{
    Device({.latency = 30ms});
    Attach();
    QStringList traffic;
    QObject::connect(&session_, &DeviceSession::traffic, [&](const QString& l) { traffic << l.left(4); });
    {
        struct FlagsRead {
            SequenceRunner runner;
            Sequence run()
            {
                const Wake claimed = co_await runner.claim(1s);
                (void)claimed;
                const Reply r = co_await runner.request(MakeReport(CMD_READ_FLAGS), rtReadFlags, 5s);
                (void)r;
            }
        } gone;
        ASSERT_TRUE(gone.runner.start(link(), gone.run()));
        ASSERT_EQ(link()->HidRequestType(), rtReadFlags);
    } // destroyed with its request out
    EXPECT_EQ(link()->HidRequestType(), rtNone) << "given up";
    struct ClockRead {
        SequenceRunner runner;
        Wake claimed = Wake::Stopped;
        std::optional<Reply> reply;
        Sequence run()
        {
            claimed = co_await runner.claim(1s);
            reply = co_await runner.request(MakeReport(CMD_READ_CLOCK), rtReadClock, 5s);
        }
    } next;
    ASSERT_TRUE(next.runner.start(link(), next.run()));
    EXPECT_EQ(next.claimed, Wake::Ready) << "claimed at once";
    ASSERT_TRUE(WaitUntil([&] { return next.reply.has_value(); }));
    ASSERT_TRUE(next.reply->ok());
    EXPECT_EQ(next.reply->data[0], CMD_READ_CLOCK) << "its own reply, not the answer to the flags read";
    EXPECT_EQ(traffic.mid(0, 5), (QStringList {"< 1C", "> 1C", "Igno", "< 18", "> 18"}))
        << traffic.join(",").toStdString();
}

namespace {

// Sub-sequences: a value comes back through co_await, an exception reaches the runner.
struct Composed {
    SequenceRunner runner;
    SequenceRunner other;
    std::vector<std::string> steps;
    bool done = false;

    Task<int> clockByte()
    {
        const Reply r = co_await runner.request(MakeReport(CMD_READ_CLOCK), rtReadClock, 500ms);
        if (!r.ok())
            throw std::runtime_error("no clock");
        co_return r.data[4];
    }
    Sequence twoReads()
    {
        const Wake claimed = co_await runner.claim(1s);
        (void)claimed;
        const int first = co_await clockByte();
        steps.push_back("first " + std::to_string(first));
        const int second = co_await clockByte();
        steps.push_back("second " + std::to_string(second));
        done = true;
    }
    Sequence foreignStep()
    {
        const Wake w = co_await other.pause(10ms); // another runner's step
        steps.push_back("went on " + std::to_string(int(w)));
    }
};

// An owner whose step makes a slot destroy it, as a window closing on a message would.
struct Owner : QObject {
    SequenceRunner runner;
    std::shared_ptr<int> frameAlive = std::make_shared<int>(0);
    Sequence run()
    {
        struct Marker {
            std::shared_ptr<int> alive;
            ~Marker() { *alive = -1; }
        } marker {frameAlive};
        *frameAlive = 1;
        const Wake claimed = co_await runner.claim(1s); // free: goes on at once
        (void)claimed;
        // The send echoes a line; the test deletes this owner from that slot.
        runner.send(MakeReport(CMD_READ_CLOCK), rtReadClock);
        const Reply r = co_await runner.reply(500ms);
        if (r.ok())
            runner.send(MakeReport(CMD_READ_CLOCK), rtReadClock);
    }
};

} // namespace

TEST_F(SequenceTest, SubSequencesReturnValuesAndExceptionsReachTheOwner)
{
    auto& server = Device();
    Attach();
    Composed op;
    QSignalSpy finished(&op.runner, &SequenceRunner::finished);
    ASSERT_TRUE(op.runner.start(link(), op.twoReads()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(op.done);
    const int b4 = server.withDevice([](sim::SimDevice& d) { return d.state().clock[0]; });
    EXPECT_EQ(op.steps, (std::vector<std::string> {"first " + std::to_string(b4), "second " + std::to_string(b4)}));
    EXPECT_TRUE(op.runner.error().isEmpty());

    server.setFaults({.drops = {{sim::DropRule::From, 0, sim::kForever}}});
    op.steps.clear();
    op.done = false;
    ASSERT_TRUE(op.runner.start(link(), op.twoReads()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }));
    EXPECT_FALSE(op.done);
    EXPECT_EQ(op.runner.error(), "no clock") << "the exception ends the operation as a failure";
    EXPECT_EQ(link()->owner(), nullptr);
    EXPECT_EQ(session_.kind(), rtNone);
}

TEST_F(SequenceTest, AwaitingAnotherRunnersStepIsRefused)
{
    Device();
    Attach();
    Composed op;
    QSignalSpy finished(&op.runner, &SequenceRunner::finished);
    ASSERT_TRUE(op.runner.start(link(), op.foreignStep()));
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, 1s)) << "refused, not left hanging";
    EXPECT_TRUE(op.steps.empty());
    EXPECT_FALSE(op.runner.error().isEmpty());
}

TEST_F(SequenceTest, OwnerDestroyedInsideAStepLeavesTheFrameToEndSafely)
{
    auto& server = Device();
    Attach();
    auto* owner = new Owner;
    const auto frame = owner->frameAlive;
    bool deleted = false;
    QObject::connect(link(), &DeviceChannel::trafficLine, [&](const QString& line) {
        if (!deleted && line.startsWith("< ")) {
            deleted = true;
            delete owner; // inside the step's send
        }
    });
    ASSERT_TRUE(owner->runner.start(link(), owner->run()));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(*frame, -1) << "the frame was destroyed once it had parked, not while it ran";
    // The frame's next send would come before this one.
    ClockReads marker;
    ASSERT_TRUE(marker.runner.start(link(), marker.run(1, 100ms, 0ms)));
    ASSERT_TRUE(WaitUntil([&] { return marker.done; }));
    EXPECT_EQ(server.counters().requests, 2u) << "nothing sent after its owner went away";
    EXPECT_EQ(link()->owner(), nullptr);
}
