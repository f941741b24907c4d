// The host side of the device link against the simulator on a real virtual bus.
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <future>

#include "protocol/replies.h"
#include "device/session.h"
#include "sim/sim_log.h"
#include "tests/common/rawsock.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

// The enumerator is set before anyone polls, so Poll looks for devices on the test's bus. The
// session comes back with nothing attached; attaching is left to the test's own Poll.
std::unique_ptr<DeviceSession> SessionOn(const SimBus& bus)
{
    auto s = std::make_unique<DeviceSession>();
    s->setEnumerator(bus.enumerator());
    return s;
}

namespace rawsock = test::rawsock;

// A listening endpoint that is not served: connects succeed, nothing ever answers.
rawsock::Handle ListenOn(const std::string& path) { return rawsock::Listen(path); }

} // namespace

TEST(VirtualBus, ListsOnlyDeviceSocketsInNameOrder)
{
    // The devices are added in the reverse of the expected order, so a list in order of adding
    // would fail.
    SimBus bus;
    bus.add(PID_OV5, "b");
    bus.add(PID_ZL5, "a");
    const std::string d = bus.dir();
    // The name is a valid device name, so what keeps this entry off the list is that it is a plain
    // file and not a socket.
    test::WriteAll(QString::fromStdString(d + "/1209-5a35-file.sock"), "not a socket");
    auto odd1 = ListenOn(d + "/1209-5A35-upper.sock"); // upper-case hex: not a device
    auto odd2 = ListenOn(d + "/1209-5a35-bad name.sock");
    const auto list = bus.devices();
    // The list is already taken, and the handles are closed before the ASSERT below, which would
    // leave the test at once on failure and skip the closing.
    rawsock::Close(odd1);
    rawsock::Close(odd2);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].pid, PID_OV5); // file-name order: 1209-4f36-b before 1209-5a35-a
    EXPECT_EQ(list[1].pid, PID_ZL5);
}

TEST(VirtualBus, MissingDirectoryListsNothing)
{
    EXPECT_TRUE(hid::EnumerateVirtual("/nonexistent/myrk5-bus").empty());
    // Neither variable has a value until the first successful parse fills it, so they are compared
    // after a call that returned true.
    std::uint16_t v, p;
    // After the two ids the name part may itself hold dots, underscores and dashes.
    EXPECT_TRUE(hid::ParseVirtualName("1209-4c58-x_1.y-z.sock", v, p));
    EXPECT_EQ(v, 0x1209);
    EXPECT_EQ(p, 0x4C58);
    // The last ".sock" alone is the suffix: the name here is "Z.sock". Leading zeros belong to the
    // four digits, so 00ab is 0x00AB.
    EXPECT_TRUE(hid::ParseVirtualName("00ab-ffff-Z.sock.sock", v, p));
    EXPECT_EQ(v, 0x00AB);
    EXPECT_EQ(p, 0xFFFF);
    // Each name breaks the pattern in one place: no name part, an empty one, another suffix,
    // something before the ids, an upper-case or non-hex digit, a wrong separator, a space or
    // slash in the name, or text after the suffix.
    for (const char* bad :
         {"1209-4c58.sock", "1209-4c58-.sock", "1209-4c58-a.socket", "x1209-4c58-a.sock", "1209-4C58-a.sock",
          "12g9-4c58-a.sock", "1209_4c58-a.sock", "1209-4c58-a b.sock", "1209-4c58-a/b.sock", "1209-4c58-a.sock.tmp"})
        EXPECT_FALSE(hid::ParseVirtualName(bad, v, p)) << bad;
}

