// Time from process start to the main window shown: the program against a
// minimal Qt window program, both run offscreen as whole processes.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void RunProcess(benchmark::State& state, const QString& program)
{
    QTemporaryDir bus;  // an empty virtual bus: no device, no hidapi surprises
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

}  // namespace

BENCHMARK(BM_MinimalQtWindowStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ProgramStartup)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
