// `myrk5 dock --archive DIR --once` as a whole process, 16 devices against one: each device a
// myrk5-devsim process of its own with a full 6144-entry log, answering after
// MYRK5_BENCH_LATENCY_MS (default 2 ms), on the virtual bus or, made through /dev/uhid, over
// hidraw (root and the uhid module: bench/device/hidraw.sh runs it in the kernel bench).
//
// BM_DockProcess/<transport>: a dock of one and a dock of 16 in turn (the 15 others started
// before the dock of 16 and ended after it). Each dock must print one line per device, each
// downloaded whole. Counters (s; median, and _min/_max): one, sixteen, and the dock process's
// CPU time (user + system) one_cpu, sixteen_cpu; ratio = sixteen / one, pair by pair.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/device/rig.h"

#ifndef MYRK5_BIN
#error "MYRK5_BIN must name the myrk5 executable"
#endif
#ifndef MYRK5_DEVSIM_PATH
#error "MYRK5_DEVSIM_PATH must name the myrk5-devsim executable"
#endif

using namespace myrk5;
using namespace myrk5::bench;

namespace {

constexpr int kEntries = 6144;
constexpr int kDevices = 16;

int LatencyMs()
{
    const char* v = std::getenv("MYRK5_BENCH_LATENCY_MS");
    return v && *v ? std::atoi(v) : 2;
}

std::unique_ptr<Beside> StartDevice(Transport t, const std::string& bus, int i)
{
    std::vector<std::string> argv = {
        MYRK5_DEVSIM_PATH,           "--generate", std::to_string(kEntries),     "--seed",
        std::to_string(i + 1),       "--serial",   std::to_string(70000000 + i), "--latency",
        std::to_string(LatencyMs()), "--name",     "dock" + std::to_string(i)};
    if (t == Transport::Hidraw)
        argv.push_back("--uhid");
    else
        argv.insert(argv.end(), {"--dir", bus});
    return std::make_unique<Beside>(argv);
}

// Every line the dock printed is a device downloaded whole: "serial model entries 0 ok ...".
bool DockedWhole(const std::string& out, int devices)
{
    std::ifstream in(out);
    int whole = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string serial, model, entries, givenUp, outcome;
        std::getline(fields, serial, '\t');
        std::getline(fields, model, '\t');
        std::getline(fields, entries, '\t');
        std::getline(fields, givenUp, '\t');
        std::getline(fields, outcome, '\t');
        whole += outcome == "ok" && std::atoi(entries.c_str()) > 0;
    }
    return whole == devices;
}

void BM_DockProcess(benchmark::State& state, Transport t)
{
    const TempDir scratch;
    const TempDir bus;
    const std::vector<std::string> env =
        t == Transport::Virtual ? Environment({"MYRK5_VHID_DIR=" + bus.path()}) : Environment({}, {"MYRK5_VHID_DIR"});
    const auto first = StartDevice(t, bus.path(), 0);
    std::map<std::string, std::vector<double>> series;
    int runs = 0;
    // One dock of n devices into a new archive; nullopt when it failed.
    const auto dock = [&](int n) -> std::optional<Finished> {
        const std::string archive = scratch.file("archive" + std::to_string(runs++));
        const std::string out = scratch.file("out");
        const auto r = Run({MYRK5_BIN, "dock", "--archive", archive, "--once"}, env, out, scratch.file("err"));
        if (r && r->status == 0 && DockedWhole(out, n))
            return r;
        return std::nullopt;
    };
    int i = 0;
    for (auto _ : state) {
        std::optional<Finished> one, sixteen;
        // Each goes first every other pair.
        if (i++ % 2 == 0)
            one = dock(1);
        {
            std::vector<std::unique_ptr<Beside>> others;
            for (int k = 1; k < kDevices; ++k)
                others.push_back(StartDevice(t, bus.path(), k));
            sixteen = dock(kDevices);
        }
        if (i % 2 == 0)
            one = dock(1);
        if (!one || !sixteen) {
            state.SkipWithError("a dock did not end with every device downloaded whole");
            return;
        }
        state.SetIterationTime(sixteen->wallMs() / 1e3);
        series["one_s"].push_back(one->wallMs() / 1e3);
        series["sixteen_s"].push_back(sixteen->wallMs() / 1e3);
        series["one_cpu_s"].push_back(one->cpuMs / 1e3);
        series["sixteen_cpu_s"].push_back(sixteen->cpuMs / 1e3);
        series["ratio"].push_back(sixteen->wallMs() / one->wallMs());
    }
    ReportSpreads(state, series);
    state.counters["latency_ms"] = LatencyMs();
}

} // namespace

int main(int argc, char** argv)
{
    return RunOnEachTransport(argc, argv, "bench_dock_process", [](Transport t) {
        benchmark::RegisterBenchmark((std::string("BM_DockProcess/") + TransportName(t)).c_str(), BM_DockProcess, t)
            ->Iterations(7)
            ->UseManualTime()
            ->Unit(benchmark::kSecond);
    });
}