TEST(VirtualBus, DeviceStoppingInsideAReportDoesNotBlockTheReader)
{
    SimBus bus;
    const std::string path = bus.dir() + "/1209-5a35-half.sock";
    auto listener = ListenOn(path);
    // The open succeeds before Accept is called, because a listening socket queues the connection.
    // That lets one thread play both host and device.
    auto device = hid::OpenVirtual({hid::Bus::Virtual, 0x1209, PID_ZL5, path});
    ASSERT_TRUE(device);
    auto peer = rawsock::Accept(listener);
    ASSERT_NE(peer, rawsock::kNone);
    // Each byte holds its own index, so a byte lost, repeated or moved where the two parts join
    // would show in the comparison.
    std::array<std::uint8_t, kReportWireSize> report {};
    for (std::size_t i = 0; i < report.size(); ++i)
        report[i] = std::uint8_t(i);
    // 30 bytes are less than a report, so the reader finds data waiting and still has nothing
    // complete to hand out.
    ASSERT_TRUE(rawsock::SendAll(peer, report.data(), 30));
    T64ByteArr out {};
    // The first part times out (it used to wait for the rest for ever) ...
    EXPECT_EQ(device->read(out, 20), hid::ReadResult::Timeout);
    // The second timeout shows that a read with no new data neither drops the kept 30 bytes nor
    // passes them off as a report.
    EXPECT_EQ(device->read(out, 20), hid::ReadResult::Timeout);
    // ... and is kept: the rest completes the report.
    ASSERT_TRUE(rawsock::SendAll(peer, report.data() + 30, report.size() - 30));
    ASSERT_EQ(device->read(out, 1000), hid::ReadResult::Report);
    // The first byte on the wire is not part of what read hands out: out[0] is report[1], which is
    // 1, out[1] is 2, and so on.
    EXPECT_TRUE(std::equal(out.begin(), out.end(), report.begin() + 1));
    rawsock::Close(peer);
    // A closed peer ends the read with Gone although it had a full second left, so a caller can
    // tell removal from a device that is merely quiet.
    EXPECT_EQ(device->read(out, 1000), hid::ReadResult::Gone);
    rawsock::Close(listener);
}

