// Start-up of the program against a minimal Qt window program, both run
// offscreen as whole processes that end once their window is shown.
//
// BM_ProgramStartup / BM_MinimalQtWindowStartup: wall time per process, each
// on its own (QProcess).
// BM_PairedStartup: the program and the bare window run in turn, each pair
// back to back, so both see the same machine; the medians of the pairs'
// ratios are reported for
//   to_window   launch to the window shown (the user's wait)
//   in_process  main() to the window shown (the program's own trace)
//   wall, cpu   the whole process, launch to exit (CPU: user + system)
// and the same against a bare window that shows a line of text
// (*_vs_text), which pays for fonts as any window with text must, and against
// plain Qt widgets laid out as the program's first frame (*_vs_widgets): what
// Qt itself costs for such a window, with none of the program's code.
// MYRK5_BENCH_PROGRAM=path runs another build of the program in the pairs.
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bench/processes.h"

namespace {

void RunProcess(benchmark::State& state, const QString& program)
{
    QTemporaryDir bus; // an empty virtual bus: no device, no hidapi surprises
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("MYRK5_QUIT_WHEN_SHOWN", "1");
    env.insert("MYRK5_VHID_DIR", bus.path());
    for (auto _ : state) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(program, {});
        if (!p.waitForFinished(30000) || p.exitCode() != 0) {
            state.SkipWithError("the program did not start and end cleanly");
            return;
        }
    }
}

void BM_ProgramStartup(benchmark::State& state) { RunProcess(state, MYRK5_PROGRAM); }
void BM_MinimalQtWindowStartup(benchmark::State& state) { RunProcess(state, MYRK5_MINIMAL); }

// One run of a program to its window and its end.
struct Run {
    double toWindow = 0; // launch to "shown", ms
    double inProcess = 0; // main() to "shown", ms
    double wall = 0; // launch to exit, ms
    double cpu = 0; // user + system, ms
};

// posix_spawn and wait4 (myrk5::bench::Run): the child's own CPU time, and nothing of QProcess's
// in the wall time.
std::optional<Run> RunOnce(const std::string& program, const std::vector<std::string>& args,
                           const std::string& tracePath, const std::vector<std::string>& envExtra)
{
    QFile::remove(QString::fromStdString(tracePath));
    std::vector<std::string> argv {program};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto finished = myrk5::bench::Run(argv, myrk5::bench::Environment(envExtra));
    if (!finished || finished->status != 0)
        return std::nullopt;
    const long long t0 =
        std::chrono::duration_cast<std::chrono::nanoseconds>(finished->started.time_since_epoch()).count();

    Run run;
    run.wall = finished->wallMs();
    run.cpu = finished->cpuMs;
    // A build without the trace (an earlier one) has the whole-process figures only.
    QFile f(QString::fromStdString(tracePath));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            const auto parts = line.split(' ');
            if (parts.size() == 3 && parts[0] == "shown") {
                run.inProcess = parts[1].toDouble() * 1e-3;
                run.toWindow = double(parts[2].toLongLong() - t0) * 1e-6;
            }
        }
    }
    return run;
}

double Median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// MYRK5_BENCH_PROGRAM may name another build of the program, e.g. an earlier one.
std::string Program()
{
    const char* other = std::getenv("MYRK5_BENCH_PROGRAM");
    return other && *other ? other : MYRK5_PROGRAM;
}

void BM_PairedStartup(benchmark::State& state)
{
    QTemporaryDir dir;
    const std::string trace = dir.filePath("trace").toStdString();
    const std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "MYRK5_QUIT_WHEN_SHOWN=1",
                                          "MYRK5_VHID_DIR=" + dir.path().toStdString(), "MYRK5_STARTUP_TRACE=" + trace};
    std::map<std::string, std::vector<double>> series;
    auto add = [&](const std::string& name, const Run& r) {
        series[name + "_to_window_ms"].push_back(r.toWindow);
        series[name + "_in_process_ms"].push_back(r.inProcess);
        series[name + "_wall_ms"].push_back(r.wall);
        series[name + "_cpu_ms"].push_back(r.cpu);
    };
    auto ratios = [&](const std::string& suffix, const Run& p, const Run& b) {
        if (p.toWindow > 0 && b.toWindow > 0) {
            series["ratio_to_window" + suffix].push_back(p.toWindow / b.toWindow);
            series["ratio_in_process" + suffix].push_back(p.inProcess / b.inProcess);
        }
        series["ratio_wall" + suffix].push_back(p.wall / b.wall);
        series["ratio_cpu" + suffix].push_back(p.cpu / b.cpu);
    };
    int i = 0;
    for (auto _ : state) {
        // The order changes every pair, so neither is always the one with warm caches.
        std::optional<Run> prog, bare, text, widgets;
        auto runProgram = [&] { prog = RunOnce(Program(), {}, trace, env); };
        auto runBare = [&] { bare = RunOnce(MYRK5_MINIMAL, {}, trace, env); };
        auto runText = [&] { text = RunOnce(MYRK5_MINIMAL, {"text"}, trace, env); };
        auto runWidgets = [&] { widgets = RunOnce(MYRK5_MINIMAL, {"widgets"}, trace, env); };
        if (i++ % 2) {
            runProgram();
            runBare();
            runText();
            runWidgets();
        } else {
            runWidgets();
            runText();
            runBare();
            runProgram();
        }
        if (!prog || !bare || !text || !widgets) {
            state.SkipWithError("a program did not start and end cleanly");
            return;
        }
        add("program", *prog);
        add("bare", *bare);
        add("text", *text);
        add("widgets", *widgets);
        ratios("", *prog, *bare);
        ratios("_vs_text", *prog, *text);
        ratios("_vs_widgets", *prog, *widgets);
        series["widgets_vs_bare_cpu"].push_back(widgets->cpu / bare->cpu); // Qt's own floor
    }
    for (const auto& [name, values] : series)
        state.counters[name] = Median(values);
}

} // namespace

BENCHMARK(BM_MinimalQtWindowStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ProgramStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_PairedStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(21);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
