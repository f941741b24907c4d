#include "cli/interrupt.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace myrk5::cli {

namespace {

int wakeFd[2] = {-1, -1};

// Only async-signal-safe work here: one byte down the pipe.
void Heard(int)
{
    const char b = 1;
    [[maybe_unused]] const auto n = ::write(wakeFd[1], &b, 1);
}

} // namespace

void OnInterrupt(std::function<void()> then)
{
    if (wakeFd[0] < 0) {
        if (::pipe(wakeFd) != 0)
            return;
        ::fcntl(wakeFd[1], F_SETFL, O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(wakeFd[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [then = std::move(then)] {
        char b[16];
        [[maybe_unused]] const auto n = ::read(wakeFd[0], b, sizeof b);
        then();
    });
    struct sigaction sa { };
    sa.sa_handler = Heard;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

} // namespace myrk5::cli
