// Every device operation under every fault the simulator can inject, as one table:
// removal before, during and after the operation, no reply, a damaged or short reply,
// and a reply that comes after the request was given up. For each cell: the operation
// ends within its bound with a clear message, sends nothing once the removal is known,
// keeps every log block received, ignores the late reply, and the same operation
// works again on a newly attached device.
//
// The cells run side by side, each on its own bus, so the table takes about as long
// as its slowest cell; in batches when the process's descriptor limit cannot hold them
// all at once.
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "acquisition/logdownload.h"
#include "config/configcommands.h"
#include "factory/serialdb.h"
#include "factory/serialinit.h"
#include "sim/sim_log.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr auto kConfigPause = 100ms;
constexpr auto kConfigReplyWait = 500ms;
const QString kSerial = QStringLiteral("34567890B");
constexpr const char* kDownloadName = "log download";

// What one run of an operation ended with.
struct CellOutcome {
    bool ok = false;
    QString message; // what the user is told when it is not ok
};

struct Cell;
using Done = std::function<void(CellOutcome)>;

struct Operation {
    const char* name;
    milliseconds bound; // the longest it may take under any fault
    milliseconds lateDelay; // a reply held back this long comes after the op gave it up
    enum Attaching { Attached, AttachesItself, Program };
    Attaching attaching = Attached; // Program: runs the myrk5 program, not in this process
    // Starts the operation on the cell's attached session; calls done once.
    std::function<void(Cell&, Done)> start;
};

enum class FaultKind {
    None,
    RemovedBefore,
    RemovedAfter,
    NoReply,
    LostReply,
    Damaged,
    Short,
    Late,
    Duplicate, // the reply sent twice, the copy late, among later replies
    Overtaken, // the reply late, later replies going before it
    WritesLate, // every write answered late (on a device that answers writes)
    RepeatPrevious, // a REPEAT serves the block before; the reply hit is damaged
    Ignored, // the command that makes the change answered, but not carried out
};

struct Fault {
    FaultKind kind = FaultKind::None;
    std::uint32_t request = 0; // RemovedAfter: requests served first; the others: the request hit
    milliseconds latency {0}; // every reply this late
    bool damageForGood = false; // an entry of blocks 1 and 2 fails its check on every reply
    std::string label() const
    {
        const std::string n = std::to_string(request);
        std::string l;
        switch (kind) {
        case FaultKind::None: l = "none"; break;
        case FaultKind::RemovedBefore: l = "removed before"; break;
        case FaultKind::RemovedAfter: l = "removed after #" + n; break;
        case FaultKind::NoReply: l = "no reply #" + n; break;
        case FaultKind::LostReply: l = "lost reply #" + n; break;
        case FaultKind::Damaged: l = "damaged reply #" + n; break;
        case FaultKind::Short: l = "short reply #" + n; break;
        case FaultKind::Late: l = "late reply #" + n; break;
        case FaultKind::Duplicate: l = "duplicated reply #" + n; break;
        case FaultKind::Overtaken: l = "overtaken reply #" + n; break;
        case FaultKind::WritesLate: l = "writes answered late"; break;
        case FaultKind::RepeatPrevious: l = "repeat serves the block before, damaged reply #" + n; break;
        case FaultKind::Ignored: l = "change ignored"; break;
        }
        if (damageForGood)
            l = (kind == FaultKind::None ? "" : l + ", ") + "blocks 1-2 damaged for good";
        if (latency.count() > 0)
            l = std::to_string(latency.count()) + " ms replies, " + l;
        return l;
    }
};

// Every cell runs on a device that answers only the reads and on one that answers every report.
const char* AnswerName(sim::WriteAnswer a) { return a == sim::WriteAnswer::None ? "reads only" : "every report"; }

sim::SimDevice Device(sim::WriteAnswer answer)
{
    sim::SimDevice d;
    d.state().writeAnswer = answer;
    d.setLog(sim::GenerateLog(30, 4)); // four blocks, the end marker in the last
    d.setSerial("12345678A");
    return d;
}

