// The device journeys a user makes, run with the programs as shipped against the simulated
// device on one transport: the virtual bus, or (MYRK5_TEST_TRANSPORT=uhid) a kernel HID
// device made through /dev/uhid, reached through hid-generic, /dev/hidraw and hidapi as a
// device on a USB port is. The same cases and the same expectations on both: a result the
// kernel's stack gives differently from the virtual bus is a failure.
// Over uhid they run as root inside the kernel bench (scripts/kernel-vm/run.sh), where the
// user myrk5user exists for the journeys of an unprivileged user.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "protocol/identity.h"
#include "sim/sim_log.h"
#include "sim/uhid_server.h"
#include "sim/vhid_server.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"
#include "tests/sim/raw_client.h"

using namespace myrk5;
using namespace std::chrono_literals;

namespace {

bool OverUhid() { return qEnvironmentVariable("MYRK5_TEST_TRANSPORT") == QLatin1String("uhid"); }

// The unprivileged user the kernel bench makes.
constexpr const char* kUser = "myrk5user";

struct Result {
    int status;
    QString out, err;
};

// The simulated devices of one test, on the transport under test, and the programs run
// against them.
class Devices {
public:
    Devices()
    {
        EXPECT_TRUE(bus_.isValid());
        if (OverUhid()) {
            EXPECT_EQ(::geteuid(), 0u) << "over uhid the journeys run as root, in the kernel bench";
            EXPECT_TRUE(QFile::exists("/dev/uhid")) << "no /dev/uhid: run through scripts/kernel-vm/run.sh";
        }
    }

    sim::SimServer& add(std::uint16_t pid, const std::string& name, sim::SimDevice device = {},
                        sim::FaultPlan faults = {}, sim::UhidOptions uhid = {})
    {
        sim::ServerOptions o;
        o.dir = bus_.path().toStdString();
        o.pid = pid;
        o.name = name;
        o.faults = std::move(faults);
        if (OverUhid())
            servers_.push_back(std::make_unique<sim::UhidServer>(std::move(device), o, uhid));
        else
            servers_.push_back(std::make_unique<sim::VhidServer>(std::move(device), o));
        servers_.back()->start();
        return *servers_.back();
    }

    // myrk5 with args, as root (the test's own user) or as the bench's unprivileged user.
    Result run(const QStringList& args, bool asUser = false) const
    {
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        if (OverUhid())
            env.remove("MYRK5_VHID_DIR");
        else
            env.insert("MYRK5_VHID_DIR", bus_.path());
        QString program = QStringLiteral(MYRK5_BIN);
        QStringList all = args;
        if (asUser) {
            const passwd* pw = ::getpwnam(kUser);
            if (!pw) {
                ADD_FAILURE() << "no user " << kUser << ": run through scripts/kernel-vm/run.sh";
                return {-1, {}, {}};
            }
            env.insert("HOME", QString::fromLocal8Bit(pw->pw_dir));
            env.insert("USER", kUser);
            all = QStringList {QStringLiteral("--reuid=%1").arg(pw->pw_uid),
                               QStringLiteral("--regid=%1").arg(pw->pw_gid), "--init-groups", "--", program} +
                args;
            program = QStringLiteral("setpriv");
        }
        p.setProcessEnvironment(env);
        p.start(program, all);
        EXPECT_TRUE(p.waitForFinished(int(test::Scaled(120s).count()))) << args.join(' ').toStdString();
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
                QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
    }

    static QString path(const sim::SimServer& s) { return QString::fromStdString(s.hostPath()); }
    static QString busName() { return OverUhid() ? QStringLiteral("hidapi") : QStringLiteral("virtual"); }

private:
    QTemporaryDir bus_;
    std::vector<std::unique_ptr<sim::SimServer>> servers_;
};

sim::SimDevice Holding(std::size_t entries, const std::string& serial = "1234567A", std::uint64_t seed = 17,
                       sim::WriteAnswer answer = sim::WriteAnswer::None)
{
    sim::SimDevice d;
    d.setLog(sim::GenerateLog(entries, seed));
    d.setSerial(serial);
    d.state().writeAnswer = answer;
    return d;
}

// What a whole download of `entries` generated entries stores.
QByteArray Whole(std::size_t entries, std::uint64_t seed = 17)
{
    return test::DownloadedBytes(sim::GenerateLog(entries, seed));
}

// A folder the bench's unprivileged user may write in.
void GiveToUser(const QString& dir)
{
    const passwd* pw = ::getpwnam(kUser);
    ASSERT_TRUE(pw) << "no user " << kUser;
    ASSERT_EQ(::chown(QFile::encodeName(dir).constData(), pw->pw_uid, pw->pw_gid), 0);
}

std::string Show(const Result& r)
{
    return "status " + std::to_string(r.status) + "\nout:\n" + r.out.toStdString() + "err:\n" + r.err.toStdString();
}

// A simulated device's reports as a host sees them below the program's HID layer: through
// its hidraw node (over uhid) or its socket.
class RawHost {
public:
    explicit RawHost(const std::string& path)
    {
        if (OverUhid())
            fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        else
            client_.connect(path);
    }
    ~RawHost()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    RawHost(const RawHost&) = delete;
    RawHost& operator=(const RawHost&) = delete;

