// The window's printout of a 9,999-row log into a PDF chosen in the print
// dialog: the whole job, and the longest time the window waits for one step
// of it (the start with the page layout, or one timer step of pages).
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "bench/log/loggen.h"
#include "log/loader.h"
#include "logui/logprintjob.h"

using namespace myrk5;

namespace {

void BM_PrintJob9999(benchmark::State& state)
{
    QTemporaryDir dir;
    const LoadResult loaded = DecodeLogBytes(bench::MakeLog(9999), DecodeOptions {});
    double longestMs = 0;
    int steps = 0;
    for (auto _ : state) {
        PrintDocument doc(dir.filePath("bench.log"));
        for (const LogRow& r : loaded.Rows)
            doc.AddRow(r);
        auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(dir.filePath("job.pdf"));
        LogPrintJob job(std::move(printer), std::move(doc));
        QEventLoop loop;
        QObject::connect(&job, &LogPrintJob::progress, [&] { ++steps; });
        QObject::connect(&job, &LogPrintJob::finished, &loop, &QEventLoop::quit);
        // A heartbeat on the event loop: the longest gap between two beats is
        // the longest the window could not react.
        QElapsedTimer clock;
        qint64 last = 0;
        QTimer beat;
        QObject::connect(&beat, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            longestMs = std::max(longestMs, double(now - last) / 1e6);
            last = now;
        });
        beat.start(0);
        clock.start();
        if (!job.Start()) {
            state.SkipWithError("the job did not start");
            return;
        }
        loop.exec();
    }
    state.counters["longest_step_ms"] = longestMs;
    state.counters["steps"] = double(steps) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_PrintJob9999)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