// What a clean download stores: the entries, the end marker, zeros to the block's end.
// With damage for good, the failing entries are stored marked.
QByteArray ExpectedLog(bool damageForGood = false)
{
    const auto log = sim::GenerateLog(30, 4);
    QByteArray b = test::LogBytes(log);
    b.append(test::LogBytes({sim::kEndOfLogEntry}));
    b.append(QByteArray(int(7 - log.size() % 8) * 8, '\0'));
    if (damageForGood)
        for (int block : {1, 2})
            b.replace((block * 8 + 3) * 8, 4, QByteArray::fromHex("0BFA0000"));
    return b;
}

// Where two logs part, block by block: empty when equal.
QString FirstDifferentBlock(const QByteArray& got, const QByteArray& want)
{
    for (qsizetype b = 0; b * 64 < std::max(got.size(), want.size()); ++b)
        if (got.mid(b * 64, 64) != want.mid(b * 64, 64))
            return QString("block %1 %2")
                .arg(b)
                .arg(b * 64 >= got.size()        ? "missing"
                         : b * 64 >= want.size() ? "extra"
                                                 : "differs");
    return {};
}

// One cell of the table: its own bus, device, session and temporary folder.
struct Cell {
    const Operation* op = nullptr;
    sim::WriteAnswer answer = sim::WriteAnswer::None;
    Fault fault;
    test::SimBus bus;
    QTemporaryDir dir;
    sim::VhidServer* server = nullptr;
    std::unique_ptr<DeviceSession> session;
    std::unique_ptr<QObject> runScope; // owns what one run of the operation creates

    // Found while the faulty run went on.
    bool removalSeen = false;
    int sendsAfterRemoval = 0;
    std::uint64_t takenAtEnd = 0; // replies the link had given to requests when the run ended
    std::uint64_t takenAfterEnd = 0; // ... and taken since, before the next run
    bool ended = false;
    bool endedTwice = false;
    bool badData = false; // the download stored a block marked, or is incomplete
    CellOutcome outcome;
    qint64 elapsedMs = 0;
    QByteArray logFile, againLogFile;
    // The clean run on a newly attached device.
    bool againStarted = false;
    bool againEnded = false;
    CellOutcome again;
    QString note; // a check that failed, for the table

    QString logPath() const { return dir.filePath("fault.log"); }

    void attach()
    {
        session = std::make_unique<DeviceSession>();
        session->setEnumerator(bus.enumerator());
        removalSeen = false;
        QObject::connect(session.get(), &DeviceSession::deviceRemoved, [this] { removalSeen = true; });
        QObject::connect(session.get(), &DeviceSession::traffic, [this](const QString& l) {
            if (removalSeen && l.startsWith("< "))
                ++sendsAfterRemoval;
        });
    }
    // Replies the link has given to requests so far.
    std::uint64_t taken() const
    {
        const DeviceChannel* link = session ? session->Z5Device() : nullptr;
        return link ? link->repliesTaken() : 0;
    }
};

// ---- the operations -----------------------------------------------------------

void Attach(Cell& c, Done done)
{
    auto* s = c.session.get();
    auto* scope = c.runScope.get();
    auto once = std::make_shared<Done>(std::move(done));
    const auto finish = [once](CellOutcome o) {
        if (*once)
            std::exchange(*once, nullptr)(std::move(o));
    };
    QObject::connect(s, &DeviceSession::identityRead, scope, [finish](const DeviceIdentity& id) {
        finish({id.complete(), id.removed ? QStringLiteral("device removed (status bar)") : id.failure});
    });
    QObject::connect(s, &DeviceSession::deviceRemoved, scope, [finish] {
        finish({false, QStringLiteral("device removed (status bar)")});
    });
    if (!s->Poll()) {
        finish({false, QStringLiteral("no device")});
        return;
    }
    s->GetAndDisplayVersion();
}

void Info(Cell& c, Done done)
{
    auto* p = new QProcess(c.runScope.get());
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("MYRK5_VHID_DIR", QString::fromStdString(c.bus.dir()));
    p->setProcessEnvironment(env);
    QObject::connect(p, &QProcess::finished, p, [p, done](int code, QProcess::ExitStatus status) {
        const QString err = QString::fromUtf8(p->readAllStandardError()).trimmed();
        done({status == QProcess::NormalExit && code == 0, status == QProcess::NormalExit ? err : "crashed"});
    });
    p->start(MYRK5_BIN, {"info"});
}