TEST(HidapiList, EachDeviceOnce)
{
    // The ids are the same in all entries, so the choice between them can rest on nothing but the
    // path and the usage page.
    const auto e = [](const char* path, std::uint16_t usagePage) {
        return hid::HidapiEntry {{hid::Bus::Hidapi, 0x1209, PID_ZL5, path}, usagePage};
    };
    struct Case {
        const char* what;
        std::vector<hid::HidapiEntry> listed;
        std::vector<std::string> want;
    };
    // In the second case the first two paths differ in letter case, in the collection number and
    // in the end of the instance part (0000 and 0001), yet count as one device. The third, with
    // 7&2b in place of 7&1a, is another, so three entries give two. In the first case equal paths
    // are enough to join entries.
    const Case cases[] = {
        {"Linux: one hidraw node per device, listed once per collection",
         {e("/dev/hidraw0", 0x0001), e("/dev/hidraw0", 0xFF00), e("/dev/hidraw1", 0xFF00)},
         {"/dev/hidraw0", "/dev/hidraw1"}},
        {"Windows: a path per collection; the vendor-defined one carries the reports",
         {e(R"(\\?\HID#VID_1209&PID_5A35&Col01#7&1a&0&0000#{4d1e55b2})", 0x0001),
          e(R"(\\?\hid#vid_1209&pid_5a35&col02#7&1a&0&0001#{4d1e55b2})", 0xFF00),
          e(R"(\\?\hid#vid_1209&pid_5a35#7&2b&0&0000#{4d1e55b2})", 0xFF00)},
         {R"(\\?\hid#vid_1209&pid_5a35&col02#7&1a&0&0001#{4d1e55b2})",
          R"(\\?\hid#vid_1209&pid_5a35#7&2b&0&0000#{4d1e55b2})"}},
        {"no vendor-defined collection: the first",
         {e("/dev/hidraw3", 0x0001), e("/dev/hidraw3", 0x000C)},
         {"/dev/hidraw3"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& d : hid::OneEntryPerDevice(c.listed))
            got.push_back(d.path);
        // The vectors are compared in order, so the devices must also come out in the order in
        // which they were listed.
        EXPECT_EQ(got, c.want) << c.what;
    }
}

TEST(VirtualBus, StopWakesAWaitingReadAtOnce)
{
    SimBus bus;
    const std::string path = bus.dir() + "/1209-5a35-quiet.sock";
    auto listener = ListenOn(path);
    auto device = hid::OpenVirtual({hid::Bus::Virtual, 0x1209, PID_ZL5, path});
    ASSERT_TRUE(device);
    // The read has no time limit, so it needs a thread of its own. The future from std::async
    // waits for that thread when destroyed, and being declared after device it goes first, so the
    // captured device outlives the read.
    auto reading = std::async(std::launch::async, [&] {
        T64ByteArr out {};
        return device->read(out, hid::Device::kForever);
    });
    // Still waiting after 50 ms, the read has not ended by itself, so its end further down can be
    // put down to stop().
    EXPECT_EQ(reading.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout) << "nothing was sent";
    device->stop();
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(reading.get(), hid::ReadResult::Stopped);
    T64ByteArr out {};
    // Stopping is a lasting state, not a single wake-up: a read begun afterwards returns Stopped
    // instead of waiting out its 1000 ms.
    EXPECT_EQ(device->read(out, 1000), hid::ReadResult::Stopped) << "and every read after it";
    rawsock::Close(listener);
}

TEST(VirtualBus, AWriteGoesOutWhileAReadWaits)
{
    SimBus bus;
    auto& server = bus.add(PID_ZL5);
    auto device = hid::Open(bus.devices().at(0));
    ASSERT_TRUE(device);
    // The reply that ends this read is caused by the write below. If write() waited for a running
    // read to finish, neither could go on, and the five-second wait would run out.
    auto reading = std::async(std::launch::async, [&] {
        T64ByteArr out {};
        const auto r = device->read(out, hid::Device::kForever);
        return std::make_pair(r, out[0]);
    });
    ASSERT_TRUE(device->write(MakeReport(CMD_READ_CLOCK)));
    ASSERT_EQ(reading.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    const auto [result, code] = reading.get();
    EXPECT_EQ(result, hid::ReadResult::Report);
    EXPECT_EQ(code, CMD_READ_CLOCK);
    // The simulator saw exactly one request, so the waiting read itself sent nothing.
    EXPECT_EQ(server.counters().requests, 1u);
}

TEST(DeviceChannelTest, ReportsArriveInOrderAndRemovalAfterTheLast)
{
    SimBus bus;
    const std::string path = bus.dir() + "/1209-5a35-burst.sock";
    auto listener = ListenOn(path);
    auto device = hid::OpenVirtual({hid::Bus::Virtual, 0x1209, PID_ZL5, path});
    ASSERT_TRUE(device);
    auto peer = rawsock::Accept(listener);
    ASSERT_NE(peer, rawsock::kNone);
    // The channel takes over the device here, so from now on the test sees reports through its
    // signals and no longer through read().
    DeviceChannel link(std::move(device));
    // One list takes both signals, so it records their order relative to each other; two separate
    // spies would count them but could not show that the removal came last.
    QStringList seen; // the traffic list's lines, then the removal
    QObject::connect(&link, &DeviceChannel::trafficLine, [&](const QString& l) { seen << l; });
    QObject::connect(&link, &DeviceChannel::removed, [&] { seen << "removed"; });
    // Sent in one go and the device gone at once: all of it is read before the UI thread looks.
    std::vector<std::uint8_t> burst;
    for (std::uint8_t i = 1; i <= 20; ++i) {
        // The leading wire byte stays 0 and the number goes into report[1], the first byte the
        // traffic line shows. Up to 20, which is 0x14, the numbers are control characters, as zero
        // is, so the text column is all dots.
        std::array<std::uint8_t, kReportWireSize> report {};
        report[1] = i;
        burst.insert(burst.end(), report.begin(), report.end());
    }
    ASSERT_TRUE(rawsock::SendAll(peer, burst.data(), burst.size()));
    rawsock::Close(peer);
    ASSERT_TRUE(WaitUntil([&] { return link.isRemoved(); }));
    // Nobody has claimed the channel or sent anything, so each report gives two lines, itself and
    // the note that it is ignored. 20 reports make 40 lines, and the removal is the 41st.
    QStringList expected;
    for (int i = 1; i <= 20; ++i)
        expected << QString::asprintf("> %02X 00 00 00 00 00 00 00 | ........", i) << "Ignored: no request awaits it";
    expected << "removed";
    EXPECT_EQ(seen, expected);
    // Reports that nothing asked for are counted as well as shown, so the count must match the 20
    // sent.
    EXPECT_EQ(link.surplus(), 20u);
    rawsock::Close(listener);
}

TEST(DeviceSessionTest, AttachReadsVersionAndSerial)
{
    SimBus bus;
    sim::SimDevice dev;
    dev.setSerial("12345678");
    auto& server = bus.add(PID_ZL5, "z", {}, dev);
    auto s = SessionOn(bus);
    QSignalSpy identity(s.get(), &DeviceSession::identityRead);
    QStringList traffic;
    QObject::connect(s.get(), &DeviceSession::traffic, [&](const QString& l) { traffic << l; });

    const auto m = s->Poll();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pid, PID_ZL5);
    // Poll attaches the device without reading its identity; this call starts that. It asks for
    // the version and then for the serial, and identityRead comes once, when both are in.
    s->GetAndDisplayVersion();
    ASSERT_TRUE(WaitUntil([&] { return identity.count() == 1; }));
    const auto id = identity.at(0).at(0).value<DeviceIdentity>();
    EXPECT_TRUE(id.complete());
    EXPECT_EQ(id.buildNumber, "v1.23");
    EXPECT_EQ(id.radioVersion, "R1-10-31 7-45");
    EXPECT_EQ(id.serial, "12345678");
    EXPECT_EQ(s->LastSerialRead(), "12345678");
    EXPECT_EQ(s->kind(), rtNone);
    // Sent version request, eight received lines (first and all six of the tail), serial request + 8 lines.
    ASSERT_GE(traffic.size(), 3);
    // Lines starting with "<" are reports sent and those with ">" reports received. The first line
    // must therefore be the version request, with no other traffic before it.
    EXPECT_EQ(traffic.first(), "< 80 00 00 00 FF FF FF FF | ........");
    EXPECT_TRUE(traffic.contains("< 0E FF FF FF FF FF FF FF | ........"));
    EXPECT_EQ(server.counters().requests, 2u);
}

TEST(DeviceSessionTest, SerialLetterAboveAsciiIsOneCharacter)
{
    // The letter is stored as one byte, its character code: 0xE9 is "é", as the
    // wizard's field has it, so the comparison with the field can match.
    SimBus bus;
    // The serial has seven digits and the letter. It is read back as eight digits and the letter,
    // so 1234567 gains a leading zero.
    sim::SimDevice dev;
    ASSERT_TRUE(dev.setSerial("1234567\xE9"));
    bus.add(PID_ZL5, "z", {}, dev);
    auto s = SessionOn(bus);
    QSignalSpy identity(s.get(), &DeviceSession::identityRead);
    ASSERT_TRUE(s->Poll());
    s->GetAndDisplayVersion();
    ASSERT_TRUE(WaitUntil([&] { return identity.count() == 1; }));
    // In the source "é" takes two UTF-8 bytes; fromUtf8 turns them into the single character 0xE9
    // that the stored byte must become.
    EXPECT_EQ(s->LastSerialRead(), QString::fromUtf8("01234567é"));
}

TEST(DeviceSessionTest, TestMemoryModeReadsTheTestSerial)
{
    SimBus bus;
    auto& server = bus.add(PID_OV5X);
    auto s = SessionOn(bus);
    // The mode changes which command ReadSerial sends, which is why the simulator's trace is
    // checked further down: the serial text alone would not tell which memory it was read from.
    s->setTestMemoryMode(true);
    QSignalSpy identity(s.get(), &DeviceSession::identityRead);
    ASSERT_TRUE(s->Poll());
    s->ReadSerial();
    ASSERT_TRUE(WaitUntil([&] { return identity.count() == 1; }));
    EXPECT_EQ(server.trace().back().command(), CMD_READ_TEST_SERIAL);
    EXPECT_EQ(server.counters().requests, 1u) << "the serial alone, no version";
    EXPECT_EQ(s->LastSerialRead(), "00000000"); // never written: all 0xFF
}

TEST(DeviceSessionTest, TableOrderWinsAndRemovalResumesPolling)
{
    SimBus bus;
    // By file name this device comes first (1209-4f36-a before 1209-5a35-b), and it is also added
    // first. That Poll still picks the other shows that the model table decides, not the order on
    // the bus.
    auto& ov5 = bus.add(PID_OV5, "a");
    auto& zl5 = bus.add(PID_ZL5, "b");
    (void)ov5;
    auto s = SessionOn(bus);
    QSignalSpy removed(s.get(), &DeviceSession::deviceRemoved);
    auto m = s->Poll();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pid, PID_ZL5);
    EXPECT_FALSE(s->Poll()) << "no second device while one is attached";

    s->GetAndDisplayVersion(); // the reader runs, so removal is seen at once
    zl5.unplug();
    ASSERT_TRUE(WaitUntil([&] { return removed.count() == 1; }));
    EXPECT_EQ(removed.at(0).at(0).value<std::uint16_t>(), PID_ZL5);
    EXPECT_EQ(s->Z5Device(), nullptr);
    // With the first device gone, the same Poll that returned nothing while it was attached takes
    // the one still on the bus.
    m = s->Poll();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->pid, PID_OV5);
}

