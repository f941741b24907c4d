#include "log/logloader.h"

#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace myrk5 {

namespace {

// QThreadPool hands a task to its thread under a lock inside Qt, which ThreadSanitizer
// does not see; without these it takes the task reading what the UI thread gave it for a race.
#if defined(__SANITIZE_THREAD__)
char loadHandOver;
void HandOverToPool() { __tsan_release(&loadHandOver); }
void TakeOverInPool() { __tsan_acquire(&loadHandOver); }
#else
void HandOverToPool() {}
void TakeOverInPool() {}
#endif

// Reads on a pool thread. It touches no window and may outlive the loader that
// started it: the rows and the progress go through the promise's future.
class LoadTask final : public QRunnable {
public:
    LoadTask(QString fileName, TDecodeOptions options, std::int64_t rowCap, QPromise<TLoadResult> promise)
        : fileName_(std::move(fileName)), options_(std::move(options)), rowCap_(rowCap), promise_(std::move(promise))
    {
    }

    void run() override
    {
        TakeOverInPool();  // first: everything below reads what the UI thread set up
        try {
            promise_.addResult(LoadLogFile(fileName_, options_, rowCap_, [this](std::int64_t rows) {
                promise_.setProgressValue(int(std::min<std::int64_t>(rows, kGridRowCap)));
            }, true));
        } catch (...) {
            promise_.setException(std::current_exception());
        }
        promise_.finish();
    }

private:
    QString fileName_;
    TDecodeOptions options_;
    std::int64_t rowCap_;
    QPromise<TLoadResult> promise_;
};

}  // namespace

LogLoader::LogLoader(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<TLoadResult>::progressValueChanged, this, &LogLoader::progress);
    connect(&watcher_, &QFutureWatcher<TLoadResult>::finished, this, [this] {
        loading_ = false;
        emit finished();
    });
}

LogLoader::~LogLoader() = default;

bool LogLoader::start(const QString& fileName, const TDecodeOptions& options, std::int64_t rowCap)
{
    if (loading_)
        return false;
    loading_ = true;
    QPromise<TLoadResult> promise;
    promise.start();
    watcher_.setFuture(promise.future());
    auto* task = new LoadTask(fileName, options, rowCap, std::move(promise));
    HandOverToPool();
    QThreadPool::globalInstance()->start(task);
    return true;
}

TLoadResult LogLoader::takeResult()
{
    TLoadResult r;
    try {
        if (watcher_.future().resultCount() > 0)
            r = watcher_.future().takeResult();
        else
            r.Error = tr("The log could not be read.");
    } catch (const std::exception& e) {
        r.Error = QString::fromLocal8Bit(e.what());
    }
    return r;
}

}  // namespace myrk5

#include "moc_logloader.cpp"