    bool send(std::uint8_t command)
    {
        if (!OverUhid())
            return client_.send(command);
        const TReport r = MakeReport(command); // report ID 0, then the 64 data bytes
        return ::write(fd_, &r, sizeof r) == ssize_t(sizeof r);
    }
    // The next input report; nothing when none comes (the wait only keeps a broken device
    // from hanging the test).
    std::optional<T64ByteArr> read()
    {
        if (!OverUhid())
            return client_.readReport();
        pollfd p {fd_, POLLIN, 0};
        T64ByteArr d {};
        if (::poll(&p, 1, int(test::Scaled(10s).count())) != 1 || ::read(fd_, d.data(), d.size()) != ssize_t(d.size()))
            return std::nullopt;
        return d;
    }

private:
    int fd_ = -1;
    simtest::RawClient client_;
};

} // namespace

// A reply the device sends twice reaches the host twice, the copy after the reply to the
// next request: the kernel's stack passes it on as the virtual bus does.
TEST(Transport, ADuplicateAnswerReachesTheHostTwice)
{
    Devices devices;
    auto& zelta =
        devices.add(PID_ZL5, "dup", Holding(10), {.replies = {{sim::ReplyFault::Duplicate, 0, test::Scaled(500ms)}}});
    RawHost host(zelta.hostPath());
    const std::pair<std::optional<std::uint8_t>, std::uint8_t> steps[] = {
        {CMD_READ_CLOCK, CMD_READ_CLOCK}, {CMD_READ_FLAGS, CMD_READ_FLAGS}, {std::nullopt, CMD_READ_CLOCK}};
    for (const auto& [sent, answering] : steps) {
        if (sent) {
            ASSERT_TRUE(host.send(*sent));
        }
        const auto reply = host.read();
        ASSERT_TRUE(reply);
        EXPECT_EQ(int((*reply)[0]), int(answering));
    }
    EXPECT_TRUE(zelta.waitFor([](const sim::ServerCounters& n) { return n.replies == 3; }));
}

// Every model of the family is found, listed once with its serial, and identified.
TEST(Journey, FindsAndIdentifiesEachModel)
{
    Devices devices;
    std::vector<std::pair<ModelInfo, sim::SimServer*>> attached;
    int n = 0;
    for (const ModelInfo& m : ModelTable()) {
        sim::SimDevice d;
        d.setVersion(std::string(m.mainFamily ? "ZL5" : "LMX") + " v2.0" + std::to_string(n) + " R1-0A-1F 7-45.bin");
        d.setSerial("8200000" + std::to_string(n));
        attached.emplace_back(m, &devices.add(m.pid, "m" + std::to_string(n), d));
        ++n;
    }
    const Result list = devices.run({"devices"});
    ASSERT_EQ(list.status, 0) << Show(list);
    n = 0;
    for (const auto& [model, server] : attached) {
        SCOPED_TRACE(model.name);
        const QString path = Devices::path(*server);
        const QString serial = model.mainFamily ? QStringLiteral("8200000%1").arg(n) : QStringLiteral("-");
        const QString line = QStringLiteral("%1\t1209:%2\t%3\t%4\t%5\n")
                                 .arg(Devices::busName())
                                 .arg(model.pid, 4, 16, QLatin1Char('0'))
                                 .arg(QLatin1String(model.name), path, serial);
        EXPECT_EQ(list.out.count(line), 1) << Show(list);
        const Result info = devices.run({"info", "--device", path});
        ASSERT_EQ(info.status, 0) << Show(info);
        EXPECT_TRUE(
            info.out.startsWith(QStringLiteral("model: %1\nbuild: v2.0%2\n").arg(QLatin1String(model.name)).arg(n)))
            << Show(info);
        if (model.mainFamily) {
            EXPECT_TRUE(info.out.endsWith("serial: " + serial + "\n")) << Show(info);
        }
        ++n;
    }
    EXPECT_EQ(list.out.count(u'\n'), int(attached.size())) << "each device once: " << Show(list);
}