TEST(DeviceSessionTest, NothingIsWrittenToARemovedDevice)
{
    SimBus bus;
    auto& server = bus.add(PID_ZL5);
    auto s = SessionOn(bus);
    ASSERT_TRUE(s->Poll());
    // The session may delete the channel while the test waits for the removal. The QPointer then
    // turns null instead of dangling, and the wait accepts either outcome.
    QPointer<DeviceChannel> link = s->Z5Device();
    server.unplug();
    ASSERT_TRUE(WaitUntil([&] {
        const DeviceChannel* l = link;
        return !l || l->isRemoved();
    }));
    if (link) {
        QSignalSpy sent(link.data(), &DeviceChannel::trafficLine);
        int holder = 0;
        // Being refused the claim and being granted it but failing to send are both acceptable.
        // What matters is that no line for a sent report appears.
        auto claim = link->claim(&holder);
        EXPECT_FALSE(claim && claim->SendReport(MakeReport(CMD_READ_CLOCK), rtReadClock));
        EXPECT_EQ(sent.count(), 0);
    }
    // The session lets go of the channel on its own, without another Poll.
    EXPECT_TRUE(WaitUntil([&] { return s->Z5Device() == nullptr; }));
}

TEST(DeviceSessionTest, UnansweredSocketIsNoDevice)
{
    SimBus bus;
    auto fd = ListenOn(bus.dir() + "/1209-5a35-mute.sock");
    auto s = SessionOn(bus);
    ASSERT_TRUE(s->Poll()); // it connects; it just never answers
    QSignalSpy identity(s.get(), &DeviceSession::identityRead);
    s->GetAndDisplayVersion();
    // The answer comes when the request's own time runs out, so the wait has to be longer than
    // that limit.
    ASSERT_TRUE(WaitUntil([&] { return identity.count() > 0; }, std::chrono::seconds(6)));
    const auto id = identity.at(0).at(0).value<DeviceIdentity>();
    // A failed read still emits identityRead, with no build number and a text saying why, so
    // whoever waits for the signal is not left hanging.
    EXPECT_FALSE(id.buildNumber);
    EXPECT_EQ(id.failure, "The device did not answer the version request.");
    EXPECT_EQ(s->kind(), rtNone) << "the request given up is no longer pending";
    rawsock::Close(fd);
}

