// Work that would freeze a window, run on a thread of its own; its result comes back to the
// window's thread. It crosses under a lock of our own: the queued signal's lock is inside Qt,
// where ThreadSanitizer cannot see it order the two.
#pragma once

#include <QObject>
#include <QThread>
#include <memory>
#include <mutex>
#include <utility>

namespace myrk5 {

// Starts work() on a new thread; done(result) follows on context's thread once it has ended,
// and the thread deletes itself after. The thread is returned to be waited for: an owner that
// goes first waits for it and disconnects it from context.
template <class T, class Work, class Done> QThread* RunOffThread(QObject* context, Work work, Done done)
{
    struct Slot {
        std::mutex lock;
        T value;
    };
    auto slot = std::make_shared<Slot>();
    QThread* thread = QThread::create([work = std::move(work), slot]() mutable {
        T value = work();
        const std::lock_guard<std::mutex> hold(slot->lock);
        slot->value = std::move(value);
    });
    QObject::connect(thread, &QThread::finished, context, [thread, slot, done = std::move(done)]() mutable {
        thread->deleteLater();
        T value;
        {
            const std::lock_guard<std::mutex> hold(slot->lock);
            value = std::move(slot->value);
        }
        done(std::move(value));
    });
    thread->start();
    return thread;
}

} // namespace myrk5
