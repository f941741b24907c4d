// A full 6144-entry log download through DeviceSession + LogDownload (the
// path of `myrk5 download`) against myrk5-devsim answering after 1 ms, paired
// in every iteration with the physical limit: 769 plain request/replies
// (CMD_LOG_START + 768 CMD_LOG_NEXT) over a raw hid::Device against a second
// devsim with the same latency. The simulators run as separate processes, so
// the process CPU time measured around the download is the program's alone.
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <memory>
#include <stdexcept>
#include <string>

#include "acquisition/logdownload.h"
#include "device/hid/hid.h"
#include "device/session.h"

#ifndef MYRK5_DEVSIM_PATH
#error "MYRK5_DEVSIM_PATH must name the myrk5-devsim executable"
#endif

using namespace myrk5;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 6144;
constexpr int kReplies = kEntries / 8 + 1; // 768 full blocks + the one holding the end marker
constexpr qint64 kFileSize = qint64(kReplies) * 64;
constexpr int kLatencyMs = 1;

// CPU time of all threads of this process, and its context switches.
struct Usage {
    double cpu = 0;
    double switches = 0; // voluntary: the thread slept
    double preempted = 0; // involuntary: other work took the core
    static Usage Now()
    {
        timespec ts {};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
        rusage ru {};
        getrusage(RUSAGE_SELF, &ru);
        return {double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9, double(ru.ru_nvcsw), double(ru.ru_nivcsw)};
    }
    Usage operator-(const Usage& o) const { return {cpu - o.cpu, switches - o.switches, preempted - o.preempted}; }
    Usage& operator+=(const Usage& o)
    {
        cpu += o.cpu;
        switches += o.switches;
        preempted += o.preempted;
        return *this;
    }
};

// One myrk5-devsim on its own bus folder; gone with the object.
class Devsim {
public:
    Devsim()
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYRK5_VHID_DIR"), dir_.path());
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral(MYRK5_DEVSIM_PATH),
                    {QStringLiteral("--latency"), QString::number(kLatencyMs), QStringLiteral("--generate"),
                     QString::number(kEntries)});
        // It prints the socket path once it serves.
        if (!proc_.waitForStarted(5000) || !proc_.waitForReadyRead(5000))
            throw std::runtime_error("myrk5-devsim did not start: " + proc_.errorString().toStdString());
        proc_.readAll();
    }
    ~Devsim()
    {
        proc_.terminate();
        if (!proc_.waitForFinished(3000)) {
            proc_.kill();
            proc_.waitForFinished(1000);
        }
    }
    std::string dir() const { return dir_.path().toStdString(); }
    std::vector<hid::DeviceInfo> devices() const { return hid::EnumerateVirtual(dir()); }

private:
    QTemporaryDir dir_;
    QProcess proc_;
};

struct Rig {
    std::unique_ptr<Devsim> program; // serves the download
    std::unique_ptr<Devsim> reference; // serves the raw request/replies
    QTemporaryDir out;
};
Rig* rig = nullptr;

// Seconds of kReplies plain request/replies, or a negative value on failure;
// used adds the process usage of the request/replies alone.
double PhysicalLimit(Usage& used)
{
    const auto list = rig->reference->devices();
    if (list.empty())
        return -1;
    auto dev = hid::OpenVirtual(list.front());
    if (!dev)
        return -1;
    TReport req;
    req.Data.fill(0x00);
    std::fill_n(req.Data.begin() + 1, 7, 0xFF);
    T64ByteArr reply;
    const Usage u0 = Usage::Now();
    const auto t0 = Clock::now();
    for (int i = 0; i < kReplies; ++i) {
        req.Data[0] = i == 0 ? CMD_LOG_START : CMD_LOG_NEXT;
        if (!dev->write(req) || dev->read(reply, 1000) != hid::ReadResult::Report)
            return -1;
    }
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    used += Usage::Now() - u0;
    return t;
}

void BM_FullDownload(benchmark::State& state)
{
    const std::string dir = rig->program->dir();
    const QString file = rig->out.filePath(QStringLiteral("bench.log"));
    double wall = 0, limit = 0;
    Usage used, refUsed;
    for (auto _ : state) {
        const double lim = PhysicalLimit(refUsed);
        if (lim <= 0) {
            state.SkipWithError("the reference simulator did not answer");
            break;
        }

        // As `myrk5 download` does it: poll for the device, then one LogDownload.
        DeviceSession session;
        session.setEnumerator([dir] { return hid::EnumerateVirtual(dir); });
        if (!session.Poll(true)) {
            state.SkipWithError("no device on the bus");
            break;
        }
        LogDownload download(&session);
        download.setReadDelay(0);
        QEventLoop loop;
        Outcome outcome {};
        QObject::connect(&download, &LogDownload::finished, &loop, [&](const OpResult& r) {
            outcome = r.outcome;
            loop.quit();
        });

        const Usage u0 = Usage::Now();
        const auto t0 = Clock::now();
        if (!download.start(file)) {
            state.SkipWithError("the download did not start");
            break;
        }
        loop.exec();
        const double w = std::chrono::duration<double>(Clock::now() - t0).count();
        const Usage u = Usage::Now() - u0;

        if (outcome != Outcome::Done || download.badData() || QFileInfo(file).size() != kFileSize) {
            state.SkipWithError("the download was not clean");
            break;
        }
        state.SetIterationTime(w);
        wall += w;
        limit += lim;
        used += u;
    }
    const double n = double(state.iterations());
    if (state.error_occurred() || n <= 0 || limit <= 0)
        return;
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["limit_ms"] = limit / n * 1e3;
    state.counters["reply_us"] = limit / n / kReplies * 1e6;
    state.counters["ratio"] = wall / limit;
    state.counters["lost_us_per_block"] = (wall - limit) / n / kReplies * 1e6;
    state.counters["cpu_ms"] = used.cpu / n * 1e3;
    state.counters["cpu_per_wall"] = used.cpu / wall;
    // What the same replies cost a plain blocking loop, and where the difference comes from.
    state.counters["ref_cpu_ms"] = refUsed.cpu / n * 1e3;
    state.counters["sleeps_per_block"] = used.switches / n / kReplies;
    state.counters["ref_sleeps_per_block"] = refUsed.switches / n / kReplies;
    state.counters["preempt_per_block"] = used.preempted / n / kReplies;
}

BENCHMARK(BM_FullDownload)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        Rig r;
        if (!r.out.isValid())
            throw std::runtime_error("no temporary folder");
        r.program = std::make_unique<Devsim>();
        r.reference = std::make_unique<Devsim>();
        rig = &r;
        benchmark::RunSpecifiedBenchmarks();
        rig = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_download: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