TEST(DeviceSessionTest, RepliesArriveInOrder)
{
    SimBus bus;
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(64, 7));
    bus.add(PID_ZL5, "z", {}, dev);
    auto s = SessionOn(bus);
    ASSERT_TRUE(s->Poll());
    std::vector<T64ByteArr> got;
    QStringList received; // the traffic list's lines of reports received
    QObject::connect(s.get(), &DeviceSession::traffic, [&](const QString& l) {
        if (l.startsWith("> "))
            received << l;
    });
    auto* link = s->Z5Device();
    // The first is the pending request's reply, taken; the rest answer writes and are shown.
    int holder = 0;
    // The claim stands for the right to use the channel. It must be held before SendReport, and
    // the reply to the request is later collected through the same claim.
    auto claim = link->claim(&holder);
    ASSERT_TRUE(claim);
    // stateChanged carries no data, so the handler asks the claim whether a reply is there. take()
    // hands it over and comes back empty otherwise, which keeps one reply from being stored twice.
    QObject::connect(link, &DeviceChannel::stateChanged, [&] {
        if (auto a = claim->take())
            got.push_back(a->data);
    });
    // The start command brings log block 0 as the reply to the request. Each of the eight
    // CMD_LOG_NEXT writes then brings the following block, so blocks 1 to 8 are expected as
    // traffic lines. They are sent without waiting for answers, so several can be under way
    // together.
    TReport r = MakeReport(CMD_LOG_START);
    claim->SendReport(r, rtReadLog, DataHandler::DeviceReadJunkLog, false);
    r.Data[0] = CMD_LOG_NEXT;
    for (int i = 0; i < 8; ++i)
        claim->write(r, false);
    QStringList expected;
    for (std::size_t b = 1; b <= 8; ++b)
        for (const std::string& l : EchoReply(sim::SimDevice::LogBlock(dev.state().log, b), rtNone).lines)
            expected << QString::fromStdString(l);
    // The wait is for at least the expected number of lines; the exact comparison below then also
    // catches lines in the wrong order or too many.
    ASSERT_TRUE(WaitUntil([&] { return received.size() >= expected.size(); }));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], sim::SimDevice::LogBlock(dev.state().log, 0));
    EXPECT_EQ(received, expected);
    // An answer to a write counts as awaited even though no request takes it, unlike a report that
    // follows nothing at all.
    EXPECT_EQ(link->surplus(), 0u) << "each answered its write";
}