void Download(Cell& c, Done done)
{
    auto* dl = new LogDownload(c.session.get(), c.runScope.get());
    QObject::connect(dl, &LogDownload::traffic, [&c](const QString& l) {
        // Log requests are not echoed; their notes stand for them.
        if (c.removalSeen && (l.startsWith("Sent") || l.startsWith("ReTry") || l.startsWith("ReSent")))
            ++c.sendsAfterRemoval;
    });
    QObject::connect(dl, &LogDownload::finished, [&c, dl, done](const OpResult& r) {
        (c.againStarted ? c.againLogFile : c.logFile) = test::ReadAll(c.logPath());
        if (!c.againStarted)
            c.badData = dl->badData();
        done({r.outcome == Outcome::Done || r.outcome == Outcome::Damaged, r.message});
    });
    if (!dl->start(c.logPath()))
        done({false, QStringLiteral("not started")});
}

// A configuration command: ok when it finished without a failure.
std::function<void(Cell&, Done)> ConfigCommand(std::function<bool(DeviceConfig&)> command)
{
    return [command](Cell& c, Done done) {
        auto* cfg = new DeviceConfig(c.session.get(), c.runScope.get());
        cfg->setTimings(kConfigPause, 2 * kConfigPause, kConfigReplyWait);
        QObject::connect(cfg, &DeviceConfig::finished, [done](const ConfigResult& r) {
            done({r.ok(), r.ok() ? QString() : r.message});
        });
        if (!command(*cfg))
            done({false, QStringLiteral("not started")});
    };
}

// The serial table the wizard records into, kept in memory.
struct MemoryRecords : SerialRecords {
    QStringList serials;
    std::optional<qint64> CountSerial(const QString& serial) override { return serials.count(serial); }
    InsertResult InsertRow(const SerialRow& row) override
    {
        serials << row.serialNumber;
        return InsertResult::Stored;
    }
    qint64 newId() const override { return serials.size(); }
    QString lastError() const override { return {}; }
};

// The wizard's Go (options) or the browser's resend (none): ok when the serial
// read back is the one written.
std::function<void(Cell&, Done)> InitSerial(bool withOptions)
{
    return [withOptions](Cell& c, Done done) {
        auto* init = new SerialInitializer(c.session.get(), c.runScope.get());
        auto* records = new MemoryRecords;
        QObject::connect(init, &QObject::destroyed, [records] { delete records; });
        init->setDatabase(records);
        const auto told = [done](const SerialOutcome& o) {
            switch (o.end) {
            case SerialEnd::Verified: done({true, {}}); break;
            case SerialEnd::Mismatch: done({false, QStringLiteral("Fail, Serial Mismatch")}); break;
            case SerialEnd::NoReply: done({false, QStringLiteral("no answer to the serial read-back")}); break;
            case SerialEnd::Removed: done({false, QStringLiteral("device removed")}); break;
            case SerialEnd::NoDevice: done({false, QStringLiteral("device removed or not attached")}); break;
            case SerialEnd::Busy: done({false, QStringLiteral("device busy")}); break;
            default: done({false, QStringLiteral("ended: %1").arg(int(o.end))}); break;
            }
        };
        QObject::connect(init, &SerialInitializer::finished, told);
        SerialJob job;
        job.order = QStringLiteral("SO");
        job.serial = kSerial;
        job.makeOv5x = [] { return false; };
        const auto refused = withOptions ? init->initialize(job) : init->resend(job);
        if (refused)
            told(*refused);
    };
}

const std::vector<Operation>& AllOperations()
{
    static const std::vector<Operation> ops = {
        {"attach: version + serial", 8s, 3300ms, Operation::AttachesItself, Attach},
        {"myrk5 info", 8s, 3300ms, Operation::Program, Info},
        {kDownloadName, 10s, 400ms, Operation::Attached, Download},
        {"read settings", 3s, 800ms, Operation::Attached,
         ConfigCommand([](DeviceConfig& d) { return d.readSettings(); })},
        {"set clock", 3s, 800ms, Operation::Attached,
         ConfigCommand([](DeviceConfig& d) { return d.setClock(QDateTime(QDate(2026, 5, 4), QTime(3, 2, 1))); })},
        {"set alarm delay", 3s, 800ms, Operation::Attached,
         ConfigCommand([](DeviceConfig& d) { return d.setAlarmDelay(125); })},
        {"write flags", 3s, 800ms, Operation::Attached, ConfigCommand([](DeviceConfig& d) {
             return d.writeFlags({0, 0, 0, 0}, true, false);
         })},
        {"reset radio", 3s, 800ms, Operation::Attached, ConfigCommand([](DeviceConfig& d) { return d.resetRadio(); })},
        {"erase log", 3s, 800ms, Operation::Attached,
         ConfigCommand([](DeviceConfig& d) { return d.runTest(TestCommand::EraseLog, kDefaultEraseGuard); })},
        {"fill log", 3s, 800ms, Operation::Attached,
         ConfigCommand([](DeviceConfig& d) { return d.runTest(TestCommand::FillLog, kDefaultEraseGuard); })},
        {"motion off", 3s, 800ms, Operation::Attached,
         ConfigCommand([](DeviceConfig& d) { return d.runTest(TestCommand::MotionOff, kDefaultEraseGuard); })},
        {"wizard: options + serial", 10s, 3300ms, Operation::Attached, InitSerial(true)},
        {"browser: resend serial", 8s, 3300ms, Operation::Attached, InitSerial(false)},
    };
    return ops;
}

