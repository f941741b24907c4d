#include "device/handover.h"

#ifdef _WIN32
#include <QWinEventNotifier>
#include <windows.h>
#else
#include <QSocketNotifier>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdint>
#endif

namespace myrk5 {

#ifdef _WIN32
struct HandOver::Bell {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto-reset
    QWinEventNotifier notifier{event};
    // The notifier lets go of the handle before it is closed (the body runs before the members go).
    ~Bell()
    {
        notifier.setEnabled(false);
        CloseHandle(event);
    }
    void ring() { SetEvent(event); }
    void quiet() {}
};
#else
struct HandOver::Bell {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    QSocketNotifier notifier{fd, QSocketNotifier::Read};
    // The notifier lets go of the descriptor before it is closed (the body runs before the members go).
    ~Bell()
    {
        notifier.setEnabled(false);
        ::close(fd);
    }
    void ring()
    {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(fd, &one, sizeof one);
    }
    void quiet()
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    }
};
#endif

HandOver::HandOver(QObject* parent) : QObject(parent), bell_(std::make_unique<Bell>())
{
#ifdef _WIN32
    connect(&bell_->notifier, &QWinEventNotifier::activated, this, [this] { emit rung(); });
#else
    connect(&bell_->notifier, &QSocketNotifier::activated, this, [this] {
        bell_->quiet();
        emit rung();
    });
#endif
}

HandOver::~HandOver() = default;

void HandOver::ring() { bell_->ring(); }

}  // namespace myrk5

#include "moc_handover.cpp"
