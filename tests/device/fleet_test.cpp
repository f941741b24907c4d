// Every attached device on a session of its own, and a shared session that keeps its device.
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "device/fleet.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

TEST(DeviceFleetTest, EachDeviceOnASessionOfItsOwnAndNoneOpenedTwice)
{
    SimBus bus;
    auto& first = bus.add(PID_ZL5, "a");
    auto& second = bus.add(PID_OV5X, "b");
    auto& third = bus.add(PID_OV5, "c");
    DeviceSession shared; // the main window's
    shared.setEnumerator(bus.enumerator());
    DeviceFleet fleet;
    fleet.setEnumerator(bus.enumerator());
    fleet.share(&shared);
    QSignalSpy attached(&fleet, &DeviceFleet::attached);
    QSignalSpy removed(&fleet, &DeviceFleet::removed);
    fleet.poll();
    ASSERT_EQ(attached.count(), 3);
    // The shared session took the first device of the model table, as it does alone.
    ASSERT_NE(shared.Z5Device(), nullptr);
    EXPECT_EQ(shared.Z5Device()->info().path, first.socketPath());
    const QList<DeviceSession*> sessions = fleet.sessions();
    ASSERT_EQ(sessions.size(), 3);
    EXPECT_TRUE(sessions.contains(&shared));
    for (DeviceSession* s : sessions)
        EXPECT_NE(s->Z5Device(), nullptr);
    // Later polls open no device a second time; nor does the shared session, once its own went.
    fleet.poll();
    first.unplug();
    ASSERT_TRUE(WaitUntil([&] { return removed.count() == 1; }, test::Scaled(5s)));
    EXPECT_EQ(removed.at(0).at(0).value<DeviceSession*>(), &shared);
    EXPECT_FALSE(shared.Poll()) << "the shared session took a device the fleet holds";
    for (const auto* server : {&first, &second, &third})
        EXPECT_EQ(server->counters().busyRejected, 0u);
    EXPECT_EQ(attached.count(), 3);

    // Unplugged, then back: removed, and attached again on a new session.
    second.unplug();
    ASSERT_TRUE(WaitUntil([&] { return removed.count() == 2; }, test::Scaled(5s)));
    EXPECT_EQ(fleet.sessions().size(), 1);
    // The shared session, without a device now, has the first pick of it.
    second.start();
    fleet.poll();
    EXPECT_EQ(attached.count(), 4);
    EXPECT_EQ(fleet.sessions().size(), 2);
    ASSERT_NE(shared.Z5Device(), nullptr);
    EXPECT_EQ(shared.Z5Device()->info().path, second.socketPath());
    // Stopped, the fleet closes its own devices; the shared session keeps its own, and is
    // served again from the next poll on.
    fleet.stop();
    EXPECT_TRUE(fleet.sessions().isEmpty());
    EXPECT_NE(shared.Z5Device(), nullptr);
    fleet.poll();
    EXPECT_EQ(attached.count(), 6); // the shared session's device and the third one
    EXPECT_EQ(attached.at(4).at(0).value<DeviceSession*>(), &shared);
}