TEST(DeviceSessionTest, SerialReadWaitsForTheLinkToBeFree)
{
    SimBus bus;
    auto& server = bus.add(PID_ZL5);
    auto s = SessionOn(bus);
    ASSERT_TRUE(s->Poll());
    QSignalSpy identity(s.get(), &DeviceSession::identityRead);
    DeviceChannel* link = s->Z5Device();
    ASSERT_TRUE(link);
    // This holds the link with a request that gets no reply, so ReadSerial finds it busy for as
    // long as the test wants.
    test::UnansweredRequest other(link); // someone else's request is pending
    s->ReadSerial();
    // Here the wait is meant to fail: for 200 ms nothing may be reported, neither a serial nor a
    // failure.
    EXPECT_FALSE(WaitUntil([&] { return identity.count() > 0; }, std::chrono::milliseconds(200)));
    EXPECT_EQ(server.counters().requests, 1u) << "only the other's";
    // Freeing the link is enough. The read asked for earlier starts by itself, with no second call
    // to ReadSerial.
    other.giveUp();
    ASSERT_TRUE(WaitUntil([&] { return identity.count() == 1; }));
    EXPECT_TRUE(identity.at(0).at(0).value<DeviceIdentity>().complete());
}

TEST(DeviceSessionTest, SerialReadGivesUpWhenTheLinkStaysBusy)
{
    SimBus bus;
    auto& server = bus.add(PID_ZL5);
    auto s = SessionOn(bus);
    ASSERT_TRUE(s->Poll());
    DeviceChannel* link = s->Z5Device();
    ASSERT_TRUE(link);
    QSignalSpy identity(s.get(), &DeviceSession::identityRead);
    test::UnansweredRequest other(link);
    s->ReadSerial();
    // The link stays taken the whole time, so the signal can come only from the read giving up;
    // the six seconds leave room for its own limit to pass.
    ASSERT_TRUE(WaitUntil([&] { return identity.count() == 1; }, std::chrono::seconds(6)));
    EXPECT_EQ(identity.at(0).at(0).value<DeviceIdentity>().failure, "The device is busy with another operation.");
    other.giveUp();
    // A read asked for now is the first serial read the device gets: the given-up one was never sent late.
    s->ReadSerial();
    ASSERT_TRUE(WaitUntil([&] { return identity.count() == 2; }));
    EXPECT_EQ(server.counters().requests, 2u)
        << "the other's request and one read: the first read was dropped, not sent late";
    // Neither the read that was dropped nor the one that succeeded leaves a request pending.
    EXPECT_EQ(s->kind(), rtNone);
}

