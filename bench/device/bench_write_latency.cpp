// How long hid::Device::write() takes while a reader thread waits in read(), as DeviceChannel
// uses the device: opened through the HID layer (hid::Open on the entry it lists), one
// reader, each write a request the simulated device answers before the next write goes.
//
// BM_WriteWhileReading/<transport>/pending: the reader waits in read(kForever), as the link's does.
// BM_WriteWhileReading/<transport>/sliced_lock: an imitation of the reader before the HID layer
//   had its own I/O: it held a lock across read slices of 10 ms, and writes took that lock.
// Time: the mean write() call. Counters (microseconds): p50, p90, p99, max of the writes;
// round_trip_p50, a write to its reply; writes made; starved, 1 when a write waited 10 s for
// the imitation's lock and the run ended there (its 10 s counted).
//
// Over hidraw it needs /dev/uhid (root and the uhid module): bench/device/hidraw.sh runs it in
// the kernel bench; elsewhere it says so and runs the virtual bus only.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/processes.h"
#include "bench/device/rig.h"
#include "protocol/reports.h"

using namespace myrk5;
using namespace myrk5::bench;

namespace {

enum class Reader { Pending, SlicedLock };

// The reader thread and the replies it has seen.
class ReadingDevice {
public:
    ReadingDevice(std::unique_ptr<hid::Device> device, Reader mode) : device_(std::move(device)), mode_(mode)
    {
        thread_ = std::thread([this] { readLoop(); });
    }
    ~ReadingDevice()
    {
        device_->stop();
        thread_.join();
    }

    enum class Wrote { Ok, Failed, Starved };
    Wrote write(const TReport& report)
    {
        if (mode_ == Reader::Pending)
            return device_->write(report) ? Wrote::Ok : Wrote::Failed;
        // The lock is not fair: the reader takes it again at once, and a write may wait for
        // it without end. Past kStarved the run ends.
        std::unique_lock lock(ioMutex_, std::defer_lock);
        if (!lock.try_lock_for(kStarved))
            return Wrote::Starved;
        return device_->write(report) ? Wrote::Ok : Wrote::Failed;
    }
    static constexpr std::chrono::seconds kStarved {10};
    // Waits until n replies have come and the reader waits in read() again, at most 5 s;
    // false when they did not.
    bool waitForReplies(std::uint64_t n)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5),
                                 [&] { return (replies_ >= n && reading_) || ended_; }) &&
            !ended_;
    }

private:
    void readLoop()
    {
        T64ByteArr buf;
        for (;;) {
            {
                const std::lock_guard lock(mutex_);
                reading_ = true;
            }
            changed_.notify_all();
            hid::ReadResult r;
            if (mode_ == Reader::Pending) {
                r = device_->read(buf, hid::Device::kForever);
            } else {
                const std::lock_guard lock(ioMutex_);
                r = device_->read(buf, 10);
            }
            if (r == hid::ReadResult::Timeout)
                continue;
            const std::lock_guard lock(mutex_);
            reading_ = false;
            if (r == hid::ReadResult::Report)
                ++replies_;
            else
                ended_ = true;
            changed_.notify_all();
            if (ended_)
                return;
        }
    }

    std::unique_ptr<hid::Device> device_;
    Reader mode_;
    std::timed_mutex ioMutex_; // the imitation's lock around every read slice and write
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t replies_ = 0;
    bool reading_ = false; // a read has begun since the last reply
    bool ended_ = false;
    std::thread thread_;
};

void BM_WriteWhileReading(benchmark::State& state, Transport transport, Reader mode)
{
    sim::ServerOptions options;
    options.name = "bench";
    SimRig rig(transport, sim::SimDevice {}, options);
    std::string why;
    auto device = hid::Open(rig.info(), &why);
    if (!device) {
        state.SkipWithError(("cannot open the device: " + why).c_str());
        return;
    }
    ReadingDevice reading(std::move(device), mode);
    const TReport request = ReadClockReport();
    // One benchmark iteration of up to `writes` writes, so that a starved run can end early.
    const auto count = std::size_t(state.range(0));
    std::vector<double> writes, roundTrips;
    double total = 0;
    int starved = 0;
    for (auto _ : state) {
        while (writes.size() < count && starved == 0) {
            const auto t0 = Clock::now();
            const auto wrote = reading.write(request);
            const auto t1 = Clock::now();
            writes.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
            total += std::chrono::duration<double>(t1 - t0).count();
            if (wrote == ReadingDevice::Wrote::Starved) {
                ++starved;
                break;
            }
            if (wrote == ReadingDevice::Wrote::Failed || !reading.waitForReplies(writes.size())) {
                state.SkipWithError("a write failed or got no reply");
                return;
            }
            roundTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        state.SetIterationTime(total / double(writes.size()));
    }
    state.counters["writes"] = double(writes.size());
    state.counters["starved"] = starved;
    state.counters["p50_us"] = Quantile(writes, 0.50);
    state.counters["p90_us"] = Quantile(writes, 0.90);
    state.counters["p99_us"] = Quantile(writes, 0.99);
    state.counters["max_us"] = Quantile(writes, 1.0);
    state.counters["round_trip_p50_us"] = Quantile(roundTrips, 0.50);
}

void Register(Transport t)
{
    const std::string name = std::string("BM_WriteWhileReading/") + TransportName(t);
    benchmark::RegisterBenchmark((name + "/pending").c_str(), BM_WriteWhileReading, t, Reader::Pending)
        ->ArgName("writes")
        ->Arg(5000)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
    // Its writes wait for read slices, some for many (seconds): fewer of them.
    benchmark::RegisterBenchmark((name + "/sliced_lock").c_str(), BM_WriteWhileReading, t, Reader::SlicedLock)
        ->ArgName("writes")
        ->Arg(100)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv) { return RunOnEachTransport(argc, argv, "bench_write_latency", Register); }
