// Start-up trace, for the start-up benchmark: with MYRK5_STARTUP_TRACE naming a file,
// each step appends "<step> <µs since main> <monotonic clock ns>" to it. Header only,
// so the benchmark's bare window writes the same lines without linking our libraries.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace myrk5 {

inline void StartupStep(const char* step)
{
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now(); // the first step, at the top of main()
    static const char* const path = std::getenv("MYRK5_STARTUP_TRACE");
    if (!path || !*path)
        return;
    const Clock::time_point now = Clock::now();
    if (std::FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s %lld %lld\n", step,
                     static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count()),
                     static_cast<long long>(
                         std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count()));
        std::fclose(f);
    }
}

} // namespace myrk5