TEST(VirtualBus, ReopeningAtOnceIsServed)
{
    SimBus bus;
    bus.add(PID_ZL5);
    const auto info = bus.devices().at(0);
    // The device is closed at the end of each pass and opened again straight away, so the
    // simulator may still be busy with the old connection. That depends on timing, hence the many
    // passes.
    for (int i = 0; i < 200; ++i) {
        auto dev = hid::Open(info);
        ASSERT_TRUE(dev) << "open " << i;
        ASSERT_TRUE(dev->write(MakeReport(CMD_READ_CLOCK)));
        T64ByteArr reply {};
        ASSERT_EQ(dev->read(reply, 2000), hid::ReadResult::Report) << "open " << i;
        EXPECT_EQ(reply[0], CMD_READ_CLOCK);
    }
}

namespace {

// A write followed by a request, as the configuration commands and the serial
// writing do it: the request's reply must be its own, never the write's answer.
struct WriteThenRequest {
    // The coroutine works on this object's members through its this pointer, so the object has to
    // stay alive until done is set.
    SequenceRunner runner;
    std::optional<Reply> reply;
    bool done = false;

    // The parameters are taken by value because the coroutine outlives the expression that starts
    // it. References to the caller's temporaries would dangle once it resumes after a co_await.
    Sequence run(TReport write, std::chrono::milliseconds gap, TReport request, THidRequestType kind)
    {
        const Wake claimed = co_await runner.claim(std::chrono::seconds(1));
        // EXPECT and not ASSERT: a failing ASSERT leaves through a plain return statement, which a
        // coroutine may not contain.
        EXPECT_EQ(claimed, Wake::Ready);
        runner.send(write, std::nullopt); // the kind is left as it is: nothing pending
        // With a gap of 0 there is no pause at all, so the request follows the write directly.
        if (gap.count() > 0) {
            const Wake paused = co_await runner.pause(gap);
            EXPECT_EQ(paused, Wake::Ready);
        }
        // The reply is stored before done is set, since the test reads it as soon as it sees done.
        reply = co_await runner.request(request, kind, std::chrono::seconds(2));
        done = true;
    }
};

// The value goes out high byte first: 250 is 0x00FA, so Data[2] is 00 and Data[3] is FA. Data[1]
// keeps what MakeReport put there, seen as FF in the echoed line "11 FF 00 FA".
TReport SetDelay(std::uint16_t value)
{
    TReport r = MakeReport(CMD_SET_ALARM_DELAY);
    r.Data[2] = std::uint8_t(value >> 8);
    r.Data[3] = std::uint8_t(value);
    return r;
}

} // namespace