// A device of the vendor with a product ID outside the family is listed and left alone.
TEST(Journey, AProductOutsideTheFamilyIsNeverOpened)
{
    Devices devices;
    auto& foreign = devices.add(0x1234, "other");
    devices.add(PID_ZL5, "z", Holding(20));
    const Result list = devices.run({"devices"});
    EXPECT_EQ(list.status, 0) << Show(list);
    EXPECT_TRUE(list.out.contains("\t1209:1234\tunknown\t" + Devices::path(foreign) + "\t-\n")) << Show(list);
    const Result info = devices.run({"info"});
    EXPECT_EQ(info.status, 0) << Show(info);
    EXPECT_TRUE(info.out.startsWith("model: ZELTA 5\n")) << Show(info);
    EXPECT_EQ(foreign.counters().connections, 0u) << "opened";
    EXPECT_EQ(foreign.counters().requests, 0u) << "written to";
}

// Some devices' report descriptors hold two top-level collections, which hidapi lists apart.
TEST(Journey, ADeviceWithTwoCollectionsIsListedOnce)
{
    if (!OverUhid())
        GTEST_SKIP() << "the virtual bus has no report descriptor";
    Devices devices;
    auto& zelta = devices.add(PID_ZL5, "two", Holding(10, "83000001"), {}, {.secondCollection = true});
    const Result list = devices.run({"devices"});
    EXPECT_EQ(list.status, 0) << Show(list);
    EXPECT_EQ(list.out.toStdString(),
              ("hidapi\t1209:5a35\tZELTA 5\t" + Devices::path(zelta) + "\t83000001\n").toStdString());
    QTemporaryDir tmp;
    const QString file = tmp.filePath("two.log");
    const Result got = devices.run({"download", "--out", file});
    EXPECT_EQ(got.status, 0) << Show(got);
    EXPECT_EQ(test::ReadAll(file), Whole(10));
}

TEST(Journey, AFullLogArrivesByteForByte)
{
    Devices devices;
    devices.add(PID_ZL5, "full", Holding(sim::kLogCapacity));
    QTemporaryDir tmp;
    const QString file = tmp.filePath("full.log");
    const Result got = devices.run({"download", "--out", file});
    EXPECT_EQ(got.status, 0) << Show(got);
    EXPECT_TRUE(test::ReadAll(file) == Whole(sim::kLogCapacity)) << "the file differs from the device's log";
}

