// Docking N simulated devices plugged in at once: every full 6144-entry log downloaded by the
// Dock (the road of `myrk5 dock --once` and the Dock window) into an archive, from the first
// poll to the last record. Each device is a myrk5-devsim process of its own answering after
// MYRK5_BENCH_LATENCY_MS (default 2 ms), so the CPU time and memory measured are the program's.
// Counters: wall_s, per_device_s (the mean of the devices' own times), ratio (wall time over
// one device's, from the 1-device run before), cpu_ms_per_device, rss_kb_per_device (peak
// resident memory above the idle program, per device).
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "fleet/dock.h"

#ifndef MYRK5_DEVSIM_PATH
#error "MYRK5_DEVSIM_PATH must name the myrk5-devsim executable"
#endif

using namespace myrk5;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kEntries = 6144;
constexpr int kMaxDevices = 16;

int LatencyMs()
{
    const QByteArray v = qgetenv("MYRK5_BENCH_LATENCY_MS");
    return v.isEmpty() ? 2 : v.toInt();
}

double CpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long StatusKb(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == std::string(field) + ':') {
            in >> value;
            return value;
        }
        in.ignore(1 << 12, '\n');
    }
    return -1;
}

// Resets the peak resident memory (VmHWM) to the resident memory now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// kMaxDevices simulators, each in its own bus folder; a bench run uses the first N folders'
// devices through one enumerator over them.
class Simulators {
public:
    Simulators()
    {
        for (int i = 0; i < kMaxDevices; ++i) {
            auto dir = std::make_unique<QTemporaryDir>();
            auto proc = std::make_unique<QProcess>();
            proc->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            proc->start(QStringLiteral(MYRK5_DEVSIM_PATH),
                        {QStringLiteral("--dir"), dir->path(), QStringLiteral("--latency"),
                         QString::number(LatencyMs()), QStringLiteral("--generate"), QString::number(kEntries),
                         QStringLiteral("--seed"), QString::number(i + 1), QStringLiteral("--serial"),
                         QString::number(70000000 + i)});
            if (!proc->waitForStarted(5000) || !proc->waitForReadyRead(5000))
                throw std::runtime_error("myrk5-devsim did not start");
            proc->readAll();
            dirs_.push_back(std::move(dir));
            procs_.push_back(std::move(proc));
        }
    }
    ~Simulators()
    {
        for (auto& p : procs_)
            p->terminate();
        for (auto& p : procs_)
            if (!p->waitForFinished(3000))
                p->kill();
    }
    DeviceSession::Enumerator enumerator(int n) const
    {
        std::vector<std::string> dirs;
        for (int i = 0; i < n; ++i)
            dirs.push_back(dirs_[std::size_t(i)]->path().toStdString());
        return [dirs] {
            std::vector<hid::DeviceInfo> all;
            for (const std::string& d : dirs)
                for (const hid::DeviceInfo& info : hid::EnumerateVirtual(d))
                    all.push_back(info);
            return all;
        };
    }

private:
    std::vector<std::unique_ptr<QTemporaryDir>> dirs_;
    std::vector<std::unique_ptr<QProcess>> procs_;
};

Simulators* sims = nullptr;
double oneDeviceWall = 0;

void BM_DockDevicesAtOnce(benchmark::State& state)
{
    const int n = int(state.range(0));
    double wall = 0, cpu = 0, perDevice = 0;
    long rss = 0;
    for (auto _ : state) {
        QTemporaryDir archive;
        long idle = 0;
        {
            Dock dock;
            dock.fleet().setEnumerator(sims->enumerator(n));
            if (!dock.openArchive(archive.path()).isEmpty()) {
                state.SkipWithError("the archive cannot be written");
                break;
            }
            double devices = 0;
            int whole = 0;
            QObject::connect(&dock, &Dock::jobFinished, [&](DockJob* job) {
                devices += job->record().seconds;
                whole += job->succeeded() && job->record().entries > 0;
            });
            QEventLoop loop;
            QObject::connect(&dock, &Dock::served, &loop, &QEventLoop::quit);
            QTimer::singleShot(120000, &loop, &QEventLoop::quit); // a bound, never reached when it works
            idle = StatusKb("VmRSS");
            ResetPeak();
            const double cpu0 = CpuSeconds();
            const auto t0 = Clock::now();
            dock.start(true);
            loop.exec();
            const double w = std::chrono::duration<double>(Clock::now() - t0).count();
            cpu += CpuSeconds() - cpu0;
            rss += StatusKb("VmHWM") - idle;
            if (whole != n) {
                state.SkipWithError("not every device was downloaded whole");
                break;
            }
            state.SetIterationTime(w);
            wall += w;
            perDevice += devices / n;
        }
    }
    const double it = double(state.iterations());
    if (state.error_occurred() || it <= 0)
        return;
    if (n == 1)
        oneDeviceWall = wall / it;
    state.counters["devices"] = n;
    state.counters["wall_s"] = wall / it;
    state.counters["per_device_s"] = perDevice / it;
    if (oneDeviceWall > 0)
        state.counters["ratio"] = wall / it / oneDeviceWall;
    state.counters["cpu_ms_per_device"] = cpu / it / n * 1e3;
    state.counters["rss_kb_per_device"] = double(rss) / it / n;
    state.counters["latency_ms"] = LatencyMs();
}

BENCHMARK(BM_DockDevicesAtOnce)->Arg(1)->Arg(4)->Arg(16)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        Simulators s;
        sims = &s;
        benchmark::RunSpecifiedBenchmarks();
        sims = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_dock: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