// MYRK5_FAULT_OPS=text limits the table to the operations whose names contain it.
const std::vector<Operation>& Operations()
{
    static const std::vector<Operation> ops = [] {
        const QString only = qEnvironmentVariable("MYRK5_FAULT_OPS");
        std::vector<Operation> chosen;
        for (const auto& op : AllOperations())
            if (QString::fromLatin1(op.name).contains(only))
                chosen.push_back(op);
        return chosen;
    }();
    return ops;
}

// ---- running the cells ----------------------------------------------------------

// The command that makes an operation's change, for those the device can read back.
std::optional<std::uint8_t> ChangeCommand(const Operation& op)
{
    const std::string_view n = op.name;
    if (n == "set clock")
        return CMD_SET_CLOCK;
    if (n == "set alarm delay")
        return CMD_SET_ALARM_DELAY;
    if (n == "write flags")
        return CMD_WRITE_FLAGS;
    if (n == "erase log")
        return CMD_ERASE_LOG_2;
    if (n == "fill log")
        return CMD_FILL_LOG;
    return std::nullopt;
}

sim::FaultPlan PlanFor(const Fault& f, const Operation& op)
{
    sim::FaultPlan p;
    p.latency = f.latency;
    if (f.damageForGood)
        p.damages = {{sim::DamageRule::BadEvent, 1, 3, 1000}, {sim::DamageRule::BadEvent, 2, 3, 1000}};
    switch (f.kind) {
    case FaultKind::None:
    case FaultKind::RemovedBefore: break;
    case FaultKind::RemovedAfter: p.unplugAfter = f.request; break;
    case FaultKind::NoReply: p.drops.push_back({sim::DropRule::Index, f.request}); break;
    case FaultKind::LostReply: p.replies.push_back({sim::ReplyFault::Lost, f.request}); break;
    case FaultKind::Damaged: p.replies.push_back({sim::ReplyFault::Garble, f.request}); break;
    case FaultKind::Short: p.replies.push_back({sim::ReplyFault::Short, f.request}); break;
    case FaultKind::Late: p.replies.push_back({sim::ReplyFault::Late, f.request, op.lateDelay}); break;
    case FaultKind::Duplicate: p.replies.push_back({sim::ReplyFault::Duplicate, f.request, op.lateDelay}); break;
    case FaultKind::Overtaken: p.replies.push_back({sim::ReplyFault::Overtaken, f.request, op.lateDelay}); break;
    case FaultKind::WritesLate:
        // Later than the wait for a write's answer: it comes while the next request is out.
        for (std::uint8_t code : {CMD_SET_CLOCK, CMD_SET_ALARM_DELAY, CMD_WRITE_FLAGS, CMD_WRITE_ID_SLOT,
                                  CMD_WRITE_TEST_SLOT, CMD_RADIO_RESET_1, CMD_RADIO_RESET_2})
            p.replies.push_back(
                {.kind = sim::ReplyFault::Overtaken, .index = code, .delay = 1100ms, .match = sim::ReplyFault::Write});
        break;
    case FaultKind::RepeatPrevious:
        p.repeatServesPrevious = true;
        p.replies.push_back({sim::ReplyFault::Garble, f.request});
        break;
    case FaultKind::Ignored:
        if (const auto code = ChangeCommand(op))
            p.ignored.push_back(*code);
        break;
    }
    return p;
}

