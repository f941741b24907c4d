// Round trip of one 65-byte report over the virtual HID bus against the
// simulator (zero latency), through the bare hid::Device, the DeviceChannel path
// and DeviceSession, each compared with a bare Unix-socket echo of 65 bytes
// measured in bursts right before and after it, so that both see the same load.
// (Echoes interleaved one by one with the Qt path come out several times slower
// than alone, since the threads bounce between cores; bursts avoid that.)
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "device/hid/hid.h"
#include "device/channel.h"
#include "device/sequence.h"
#include "device/session.h"
#include "sim/vhid_server.h"

using namespace myrk5;
using Clock = std::chrono::steady_clock;

namespace {

sockaddr_un Address(const std::string& path)
{
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return a;
}

bool SendAll(int fd, const void* p, std::size_t n)
{
    auto* c = static_cast<const char*>(p);
    while (n > 0) {
        const ssize_t w = ::send(fd, c, n, MSG_NOSIGNAL);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        c += w;
        n -= std::size_t(w);
    }
    return true;
}

bool RecvAll(int fd, void* p, std::size_t n)
{
    auto* c = static_cast<char*>(p);
    while (n > 0) {
        const ssize_t r = ::recv(fd, c, n, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        c += r;
        n -= std::size_t(r);
    }
    return true;
}

// The baseline: a thread that sends back every 65 bytes it gets, nothing more.
class EchoServer {
public:
    explicit EchoServer(const std::string& path) : path_(path)
    {
        listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un a = Address(path);
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 1) != 0)
            throw std::runtime_error("echo server: " + std::string(std::strerror(errno)));
        thread_ = std::thread([this] {
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0)
                return;
            char buf[kReportWireSize];
            while (RecvAll(c, buf, sizeof buf) && SendAll(c, buf, sizeof buf)) { }
            ::close(c);
        });
        client_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client_ < 0 || ::connect(client_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error("echo client: " + std::string(std::strerror(errno)));
    }
    ~EchoServer()
    {
        ::close(client_); // the echo thread sees the end of stream and leaves
        thread_.join();
        ::close(listen_);
        ::unlink(path_.c_str());
    }

    bool roundTrip() { return SendAll(client_, out_, sizeof out_) && RecvAll(client_, in_, sizeof in_); }
    // Seconds per echo round trip over a burst of n.
    double burst(int n)
    {
        const auto t0 = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!roundTrip())
                throw std::runtime_error("echo round trip failed");
        return std::chrono::duration<double>(Clock::now() - t0).count() / n;
    }

private:
    std::string path_;
    int listen_ = -1;
    int client_ = -1;
    std::thread thread_;
    char out_[kReportWireSize] {};
    char in_[kReportWireSize] {};
};

struct Rig {
    QTemporaryDir dir;
    QTimer tick;
    std::unique_ptr<sim::VhidServer> server;
    std::unique_ptr<EchoServer> echo;
    hid::DeviceInfo info;
};
Rig* rig = nullptr;

TReport Request() { return MakeReport(CMD_READ_CLOCK); }

// The simulator turns a host away while it still serves the last one, so wait
// until every earlier connection has ended before opening again.
void WaitForHostsGone()
{
    rig->server->waitFor([](const sim::ServerCounters& c) { return c.connections == c.disconnects; });
}

std::unique_ptr<hid::Device> OpenSim()
{
    WaitForHostsGone();
    return hid::OpenVirtual(rig->info);
}

constexpr int kBurst = 2000;

// Iteration time = the round trip under test; counters give the baseline and the ratio.
void SetCounters(benchmark::State& state, double target, double bareBefore)
{
    if (state.error_occurred() || state.iterations() == 0)
        return;
    const double bare = (bareBefore + rig->echo->burst(kBurst)) / 2;
    const double rt = target / double(state.iterations());
    state.counters["rt_us"] = rt * 1e6;
    state.counters["socket_us"] = bare * 1e6;
    state.counters["ratio"] = rt / bare;
}

void BM_BareSocketEcho(benchmark::State& state)
{
    for (auto _ : state) {
        if (!rig->echo->roundTrip()) {
            state.SkipWithError("echo round trip failed");
            break;
        }
    }
}

void BM_HidDeviceRoundTrip(benchmark::State& state)
{
    auto dev = OpenSim();
    if (!dev) {
        state.SkipWithError("cannot open the simulator");
        return;
    }
    const TReport req = Request();
    T64ByteArr reply;
    double target = 0;
    const double bare = rig->echo->burst(kBurst);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!dev->write(req) || dev->read(reply, 1000) != hid::ReadResult::Report) {
            state.SkipWithError("no reply from the simulator");
            break;
        }
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        target += t;
    }
    SetCounters(state, target, bare);
}

// Waits on the Qt thread until the handler has seen the reply, as the program does.
// Blocks in the event dispatcher; rig->tick wakes it now and then for the deadline
// (the overload of processEvents with a time limit never blocks, it would spin).
bool WaitForReply(const std::atomic<bool>& got)
{
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (!got.load(std::memory_order_relaxed)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (Clock::now() > deadline)
            return false;
    }
    return true;
}

