// `myrk5 stats` over a fleet of logs against `myrk5 decode` of the same files,
// both as whole processes writing to /dev/null (goal: stats no slower), and
// the analysis of one log in memory against decoding it.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "bench/log/loggen.h"
#include "log/analysis.h"
#include "log/loader.h"

using namespace myrk5;

namespace {

constexpr int kFleet = 1000;
constexpr std::int64_t kEntries = 6144;

// A thousand different logs of 6,144 shown entries each, written once.
const QStringList& Fleet()
{
    static QTemporaryDir dir;
    static QStringList files;
    if (files.isEmpty()) {
        for (int i = 0; i < kFleet; ++i) {
            const QString path = dir.filePath(QStringLiteral("unit%1.log").arg(i, 4, 10, QLatin1Char('0')));
            QFile f(path);
            f.open(QIODevice::WriteOnly);
            f.write(bench::MakeLog(kEntries, unsigned(i + 1)));
            files << path;
        }
    }
    return files;
}

void RunMyrk5(benchmark::State& state, const QString& command)
{
    const QStringList args = QStringList {command} + Fleet();
    for (auto _ : state) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.start(QStringLiteral(MYRK5_BIN), args);
        if (!p.waitForFinished(120'000) || p.exitCode() != 0) {
            state.SkipWithError("myrk5 did not end cleanly");
            return;
        }
    }
    state.counters["logs"] = kFleet;
    state.counters["entries/s"] =
        benchmark::Counter(double(kFleet * kEntries), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeFleet(benchmark::State& state) { RunMyrk5(state, QStringLiteral("decode")); }
void BM_StatsFleet(benchmark::State& state) { RunMyrk5(state, QStringLiteral("stats")); }

const QByteArray& OneLog()
{
    static const QByteArray log = bench::MakeLog(kEntries, 7);
    return log;
}

void BM_AnalyseOneLog(benchmark::State& state)
{
    for (auto _ : state) {
        const LogAnalysis a = AnalyseLogBytes(OneLog(), false);
        benchmark::DoNotOptimize(a.Entries);
    }
}

void BM_DecodeOneLog(benchmark::State& state)
{
    for (auto _ : state) {
        LogStreamDecoder decoder {DecodeOptions {}};
        std::int64_t n = 0;
        decoder.Feed(OneLog().constData(), std::size_t(OneLog().size()),
                     [&](const DecodedEntry& e) { n += e.TimeLength; });
        benchmark::DoNotOptimize(n);
    }
}

} // namespace

// On a busy machine add --benchmark_enable_random_interleaving=true so that
// load weighs on decode and stats alike.
BENCHMARK(BM_DecodeFleet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_StatsFleet)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(3);
BENCHMARK(BM_DecodeOneLog)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnalyseOneLog)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