// Starts a run of the cell's operation; the cell notes its end.
void StartRun(Cell& c, std::function<void(Cell&, CellOutcome, qint64)> ended)
{
    c.runScope = std::make_unique<QObject>();
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    c.op->start(c, [&c, timer, ended](CellOutcome o) { ended(c, std::move(o), timer->elapsed()); });
}

// Sets up the cell's device and fault and starts the faulty run.
void StartFaulty(Cell& c)
{
    const Operation& op = *c.op;
    c.server = &c.bus.add(PID_ZL5, "dev", {}, Device(c.answer));
    if (op.attaching == Operation::Attached) {
        // Attached before the fault is armed: the plan counts requests from the operation on.
        c.attach();
        if (!c.session->Poll())
            c.note = "did not attach";
    } else if (op.attaching == Operation::AttachesItself) {
        c.attach();
    }
    if (c.fault.kind == FaultKind::RemovedBefore && op.attaching == Operation::AttachesItself)
        c.server->setFaults({.unplugAfter = 0}); // found by the poll, gone once opened
    else if (c.fault.kind == FaultKind::RemovedBefore)
        c.server->unplug();
    else
        c.server->setFaults(PlanFor(c.fault, op));
    StartRun(c, [](Cell& cell, CellOutcome o, qint64 ms) {
        if (cell.ended) {
            cell.endedTwice = true;
            return;
        }
        cell.ended = true;
        cell.elapsedMs = ms;
        cell.outcome = std::move(o);
        cell.takenAtEnd = cell.taken();
    });
}

// Plugs the device in again, without faults, and starts the operation anew.
void StartAgain(Cell& c)
{
    c.takenAfterEnd = c.taken() - std::min(c.taken(), c.takenAtEnd);
    c.session.reset();
    c.server->stop();
    c.server->setFaults({});
    // A fill is confirmed by a log that reads back otherwise than before: the next run
    // starts from an empty one, not from the log the faulty run may have filled.
    if (std::string_view(c.op->name) == "fill log")
        c.server->withDevice([](sim::SimDevice& d) {
            d.state().log.clear();
            d.state().lastBlock.reset();
        });
    c.server->start();
    c.againStarted = true; // values from here on belong to this run
    if (c.op->attaching != Operation::Program) {
        c.attach();
        if (c.op->attaching == Operation::Attached && !c.session->Poll())
            c.note = "did not attach again";
    }
    StartRun(c, [](Cell& cell, CellOutcome o, qint64) {
        cell.againEnded = true;
        cell.again = std::move(o);
    });
}

// Starts each cell in turn, letting the event loop run between them, so that no cell's
// replies wait behind the start of all the others.
void StartEach(const std::vector<std::unique_ptr<Cell>>& cells, void (*start)(Cell&))
{
    for (const auto& c : cells) {
        start(*c);
        test::WaitUntil([] { return false; }, 2ms);
    }
}

// ---- descriptors: each cell holds sockets (its bus, its host), pipes and files ----

// Descriptors open in this process now; 0 where they cannot be counted.
int OpenDescriptors()
{
    std::error_code ec;
    for (const char* dir : {"/proc/self/fd", "/dev/fd"}) {
        int n = 0;
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            ++n;
        if (!ec && n > 0)
            return n;
    }
    return 0;
}

// How many descriptors the process may have open; nothing where there is no such limit.
std::optional<std::size_t> DescriptorLimit()
{
#ifdef _WIN32
    return std::nullopt;
#else
    rlimit l {};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0 || l.rlim_cur == RLIM_INFINITY)
        return std::nullopt;
    return std::size_t(l.rlim_cur);
#endif
}

// The most descriptors open while cells ran, above those open before they were made.
struct DescriptorUse {
    int before = OpenDescriptors();
    int most = before;
    void sample() { most = std::max(most, OpenDescriptors()); }
    // Per cell, of `cells` run side by side, rounded up.
    std::size_t perCell(std::size_t cells) const
    {
        cells = std::max<std::size_t>(cells, 1);
        return (std::size_t(std::max(most - before, 0)) + cells - 1) / cells;
    }
};