void BM_DeviceChannelRoundTrip(benchmark::State& state)
{
    auto dev = OpenSim();
    if (!dev) {
        state.SkipWithError("cannot open the simulator");
        return;
    }
    DeviceChannel link(std::move(dev));
    int holder = 0;
    auto claim = link.claim(&holder);
    std::atomic<bool> got {false};
    QObject::connect(&link, &DeviceChannel::stateChanged, &link, [&] {
        if (claim && claim->take())
            got = true;
    });
    const TReport req = Request();
    // Keep the first round trip (connection set-up) out of the figures.
    claim->SendReport(req, rtReadClock, DataHandler::DeviceRead);
    if (!WaitForReply(got)) {
        state.SkipWithError("no reply from the simulator");
        return;
    }
    double target = 0;
    const double bare = rig->echo->burst(kBurst);
    for (auto _ : state) {
        got = false;
        const auto t0 = Clock::now();
        claim->SendReport(req, rtReadClock, DataHandler::DeviceRead);
        if (!WaitForReply(got)) {
            state.SkipWithError("no reply from the simulator");
            break;
        }
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        target += t;
    }
    SetCounters(state, target, bare);
}

// One request as an operation makes it: a sequence awaits the reply through its runner.
struct OneRequest {
    SequenceRunner runner;
    Sequence run(TReport req)
    {
        const Reply r = co_await runner.request(req, rtReadClock, std::chrono::seconds(2));
        ok = r.ok();
    }
    bool ok = false;
};

// The same through the session's link and a sequence: echo, capture and resumption included.
void BM_SessionRoundTrip(benchmark::State& state)
{
    DeviceSession session;
    WaitForHostsGone();
    const std::string dir = rig->dir.path().toStdString();
    session.setEnumerator([dir] { return hid::EnumerateVirtual(dir); });
    if (!session.Poll(true)) {
        state.SkipWithError("cannot open the simulator");
        return;
    }
    std::atomic<bool> got {false};
    OneRequest op;
    QObject::connect(&op.runner, &SequenceRunner::finished, &session, [&] { got = op.ok; });
    const TReport req = Request();
    auto once = [&] {
        got = false;
        op.runner.start(session.Z5Device(), op.run(req));
        return WaitForReply(got);
    };
    if (!once()) {
        state.SkipWithError("no reply from the simulator");
        return;
    }
    double target = 0;
    const double bare = rig->echo->burst(kBurst);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!once()) {
            state.SkipWithError("no reply from the simulator");
            break;
        }
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        target += t;
    }
    SetCounters(state, target, bare);
    session.detach();
}

// Diagnosis of the DeviceChannel figure: the same hand-off without the simulator.
// A thread blocked in recv on a socket pair, like the reader, is woken by one
// byte and hands it to the Qt thread with a queued call.
void BM_QueuedHandOff(benchmark::State& state)
{
    int sv[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    QObject target;
    std::atomic<bool> got {false};
    std::thread reader([&] {
        char b;
        while (::recv(sv[1], &b, 1, 0) == 1)
            QMetaObject::invokeMethod(
                &target, [&] { got = true; }, Qt::QueuedConnection);
    });
    const char b = 1;
    double target_s = 0;
    const double bare = rig->echo->burst(kBurst);
    for (auto _ : state) {
        got = false;
        const auto t0 = Clock::now();
        if (::send(sv[0], &b, 1, MSG_NOSIGNAL) != 1 || !WaitForReply(got)) {
            state.SkipWithError("hand-off failed");
            break;
        }
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(t);
        target_s += t;
    }
    ::shutdown(sv[0], SHUT_RDWR);
    reader.join();
    QCoreApplication::processEvents(); // calls still queued run while their captures live
    ::close(sv[0]);
    ::close(sv[1]);
    SetCounters(state, target_s, bare);
}

BENCHMARK(BM_BareSocketEcho)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HidDeviceRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeviceChannelRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SessionRoundTrip)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_QueuedHandOff)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        Rig r;
        if (!r.dir.isValid())
            throw std::runtime_error("no temporary folder");
        sim::ServerOptions o;
        o.dir = r.dir.path().toStdString();
        o.pid = PID_ZL5;
        o.name = "bench";
        r.server = std::make_unique<sim::VhidServer>(sim::SimDevice {}, o);
        r.server->start();
        const auto devices = hid::EnumerateVirtual(o.dir);
        if (devices.size() != 1)
            throw std::runtime_error("the simulator is not on the bus");
        r.info = devices.front();
        r.echo = std::make_unique<EchoServer>(o.dir + "/echo");
        r.tick.start(250);
        rig = &r;
        benchmark::RunSpecifiedBenchmarks();
        rig = nullptr;
        r.echo.reset();
        r.server->stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_roundtrip: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