TEST(DeviceChannelTest, AnAnswerToAWriteIsEchoedAndNeverTakenForTheNextRequest)
{
    using namespace std::chrono_literals;
    struct Case {
        sim::WriteAnswer answer;
        std::chrono::milliseconds latency, gap;
        std::chrono::milliseconds writeAnswerLate = 0ms; // past the quiet time the request waits
        bool readLost = false; // the request's own reply never comes
    };
    // Answered at once or late, the request sent right after the write or a while
    // later (when, with no reader running, the answer would wait in a buffer); the
    // write's answer later than the request, whose own reply is then lost.
    for (const Case& c : {Case {sim::WriteAnswer::Echo, 0ms, 0ms}, Case {sim::WriteAnswer::Echo, 0ms, 300ms},
                          Case {sim::WriteAnswer::Status, 0ms, 0ms}, Case {sim::WriteAnswer::Echo, 40ms, 0ms},
                          Case {sim::WriteAnswer::None, 0ms, 0ms}, Case {sim::WriteAnswer::Echo, 0ms, 0ms, 150ms},
                          Case {sim::WriteAnswer::Echo, 0ms, 0ms, 150ms, true},
                          Case {sim::WriteAnswer::Status, 0ms, 0ms, 150ms, true}}) {
        // All cases run through the same checks, so a failure message has to say which case it
        // belongs to.
        SCOPED_TRACE(testing::Message() << "answer " << int(c.answer) << ", latency " << c.latency.count()
                                        << " ms, gap " << c.gap.count() << " ms, write answered "
                                        << c.writeAnswerLate.count() << " ms late"
                                        << (c.readLost ? ", read lost" : ""));
        // Bus, simulator and session are new for each case, so the counters and the traffic list
        // start empty and no late answer can spill over from the case before.
        SimBus bus;
        sim::SimDevice dev;
        dev.state().writeAnswer = c.answer;
        sim::FaultPlan plan {.latency = c.latency};
        // Faults are tied to replies by number, counting from 0: reply 0 is the write's answer and
        // reply 1 the request's own. Losing number 1 therefore needs a case in which the write is
        // answered, as both such cases are.
        if (c.writeAnswerLate.count() > 0)
            plan.replies.push_back({sim::ReplyFault::Late, 0, c.writeAnswerLate});
        if (c.readLost)
            plan.replies.push_back({sim::ReplyFault::Lost, 1});
        auto& server = bus.add(PID_ZL5, "z", plan, dev);
        auto s = SessionOn(bus);
        ASSERT_TRUE(s->Poll());
        DeviceChannel* link = s->Z5Device();
        QStringList traffic;
        QObject::connect(s.get(), &DeviceSession::traffic, [&](const QString& l) { traffic << l; });

        WriteThenRequest op;
        ASSERT_TRUE(
            op.runner.start(link, op.run(SetDelay(250), c.gap, MakeReport(CMD_READ_ALARM_DELAY), rtReadAlarmDelay)));
        ASSERT_TRUE(WaitUntil([&] { return op.done; }));
        ASSERT_TRUE(op.reply);
        const bool answered = c.answer != sim::WriteAnswer::None;
        // With its own reply lost, the request must run into its time limit. Any other result
        // would mean that it had taken the write's late answer.
        if (c.readLost) {
            // The write's answer came while the request was out, but it is no reply to it.
            EXPECT_EQ(op.reply->wake, Wake::Timeout);
        } else {
            ASSERT_TRUE(op.reply->ok());
            EXPECT_EQ(AlarmDelayHex(op.reply->data), "0019") << "the device's value, not the write's 00FA";
        }
        // The write's answer (its code first, as the echo or a status) is shown once.
        EXPECT_EQ(traffic.filter(QRegularExpression("^> 11 ")).size(), answered ? 1 : 0)
            << qPrintable(traffic.join(u'\n'));
        // The full line can be foretold for an echo alone, as it repeats what SetDelay(250) sent.
        // For a status the check above, on the code 11, has to do.
        if (c.answer == sim::WriteAnswer::Echo) {
            EXPECT_TRUE(traffic.contains("> 11 FF 00 FA FF FF FF FF | ........")) << "the answer is echoed";
        }
        // An answered write and the read make 2 replies, an unanswered write leaves 1, and a lost
        // read takes one off: with an echo and a lost read, 2 - 1 = 1.
        EXPECT_EQ(server.counters().replies, (answered ? 2u : 1u) - (c.readLost ? 1u : 0u));
        EXPECT_EQ(s->kind(), rtNone);
    }
}