// How many cells may run side by side at `perCell` descriptors each, leaving room for what
// the test, Qt and the programs it starts open besides, and for a cell that takes more.
std::size_t BatchSize(std::size_t perCell, int open, std::size_t cells)
{
    const auto limit = DescriptorLimit();
    if (!limit || perCell == 0)
        return cells;
    const std::size_t spare = std::max<std::size_t>(64, *limit / 8);
    const std::size_t room = *limit > spare + std::size_t(open) ? *limit - spare - std::size_t(open) : 0;
    return std::clamp<std::size_t>(room / (perCell + perCell / 2 + 1), 1, std::max<std::size_t>(cells, 1));
}

bool WaitAll(const std::vector<std::unique_ptr<Cell>>& cells, const std::function<bool(const Cell&)>& done,
             milliseconds timeout, DescriptorUse& use)
{
    return test::WaitUntil(
        [&] {
            use.sample();
            return std::all_of(cells.begin(), cells.end(), [&](const auto& c) { return done(*c); });
        },
        timeout);
}

milliseconds LongestBound()
{
    milliseconds m {0};
    for (const auto& op : Operations())
        m = std::max(m, test::Scaled(op.bound + 12 * 1000ms));
    return m;
}

// The requests an operation sends on a clean run, and which of them get a reply.
struct Shape {
    std::uint32_t requests = 0;
    std::vector<std::uint32_t> answered;
};

// Which cells a run of the table makes: every operation under every fault, or the download
// with slow replies (the slowest cells, a test of their own so that the two run side by side).
enum class Table { Faults, SlowDownload };

std::vector<Fault> FaultsFor(const Shape& s, const Operation& op, Table table)
{
    const bool download = std::string_view(op.name) == kDownloadName;
    if (table == Table::SlowDownload) {
        // Every reply later than the download's first wait (100 ms), around it and a second
        // late; the first request lost, a reply lost, the last block damaged, and entries
        // that fail on every reply in two blocks in a row.
        std::vector<Fault> f;
        if (!download)
            return f;
        for (const milliseconds latency : {95ms, 105ms, 150ms, 250ms, 1000ms})
            for (Fault x : std::vector<Fault> {{FaultKind::None},
                                               {FaultKind::NoReply, 0},
                                               {FaultKind::NoReply, 2},
                                               {FaultKind::LostReply, 1},
                                               {FaultKind::Damaged, 2},
                                               {FaultKind::Short, 2},
                                               {FaultKind::Damaged, s.requests - 1},
                                               {.damageForGood = true}}) {
                x.latency = latency;
                f.push_back(x);
            }
        return f;
    }
    std::vector<Fault> f {{FaultKind::RemovedBefore}};
    // After the first request, halfway, before the last and after the last.
    std::set<std::uint32_t> cuts {1, s.requests / 2, s.requests - 1, s.requests};
    for (std::uint32_t k : cuts)
        if (k >= 1 && k <= s.requests)
            f.push_back({FaultKind::RemovedAfter, k});
    for (std::uint32_t i : s.answered)
        for (FaultKind k : {FaultKind::NoReply, FaultKind::LostReply, FaultKind::Damaged, FaultKind::Short,
                            FaultKind::Late, FaultKind::Duplicate, FaultKind::Overtaken})
            f.push_back({k, i});
    f.push_back({FaultKind::WritesLate});
    if (download) {
        f.push_back({.damageForGood = true});
        for (std::uint32_t i : {1u, 2u})
            f.push_back({FaultKind::RepeatPrevious, i});
    }
    if (ChangeCommand(op))
        f.push_back({FaultKind::Ignored});
    return f;
}

// How long an operation may take under a fault: its bound, and some replies' worth of latency.
milliseconds BoundOf(const Cell& c) { return test::Scaled(c.op->bound + 12 * c.fault.latency); }

