// One simulated device in the benchmark's own process, on the virtual bus (a folder of its
// own) or as a kernel HID device through /dev/uhid (root and the uhid module: the kernel
// bench, scripts/kernel-vm/run.sh), found by the HID layer as the program finds it.
#pragma once

#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <map>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "bench/processes.h"
#include "device/hid/hid.h"
#include "sim/uhid_server.h"
#include "sim/vhid_server.h"

namespace myrk5::bench {

enum class Transport { Virtual, Hidraw };
inline const char* TransportName(Transport t) { return t == Transport::Hidraw ? "hidraw" : "virtual"; }

// Empty when /dev/uhid can be opened, else why not.
inline std::string UhidUnavailable()
{
    const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return std::string("/dev/uhid: ") + std::strerror(errno);
    ::close(fd);
    return {};
}

class SimRig {
public:
    SimRig(Transport transport, sim::SimDevice device, sim::ServerOptions options) : transport_(transport)
    {
        if (transport == Transport::Virtual) {
            dir_ = std::make_unique<TempDir>();
            options.dir = dir_->path();
            server_ = std::make_unique<sim::VhidServer>(std::move(device), std::move(options));
        } else {
            server_ = std::make_unique<sim::UhidServer>(std::move(device), std::move(options));
        }
        server_->start();
    }
    ~SimRig() { server_->stop(); }
    SimRig(const SimRig&) = delete;
    SimRig& operator=(const SimRig&) = delete;

    sim::SimServer& server() { return *server_; }
    // The environment a program started now needs to find this device and no other bus's.
    std::vector<std::string> programEnv() const
    {
        return transport_ == Transport::Virtual ? std::vector<std::string> {"MYRK5_VHID_DIR=" + dir_->path()}
                                                : std::vector<std::string> {};
    }
    // The entry the HID layer lists for the device; its path is empty when it lists none.
    hid::DeviceInfo info() const
    {
        const auto all =
            transport_ == Transport::Virtual ? hid::EnumerateVirtual(dir_->path()) : hid::EnumerateHidapi();
        for (const hid::DeviceInfo& d : all)
            if (d.path == server_->hostPath())
                return d;
        return {};
    }

private:
    Transport transport_;
    std::unique_ptr<TempDir> dir_; // the virtual bus
    std::unique_ptr<sim::SimServer> server_;
};

// Each series as its median, with _min and _max beside it.
inline void ReportSpreads(benchmark::State& state, const std::map<std::string, std::vector<double>>& series)
{
    for (const auto& [name, values] : series) {
        const Spread s = SpreadOf(values);
        state.counters[name] = s.median;
        state.counters[name + "_min"] = s.min;
        state.counters[name + "_max"] = s.max;
    }
}

// The main of a benchmark program whose cases run on each transport: add registers them for
// one. Over hidraw only where /dev/uhid opens; elsewhere it says why, once.
inline int RunOnEachTransport(int argc, char** argv, const char* program, const std::function<void(Transport)>& add)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    add(Transport::Virtual);
    const std::string why = UhidUnavailable();
    if (why.empty())
        add(Transport::Hidraw);
    else
        std::printf("%s: over hidraw nothing is run: %s (needs root and the uhid module; "
                    "bench/device/hidraw.sh runs it in the kernel bench)\n",
                    program, why.c_str());
    try {
        benchmark::RunSpecifiedBenchmarks();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace myrk5::bench
