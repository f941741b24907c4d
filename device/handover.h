// A bell another thread rings for the thread that owns it: rung() follows there, through
// the event loop. Nothing crosses between the threads but the ring itself (an eventfd, or
// on Windows an event object), so what is handed over travels under the caller's own lock.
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

private:
    struct Bell;
    std::unique_ptr<Bell> bell_;
};

}  // namespace myrk5
