// Runs a step on the UI thread from a worker and waits for it, like a
// synchronised call, but the wait gives up when the worker is asked to stop
// or the target object dies, so the UI thread may stop workers without deadlock.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>

namespace myrk5 {

template <class F>
bool CallOnUi(QObject* ctx, std::stop_token st, F&& f)
{
    if (QThread::currentThread() == ctx->thread()) {
        f();
        return true;
    }
    struct State {
        std::mutex m;
        std::condition_variable_any cv;
        int phase = 0;  // 0 queued, 1 running, 2 done, 3 abandoned
    };
    auto s = std::make_shared<State>();
    QPointer<QObject> guard(ctx);
    QMetaObject::invokeMethod(ctx, [s, fn = std::forward<F>(f)]() mutable {
        {
            std::lock_guard lock(s->m);
            if (s->phase != 0)
                return;
            s->phase = 1;
        }
        fn();
        {
            std::lock_guard lock(s->m);
            s->phase = 2;
        }
        s->cv.notify_all();
    }, Qt::QueuedConnection);
    std::unique_lock lock(s->m);
    for (;;) {
        // Wake now and then to notice a context that died with the step still queued.
        s->cv.wait_for(lock, st, std::chrono::milliseconds(200), [&] { return s->phase == 2; });
        if (s->phase == 2)
            return true;
        if (s->phase == 0 && (st.stop_requested() || guard.isNull())) {
            s->phase = 3;
            return false;
        }
        // phase 1: the step is running on the UI thread; it will finish.
        if (s->phase == 1)
            s->cv.wait(lock, [&] { return s->phase == 2; });
    }
}

}  // namespace myrk5
