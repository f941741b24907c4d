#include "sim/stop_request.h"

#include <csignal>
#include <ctime>

namespace myrk5::sim {

namespace {

sigset_t StopSignals()
{
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    return s;
}

} // namespace

// The signals are taken by sigtimedwait; the server thread inherits the mask.
StopRequests::StopRequests()
{
    const sigset_t s = StopSignals();
    pthread_sigmask(SIG_BLOCK, &s, nullptr);
}

bool StopRequests::asked(std::chrono::milliseconds wait)
{
    const sigset_t s = StopSignals();
    const timespec tick {time_t(wait.count() / 1000), long(wait.count() % 1000) * 1000 * 1000};
    return sigtimedwait(&s, nullptr, &tick) > 0;
}

} // namespace myrk5::sim