// Every fault the simulator injects, during a download: the outcome the virtual bus gives.
TEST(Journey, EachFaultDuringADownloadEndsAsOnTheVirtualBus)
{
    using sim::DamageRule;
    using sim::DropRule;
    using sim::ReplyFault;
    constexpr std::size_t kEntries = 100; // 13 blocks, the end marker in the last
    const QByteArray whole = Whole(kEntries);
    enum Kept { All, Marked, Blocks, None };
    struct Case {
        const char* what;
        sim::FaultPlan faults;
        int status;
        const char* told; // in what the program says, or empty
        Kept kept;
        int blocks = 0; // Blocks: the first this many of the log
    };
    const Case cases[] = {
        {"slow replies", {.latency = 30ms}, 0, "", All},
        {"every reply slower than the reply time-out", {.latency = 150ms}, 0, "", All},
        {"a lost request", {.drops = {{DropRule::Block, 3, 1}}}, 0, "", All},
        {"three log requests lost", {.drops = {{DropRule::Command, CMD_LOG_NEXT, 3}}}, 0, "", All},
        {"a damaged entry once", {.damages = {{DamageRule::BadEvent, 2, 1}}}, 0, "", All},
        {"a date damaged once", {.damages = {{DamageRule::BadDate, 5, 7}}}, 0, "", All},
        {"an entry damaged on every answer",
         {.damages = {{DamageRule::BadEvent, 4, 3, 1000}}},
         3,
         "Data Transfer FAULT",
         Marked},
        {"a garbled reply", {.replies = {{ReplyFault::Garble, 4}}}, 0, "", All},
        {"a short reply", {.replies = {{ReplyFault::Short, 5}}}, 0, "", All},
        {"a reply after its request was given up", {.replies = {{ReplyFault::Late, 6, 3000ms}}}, 0, "", All},
        {"a lost reply", {.replies = {{ReplyFault::Lost, 7}}}, 0, "", All},
        {"removed after 20 blocks", {.unplugAfter = 20}, 1, "removed", Blocks, 20},
        {"silent after 8 blocks", {.drops = {{DropRule::From, 8}}}, 3, "The device stopped answering", Blocks, 8},
        {"no log request answered",
         {.drops = {{DropRule::Command, CMD_LOG_START}, {DropRule::Command, CMD_LOG_NEXT}}},
         1,
         "Nothing was received",
         None},
        {"a reply sent twice, the copy late", {.replies = {{ReplyFault::Duplicate, 5, 40ms}}}, 0, "", All},
        {"every tenth reply sent twice",
         {.replies = {{.kind = ReplyFault::Duplicate, .index = 10, .delay = 5ms, .match = ReplyFault::Every}}},
         0,
         "",
         All},
        {"a late reply overtaken by the next", {.replies = {{ReplyFault::Overtaken, 4, 300ms}}}, 0, "", All},
        {"a repeat that serves the block before",
         {.damages = {{DamageRule::BadEvent, 3, 2}}, .repeatServesPrevious = true},
         0,
         "",
         All},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Devices devices;
        // A removal mid-download: from a full log, so that it cannot end before.
        const std::size_t entries = c.faults.unplugAfter ? sim::kLogCapacity : kEntries;
        devices.add(PID_ZL5, "f", Holding(entries), c.faults);
        QTemporaryDir tmp;
        const QString file = tmp.filePath("f.log");
        const Result got = devices.run({"download", "--out", file});
        EXPECT_EQ(got.status, c.status) << Show(got);
        if (*c.told) {
            EXPECT_TRUE(got.err.contains(QLatin1String(c.told))) << Show(got);
        }
        const QByteArray stored = test::ReadAll(file);
        switch (c.kept) {
        case All: EXPECT_TRUE(stored == whole) << "not the device's log"; break;
        case Marked:
            // Only the entry that failed every check differs, and it is stored.
            ASSERT_EQ(stored.size(), whole.size());
            for (qsizetype e = 0; e < whole.size() / 8; ++e)
                if (e != 4 * 8 + 3) {
                    EXPECT_EQ(stored.mid(e * 8, 8), whole.mid(e * 8, 8)) << "entry " << e;
                }
            break;
        case Blocks:
            EXPECT_TRUE(stored == Whole(entries).left(c.blocks * 64)) << "not the blocks received: " << stored.size();
            break;
        case None: EXPECT_FALSE(QFile::exists(file)); break;
        }
    }
}

// The clock, the flags and the alarm delay, each read back, on a device that answers every
// report, as real devices do.
TEST(Journey, SetsTheClockFlagsAndDelayEachReadBack)
{
    Devices devices;
    auto& zelta = devices.add(PID_ZL5, "c", Holding(10, "84000001", 17, sim::WriteAnswer::Echo));
    const Result clock = devices.run({"set-clock", "2031-02-03T04:05:06"});
    EXPECT_EQ(clock.status, 0) << Show(clock);
    const Result delay = devices.run({"set-delay", "250"});
    EXPECT_EQ(delay.status, 0) << Show(delay);
    const Result flags = devices.run({"set-flags", "--manual-activation", "on", "--clock-notification", "on"});
    EXPECT_EQ(flags.status, 0) << Show(flags);
    const Result config = devices.run({"config"});
    EXPECT_EQ(config.status, 0) << Show(config);
    EXPECT_TRUE(config.out.contains("alarm-delay: 250")) << Show(config);
    EXPECT_TRUE(config.out.contains("manual-activation: on\n")) << Show(config);
    EXPECT_TRUE(config.out.contains("clock-notification: on\n")) << Show(config);
    EXPECT_TRUE(config.out.contains("clock: 2031-02-03")) << Show(config);
    EXPECT_EQ(zelta.withDevice([](sim::SimDevice& d) { return d.state().alarmDelay; }), 25);
}

