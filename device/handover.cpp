#include "device/handover.h"

#ifdef _WIN32
#include <QCoreApplication>
#include <QEvent>
#else
#include <QSocketNotifier>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cstdint>
#endif

namespace myrk5 {

#ifdef _WIN32
// An event posted to the bell itself. (An event object watched by QWinEventNotifier kept
// the test programs from ending under Wine.)
const QEvent::Type kRing = QEvent::Type(QEvent::registerEventType());
struct HandOver::Bell {
    HandOver* owner;
    void ring() { QCoreApplication::postEvent(owner, new QEvent(kRing)); }
};
#else
struct HandOver::Bell {
    int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    QSocketNotifier notifier {fd, QSocketNotifier::Read};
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

#ifdef _WIN32
HandOver::HandOver(QObject* parent) : QObject(parent), bell_(std::make_unique<Bell>(Bell {this})) { }

void HandOver::customEvent(QEvent*) { emit rung(); }
#else
HandOver::HandOver(QObject* parent) : QObject(parent), bell_(std::make_unique<Bell>())
{
    connect(&bell_->notifier, &QSocketNotifier::activated, this, [this] {
        bell_->quiet();
        emit rung();
    });
}
#endif

HandOver::~HandOver() = default;

void HandOver::ring() { bell_->ring(); }

} // namespace myrk5

#include "moc_handover.cpp"