// Each cell's checks; an empty text when all hold.
QString Check(const Cell& c, const Shape& shape, const QByteArray& expectedLog)
{
    QStringList bad;
    if (!c.note.isEmpty())
        bad << c.note;
    if (!c.ended)
        return (bad << "did not end").join("; ");
    if (c.endedTwice)
        bad << "ended twice";
    if (milliseconds(c.elapsedMs) > BoundOf(c))
        bad << QString("took %1 ms").arg(c.elapsedMs);
    if (c.sendsAfterRemoval > 0)
        bad << QString("%1 sends after the removal").arg(c.sendsAfterRemoval);
    if (!c.outcome.ok && c.outcome.message.trimmed().isEmpty())
        bad << "no message";
    // A change the device did not make is never reported done.
    if (c.fault.kind == FaultKind::Ignored && c.outcome.ok)
        bad << "reported done, but the device did not make the change";
    const bool removedEarly = c.fault.kind == FaultKind::RemovedBefore ||
        (c.fault.kind == FaultKind::RemovedAfter && c.fault.request < shape.requests);
    // The program started with the device gone finds none.
    const QString removal =
        c.op->attaching == Operation::Program && c.fault.kind == FaultKind::RemovedBefore ? "no device" : "remove";
    // A download whose clean run needed a re-send (a slow machine) may well finish before a
    // removal after its last block: then it has the whole log, which is checked below.
    const bool downloadedWhole = std::string_view(c.op->name) == kDownloadName && c.outcome.ok &&
        c.fault.kind == FaultKind::RemovedAfter && c.logFile == ExpectedLog();
    if (removedEarly && !downloadedWhole && (c.outcome.ok || !c.outcome.message.contains(removal, Qt::CaseInsensitive)))
        bad << "removal not reported";
    // Whatever the device sent after the end was echoed and dropped, not taken by a request.
    if (c.takenAfterEnd > 0)
        bad << QString("%1 late replies taken").arg(c.takenAfterEnd);
    if (std::string_view(c.op->name) == kDownloadName) {
        // Short of a removal, every block arrives once, in order, damaged entries marked; a
        // removal keeps every block received before it. Block by block.
        const QByteArray want = ExpectedLog(c.fault.damageForGood);
        const bool unplugged = c.fault.kind == FaultKind::RemovedBefore || c.fault.kind == FaultKind::RemovedAfter;
        if (!unplugged && !c.outcome.ok)
            bad << "did not complete: " + c.outcome.message;
        if (c.outcome.ok && c.badData != c.fault.damageForGood)
            bad << (c.badData ? "a data fault reported" : "no data fault reported");
        const QByteArray wantHere = c.outcome.ok ? want : want.left(std::min(c.logFile.size(), want.size()));
        if (const QString where = FirstDifferentBlock(c.logFile, wantHere); !where.isEmpty())
            bad << QString("log file of %1 bytes: %2").arg(c.logFile.size()).arg(where);
        if (c.fault.kind == FaultKind::RemovedAfter && c.logFile.size() < qsizetype(c.fault.request) * 64)
            bad << QString("log file of %1 bytes, %2 blocks were received").arg(c.logFile.size()).arg(c.fault.request);
    }
    if (std::string_view(c.op->name) == kDownloadName && c.again.ok && c.againLogFile != expectedLog)
        bad << QString("next log file %1 bytes").arg(c.againLogFile.size());
    if (!c.againEnded)
        bad << "the next run did not end";
    else if (!c.again.ok)
        bad << "the next run failed: " + c.again.message;
    return bad.join("; ");
}

QString Describe(const CellOutcome& o) { return o.ok ? QStringLiteral("done") : o.message; }

// The faulty run of every cell, side by side, then the clean run on a device attached anew.
void RunFaultyThenAgain(const std::vector<std::unique_ptr<Cell>>& cells, DescriptorUse& use)
{
    StartEach(cells, StartFaulty);
    WaitAll(
        cells, [](const Cell& c) { return c.ended; }, LongestBound() + 5s, use);
    // Late replies may come after their operation ended: wait until every reply the
    // device made has gone out, then give the program a moment to see it.
    WaitAll(
        cells,
        [](const Cell& c) {
            if (c.fault.kind != FaultKind::Late)
                return true;
            const auto trace = c.server->trace();
            const auto made = std::count_if(trace.begin(), trace.end(), [](const auto& t) { return t.answered; });
            return c.server->counters().replies >= std::uint64_t(made);
        },
        5s, use);
    test::WaitUntil([] { return false; }, 300ms);
    StartEach(cells, [](Cell& c) {
        if (c.ended)
            StartAgain(c);
    });
    WaitAll(
        cells, [](const Cell& c) { return c.againEnded || !c.ended; }, LongestBound() + 5s, use);
}

