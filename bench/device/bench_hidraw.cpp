// A full 6144-entry log download as a whole process, against one simulated device in this
// process (sim::UhidServer over hidraw, sim::VhidServer on the virtual bus).
//
// BM_FullLogVsBareClient/<transport>/latency_ms:<device latency>: `myrk5 download --out FILE`
//   and the bare client (bare_download, bare_client.c: the device opened, the same requests,
//   nothing else) in turn, with `myrk5 --version` beside them for the program's start-up. The
//   first pair's requests and files must be the same, byte for byte. Counters (ms; median, and
//   _min/_max): bare, myrk5, version; ratio = myrk5 / bare pair by pair, ratio_less_startup =
//   (myrk5 - version) / bare.
// BM_ExitAfterLastReply/<transport>: `myrk5 download` from the device's last reply (sent, as
//   the simulator saw it) to the process's end (as wait4 saw it): exit_ms; the bare client's
//   too (bare_exit_ms), which is what ending any process costs there.
//
// Over hidraw it needs /dev/uhid (root and the uhid module): bench/device/hidraw.sh runs it in
// the kernel bench; elsewhere it says so and runs the virtual bus only.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/processes.h"
#include "bench/device/rig.h"

#ifndef MYRK5_BIN
#error "MYRK5_BIN must name the myrk5 executable"
#endif
#ifndef MYRK5_BARE_CLIENT
#error "MYRK5_BARE_CLIENT must name the bare client"
#endif

using namespace myrk5;
using namespace myrk5::bench;

namespace {

constexpr int kEntries = 6144;
constexpr std::uint64_t kReplies = kEntries / 8 + 1; // 768 full blocks + the one with the end marker

std::unique_ptr<SimRig> MakeRig(Transport t, int latencyMs)
{
    sim::SimDevice device;
    device.setLog(sim::GenerateLog(kEntries, 1));
    sim::ServerOptions options;
    options.name = "bench";
    options.faults.latency = std::chrono::milliseconds(latencyMs);
    return std::make_unique<SimRig>(t, std::move(device), std::move(options));
}

std::string Contents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The requests the device got since `from` (its trace's length before), as bytes.
std::vector<std::string> RequestsSince(const sim::SimServer& server, std::size_t from)
{
    std::vector<std::string> out;
    const auto trace = server.trace();
    for (std::size_t i = from; i < trace.size(); ++i)
        out.emplace_back(std::string(1, char(trace[i].reportId)) +
                         std::string(trace[i].data.begin(), trace[i].data.end()));
    return out;
}

// One whole download by program (myrk5 or the bare client), checked: it ended with 0 and the
// device sent the whole log.
struct Download {
    Finished run;
    double exitAfterLastReplyMs = 0;
};
std::optional<Download> RunDownload(SimRig& rig, const std::vector<std::string>& argv)
{
    const std::uint64_t before = rig.server().counters().replies;
    const auto run = Run(argv, Environment(rig.programEnv(), {"MYRK5_VHID_DIR"}));
    if (!run || run->status != 0)
        return std::nullopt;
    const sim::ServerCounters c = rig.server().counters();
    if (c.replies - before != kReplies)
        return std::nullopt;
    return Download {*run, std::chrono::duration<double, std::milli>(run->ended - c.lastReplyAt).count()};
}

void BM_FullLogVsBareClient(benchmark::State& state, Transport transport)
{
    const auto rig = MakeRig(transport, int(state.range(0)));
    const TempDir scratch;
    const std::vector<std::string> myrk5 = {MYRK5_BIN, "download", "--out", scratch.file("myrk5.log")};
    const std::vector<std::string> bare = {MYRK5_BARE_CLIENT, rig->server().hostPath(), scratch.file("bare.log")};
    const std::vector<std::string> version = {MYRK5_BIN, "--version"};
    std::map<std::string, std::vector<double>> series;
    bool checked = false;
    int i = 0;
    for (auto _ : state) {
        std::optional<Download> a, b;
        const std::size_t traced = rig->server().trace().size();
        // Each goes first every other pair, so neither always finds the caches warm.
        if (i++ % 2 == 0) {
            a = RunDownload(*rig, myrk5);
            b = RunDownload(*rig, bare);
        } else {
            b = RunDownload(*rig, bare);
            a = RunDownload(*rig, myrk5);
        }
        const auto v = Run(version, Environment(rig->programEnv(), {"MYRK5_VHID_DIR"}));
        if (!a || !b || !v || v->status != 0) {
            state.SkipWithError("a download did not end whole, or myrk5 --version failed");
            return;
        }
        if (!checked) {
            // Both asked the same, in the same order, and wrote the same file.
            const auto asked = RequestsSince(rig->server(), traced);
            const auto half = asked.begin() + long(asked.size() / 2);
            const char* differs = asked.size() != 2 * kReplies                              ? "the number of requests"
                : !std::equal(asked.begin(), half, half)                                    ? "the requests"
                : Contents(scratch.file("myrk5.log")) != Contents(scratch.file("bare.log")) ? "the file"
                                                                                            : nullptr;
            if (differs) {
                state.SkipWithError((std::string("the bare client and myrk5 differ in ") + differs).c_str());
                return;
            }
            checked = true;
        }
        state.SetIterationTime(a->run.wallMs() / 1e3);
        series["bare_ms"].push_back(b->run.wallMs());
        series["myrk5_ms"].push_back(a->run.wallMs());
        series["version_ms"].push_back(v->wallMs());
        series["ratio"].push_back(a->run.wallMs() / b->run.wallMs());
        series["ratio_less_startup"].push_back((a->run.wallMs() - v->wallMs()) / b->run.wallMs());
    }
    ReportSpreads(state, series);
    state.counters["latency_ms"] = double(state.range(0));
}

void BM_ExitAfterLastReply(benchmark::State& state, Transport transport)
{
    const auto rig = MakeRig(transport, 0);
    const TempDir scratch;
    const std::vector<std::string> myrk5 = {MYRK5_BIN, "download", "--out", scratch.file("myrk5.log")};
    const std::vector<std::string> bare = {MYRK5_BARE_CLIENT, rig->server().hostPath(), scratch.file("bare.log")};
    std::map<std::string, std::vector<double>> series;
    for (auto _ : state) {
        const auto a = RunDownload(*rig, myrk5);
        if (!a) {
            state.SkipWithError("myrk5 download did not end whole");
            return;
        }
        state.SetIterationTime(a->exitAfterLastReplyMs / 1e3);
        series["exit_ms"].push_back(a->exitAfterLastReplyMs);
        series["wall_ms"].push_back(a->run.wallMs());
        const auto b = RunDownload(*rig, bare);
        if (!b) {
            state.SkipWithError("the bare client's download did not end whole");
            return;
        }
        series["bare_exit_ms"].push_back(b->exitAfterLastReplyMs);
    }
    ReportSpreads(state, series);
}

} // namespace

int main(int argc, char** argv)
{
    return RunOnEachTransport(argc, argv, "bench_hidraw", [](Transport t) {
        const std::string at = std::string("/") + TransportName(t);
        benchmark::RegisterBenchmark(("BM_FullLogVsBareClient" + at).c_str(), BM_FullLogVsBareClient, t)
            ->ArgName("latency_ms")
            ->Arg(0)
            ->Arg(1)
            ->Arg(2)
            ->Iterations(11)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_ExitAfterLastReply" + at).c_str(), BM_ExitAfterLastReply, t)
            ->Iterations(21)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    });
}
