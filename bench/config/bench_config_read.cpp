// The configuration dialog's read: DeviceConfig::readSettings() from its start
// until the flags, the alarm delay and the clock are all in, through
// DeviceSession as the dialog and `myrk5 config` run it. Paired in every
// iteration with the floor: the same three requests as bare request/replies
// over a raw hid::Device against a second simulator with the same latency.
// The simulators run as separate processes. The argument is their reply
// latency in ms: 0 shows the program's own overhead, 1 a device's pace.
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <optional>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "config/configcommands.h"
#include "device/hid/hid.h"
#include "device/session.h"

#ifndef MYRK5_DEVSIM_PATH
#error "MYRK5_DEVSIM_PATH must name the myrk5-devsim executable"
#endif

using namespace myrk5;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kReadsPerIteration = 50;

// One myrk5-devsim on its own bus folder; gone with the object.
class Devsim {
public:
    explicit Devsim(int latencyMs)
    {
        if (!dir_.isValid())
            throw std::runtime_error("no temporary folder");
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MYRK5_VHID_DIR"), dir_.path());
        proc_.setProcessEnvironment(env);
        proc_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc_.start(QStringLiteral(MYRK5_DEVSIM_PATH), {QStringLiteral("--latency"), QString::number(latencyMs)});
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

private:
    QTemporaryDir dir_;
    QProcess proc_;
};

// The three requests of the read, as bare request/replies; seconds, or negative on failure.
double BareReads(hid::Device& dev)
{
    const TReport requests[] = {ReadFlagsReport(), ReadAlarmDelayReport(), ReadClockReport()};
    T64ByteArr reply;
    const auto t0 = Clock::now();
    for (const TReport& r : requests)
        if (!dev.write(r) || dev.read(reply, 1000) != hid::ReadResult::Report)
            return -1;
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One readSettings() until all three values are in; seconds, or negative on failure.
double ProgramRead(DeviceConfig& config)
{
    QEventLoop loop;
    std::optional<ConfigResult> result;
    QObject::connect(&config, &DeviceConfig::finished, &loop, [&](const ConfigResult& r) {
        result = r;
        loop.quit();
    });
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    const auto t0 = Clock::now();
    if (!config.readSettings())
        return -1;
    loop.exec();
    const double t = std::chrono::duration<double>(Clock::now() - t0).count();
    const bool all =
        result && result->ok() && result->values.flags && result->values.alarmDelay && result->values.clock;
    return all ? t : -1;
}

void BM_ConfigRead(benchmark::State& state)
{
    const int latency = int(state.range(0));
    const Devsim program(latency), reference(latency);

    DeviceSession session;
    session.setEnumerator([dir = program.dir()] { return hid::EnumerateVirtual(dir); });
    const auto refs = hid::EnumerateVirtual(reference.dir());
    auto bare = refs.empty() ? nullptr : hid::OpenVirtual(refs.front());
    if (!session.Poll(true) || !bare) {
        state.SkipWithError("no device on the bus");
        return;
    }
    DeviceConfig config(&session);
    // The first read starts the reader thread; keep that out of the figures.
    if (ProgramRead(config) < 0 || BareReads(*bare) < 0) {
        state.SkipWithError("the simulator did not answer");
        return;
    }
    double wall = 0, floor = 0;
    for (auto _ : state) {
        double w = 0, f = 0;
        // Interleaved, so that both see the same load on the machine.
        for (int i = 0; i < kReadsPerIteration; ++i) {
            const double p = ProgramRead(config);
            const double b = BareReads(*bare);
            if (p < 0 || b < 0) {
                state.SkipWithError("the simulator did not answer");
                return;
            }
            w += p;
            f += b;
        }
        state.SetIterationTime(w / kReadsPerIteration);
        wall += w;
        floor += f;
    }
    const double n = double(state.iterations()) * kReadsPerIteration;
    state.counters["read_us"] = wall / n * 1e6;
    state.counters["bare3_us"] = floor / n * 1e6;
    state.counters["ratio"] = wall / floor;
    session.detach();
}

BENCHMARK(BM_ConfigRead)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_config_read: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