void RunTable(Table table)
{
    const auto& ops = Operations();
    ASSERT_FALSE(ops.empty()) << "MYRK5_FAULT_OPS matches no operation";
    const QByteArray expectedLog = ExpectedLog();
    const sim::WriteAnswer answers[] = {sim::WriteAnswer::None, sim::WriteAnswer::Echo};

    // Clean runs first, side by side: how many requests each sends, which get replies, and
    // how many descriptors a cell takes.
    DescriptorUse use;
    std::vector<std::unique_ptr<Cell>> clean;
    for (const auto& op : ops)
        for (const auto answer : answers) {
            if (table == Table::SlowDownload && std::string_view(op.name) != kDownloadName)
                continue;
            clean.push_back(std::make_unique<Cell>());
            clean.back()->op = &op;
            clean.back()->answer = answer;
        }
    StartEach(clean, StartFaulty);
    ASSERT_TRUE(WaitAll(
        clean, [](const Cell& c) { return c.ended; }, LongestBound() + 5s, use));
    std::size_t perCell = use.perCell(clean.size());
    std::vector<Shape> shapes;
    for (const auto& c : clean) {
        ASSERT_TRUE(c->outcome.ok) << c->op->name << " on " << AnswerName(c->answer) << ": "
                                   << c->outcome.message.toStdString();
        Shape s;
        for (const auto& t : c->server->trace()) {
            if (t.answered)
                s.answered.push_back(std::uint32_t(t.index));
            s.requests = std::uint32_t(t.index) + 1;
        }
        shapes.push_back(s);
    }

    struct Planned {
        const Operation* op;
        sim::WriteAnswer answer;
        Fault fault;
        std::size_t shape;
    };
    std::vector<Planned> planned;
    for (std::size_t v = 0; v < clean.size(); ++v)
        for (const Fault& f : FaultsFor(shapes[v], *clean[v]->op, table))
            planned.push_back({clean[v]->op, clean[v]->answer, f, v});
    clean.clear();
    test::WaitUntil([] { return false; }, 50ms); // what the cells deleted later goes too

    // The table's rows and the checks that failed, batch by batch.
    struct Row {
        std::string line, problem, cell;
    };
    std::vector<Row> rows;
    std::size_t batches = 0, largest = 0;
    for (std::size_t from = 0; from < planned.size();) {
        DescriptorUse batchUse;
        const std::size_t n = std::min(BatchSize(perCell, batchUse.before, planned.size()), planned.size() - from);
        std::vector<std::unique_ptr<Cell>> cells;
        for (std::size_t i = from; i < from + n; ++i) {
            cells.push_back(std::make_unique<Cell>());
            cells.back()->op = planned[i].op;
            cells.back()->answer = planned[i].answer;
            cells.back()->fault = planned[i].fault;
        }
        RunFaultyThenAgain(cells, batchUse);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            const Cell& c = *cells[i];
            const QString line =
                QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 |\n")
                    .arg(QLatin1String(c.op->name), QLatin1String(AnswerName(c.answer)),
                         QString::fromStdString(c.fault.label()), c.ended ? Describe(c.outcome) : QStringLiteral("-"),
                         QString::number(c.elapsedMs), c.againEnded ? Describe(c.again) : QStringLiteral("-"));
            rows.push_back({line.toStdString(), Check(c, shapes[planned[from + i].shape], expectedLog).toStdString(),
                            std::string(c.op->name) + " on " + AnswerName(c.answer) + " / " + c.fault.label()});
        }
        // A later batch is sized by the most any batch took.
        perCell = std::max(perCell, batchUse.perCell(n));
        from += n;
        ++batches;
        largest = std::max(largest, n);
        cells.clear();
        test::WaitUntil([] { return false; }, 50ms);
    }

    // The table, for the record, and one failure per cell that broke a rule.
    const auto limit = DescriptorLimit();
    std::printf("%zu cells in %zu batches of up to %zu (%zu descriptors a cell, limit %s)\n", planned.size(), batches,
                largest, perCell, limit ? std::to_string(*limit).c_str() : "none");
    std::printf("| operation | device answers | fault | outcome | ms | next run |\n|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
        std::fputs(r.line.c_str(), stdout);
        EXPECT_TRUE(r.problem.empty()) << r.cell << ": " << r.problem;
    }
}

} // namespace

TEST(FaultMatrix, EveryOperationEndsSafelyUnderEveryFault) { RunTable(Table::Faults); }

TEST(FaultMatrix, TheDownloadArrivesWholeWhenRepliesAreSlow) { RunTable(Table::SlowDownload); }
