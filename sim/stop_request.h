// How myrk5-devsim is asked to stop, per platform: SIGINT, SIGTERM or SIGHUP on Unix
// (stop_request_posix.cpp), Ctrl+C, Ctrl+Break or the console closing on Windows
// (stop_request_win.cpp).
#pragma once

#include <chrono>

namespace myrk5::sim {

// Catches the stop requests from construction on. Make it before starting threads: on
// Unix they inherit the blocked signals.
class StopRequests {
public:
    StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;
    // True when a stop was asked for, waiting at most `wait` for one.
    bool asked(std::chrono::milliseconds wait);
};

} // namespace myrk5::sim
