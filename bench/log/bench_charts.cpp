// The "Charts" window opened and painted offscreen for a 9,999-row log,
// against loading the same log into the grid and painting it (goal: within 1.5).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include "bench/log/loggen.h"
#include "log/logdocument.h"
#include "logui/chartsform.h"
#include "logui/loggridview.h"

using namespace myrk5;

namespace {

const QString& LogFile()
{
    static QTemporaryDir dir;
    static const QString path = dir.filePath(QStringLiteral("bench9999.log"));
    if (!QFile::exists(path)) {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bench::MakeLog(9999));
    }
    return path;
}

const QSize kWindow(1000, 680);

// What the main window does for a log: clear, load up to the cap, paint.
void BM_GridLoadAndPaint(benchmark::State& state)
{
    LogDocument log;
    LogGridView grid(&log);
    grid.resize(kWindow);
    grid.show();
    for (auto _ : state) {
        grid.ClearGrid();
        log.load(LogFile(), DecodeOptions {}, kGridRowCap, true);
        benchmark::DoNotOptimize(grid.grab());
    }
    state.counters["rows"] = grid.logModel()->EntryCount();
}

// The log the grid shows, as the window holds it.
const LogDocument& Shown()
{
    static LogDocument* log = [] {
        auto* d = new LogDocument;
        d->load(LogFile(), DecodeOptions {}, kGridRowCap, true);
        return d;
    }();
    return *log;
}

// The first click on "Charts": the window is made, analyses the log shown and paints.
void BM_ChartsOpenAndPaint(benchmark::State& state)
{
    const LogDocument& log = Shown();
    for (auto _ : state) {
        ChartsForm charts;
        charts.resize(kWindow);
        charts.setDocument(&log);
        charts.show();
        benchmark::DoNotOptimize(charts.grab());
    }
}

// Later clicks: the window exists and analyses the log again.
void BM_ChartsReopenAndPaint(benchmark::State& state)
{
    const LogDocument& log = Shown();
    ChartsForm charts;
    charts.resize(kWindow);
    charts.show();
    for (auto _ : state) {
        charts.setDocument(&log);
        benchmark::DoNotOptimize(charts.grab());
    }
}

} // namespace

BENCHMARK(BM_GridLoadAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChartsOpenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ChartsReopenAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