// A device that answers the clock's write late, and one that ignores the change: the
// read-back decides, never the write's answer.
TEST(Journey, AChangeIsDoneOnlyWhenItReadsBack)
{
    {
        Devices devices;
        sim::FaultPlan late;
        late.replies.push_back({.kind = sim::ReplyFault::Overtaken,
                                .index = CMD_SET_CLOCK,
                                .delay = 1100ms,
                                .match = sim::ReplyFault::Write});
        devices.add(PID_ZL5, "c", Holding(10, "84000001", 17, sim::WriteAnswer::Echo), late);
        const Result clock = devices.run({"set-clock", "2031-02-03T04:05:06"});
        EXPECT_EQ(clock.status, 0) << Show(clock);
        EXPECT_TRUE(clock.out.contains("clock: 2031-02-03")) << Show(clock);
    }
    {
        Devices devices;
        devices.add(PID_ZL5, "i", Holding(10, "84000001", 17, sim::WriteAnswer::Echo),
                    {.ignored = {CMD_WRITE_FLAGS, CMD_SET_CLOCK}});
        const Result flags = devices.run({"set-flags", "--manual-activation", "on"});
        EXPECT_EQ(flags.status, 3) << Show(flags);
        EXPECT_FALSE(flags.err.contains("Complete")) << Show(flags);
        const Result clock = devices.run({"set-clock", "2031-02-03T04:05:06"});
        EXPECT_EQ(clock.status, 3) << Show(clock);
    }
}

// Several devices docked at once: each file is its device's log, under its serial.
TEST(Journey, DocksThreeDevicesAtOnceEachUnderItsSerial)
{
    Devices devices;
    const std::pair<std::uint16_t, std::size_t> docked[] = {{PID_ZL5, 900}, {PID_OV5X, 333}, {PID_OV5, 2000}};
    for (int i = 0; i < 3; ++i)
        devices.add(docked[i].first, "d" + std::to_string(i),
                    Holding(docked[i].second, "8500000" + std::to_string(i), std::uint64_t(40 + i)));
    QTemporaryDir tmp;
    const QString archive = tmp.filePath("archive");
    const Result got = devices.run({"dock", "--archive", archive, "--once"});
    EXPECT_EQ(got.status, 0) << Show(got);
    EXPECT_TRUE(got.err.contains("3 of 3 devices downloaded whole")) << Show(got);
    for (int i = 0; i < 3; ++i) {
        const QString serial = QStringLiteral("8500000%1").arg(i);
        SCOPED_TRACE(serial.toStdString());
        const QStringList files = QDir(archive + "/" + serial).entryList({"*.log"}, QDir::Files);
        ASSERT_EQ(files.size(), 1) << files.join(' ').toStdString();
        EXPECT_TRUE(test::ReadAll(archive + "/" + serial + "/" + files[0]) == Whole(docked[i].second, 40 + i));
    }
}

// A user who is not root, without the udev rule: told which device, why, and which rule to install.
TEST(UserAccess, WithoutTheRuleTheUserIsToldWhichRuleToInstall)
{
    if (!OverUhid())
        GTEST_SKIP() << "the virtual bus has no device permissions of the kernel's";
    Devices devices;
    auto& zelta = devices.add(PID_ZL5, "u", Holding(50));
    QTemporaryDir tmp;
    GiveToUser(tmp.path());
    const Result got = devices.run({"download", "--out", tmp.filePath("u.log")}, true);
    EXPECT_EQ(got.status, 1) << Show(got);
    EXPECT_TRUE(got.err.contains("A ZELTA 5 is attached (" + Devices::path(zelta) +
                                 "), but it could not be opened: Permission denied."))
        << Show(got);
    EXPECT_TRUE(got.err.contains("70-myrk5.rules")) << Show(got);
    EXPECT_EQ(zelta.counters().requests, 0u);
}

// With the package's udev rule applied by a running udevd, the same user downloads.
TEST(UdevRule, TheUserDownloads)
{
    if (!OverUhid())
        GTEST_SKIP() << "the virtual bus has no udev";
    Devices devices;
    auto& zelta = devices.add(PID_ZL5, "r", Holding(700, "86000001"));
    // udevd applies the rule to the new node a moment after the kernel makes it.
    const group* plugdev = ::getgrnam("plugdev");
    ASSERT_TRUE(plugdev);
    const QByteArray node = QFile::encodeName(Devices::path(zelta));
    const auto ruled = [&] {
        struct stat st { };
        return ::stat(node.constData(), &st) == 0 && st.st_gid == plugdev->gr_gid && (st.st_mode & 0060) == 0060;
    };
    ASSERT_TRUE(test::WaitUntil(ruled, test::Scaled(10s))) << "the rule did not give the node to plugdev";
    QTemporaryDir tmp;
    GiveToUser(tmp.path());
    const QString file = tmp.filePath("r.log");
    const Result list = devices.run({"devices"}, true);
    EXPECT_TRUE(list.out.contains("\t86000001\n")) << Show(list);
    const Result got = devices.run({"download", "--out", file}, true);
    EXPECT_EQ(got.status, 0) << Show(got);
    EXPECT_TRUE(test::ReadAll(file) == Whole(700));
}
