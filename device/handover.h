// A bell another thread rings for the thread that owns it: rung() follows there, through
// the event loop. On POSIX nothing crosses between the threads but the ring itself (an
// eventfd), so what is handed over travels under the caller's own lock, plain to the
// thread checker; on Windows the ring is an event posted to the bell.
#pragma once

#include <QObject>
#include <memory>

namespace myrk5 {

class HandOver : public QObject {
    Q_OBJECT
public:
    explicit HandOver(QObject* parent = nullptr);
    ~HandOver() override;
    // Any thread. Rings that come before rung() is handled make one.
    void ring();

signals:
    void rung();

protected:
#ifdef _WIN32
    void customEvent(QEvent* event) override;
#endif

private:
    struct Bell;
    std::unique_ptr<Bell> bell_;
};

} // namespace myrk5
