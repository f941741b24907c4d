#include "log/logloader.h"

#include <QPromise>
#include <QRunnable>
#include <QThreadPool>
#include <algorithm>
#include <mutex>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace myrk5 {

namespace detail {

// The rows of one load, handed from the reading thread to the UI thread. The future
// only tells that the load ended: taking a result out of a future resets its state,
// and a promise destroyed after that (on the pool thread, at any time) would cancel
// and finish it once more.
struct LoadSlot {
    std::mutex lock;
    std::optional<LoadResult> result;

    void put(LoadResult r)
    {
        const std::lock_guard<std::mutex> hold(lock);
        result = std::move(r);
    }
    std::optional<LoadResult> take()
    {
        const std::lock_guard<std::mutex> hold(lock);
        return std::exchange(result, std::nullopt);
    }
};

} // namespace detail

namespace {

// QThreadPool hands a task to its thread under a lock inside Qt, which ThreadSanitizer
// does not see; without these it takes the task reading what the UI thread gave it for a race.
#if defined(__SANITIZE_THREAD__)
char loadHandOver;
void HandOverToPool() { __tsan_release(&loadHandOver); }
void TakeOverInPool() { __tsan_acquire(&loadHandOver); }
#else
void HandOverToPool() { }
void TakeOverInPool() { }
#endif

// Reads on a pool thread. It touches no window and may outlive the loader that
// started it: the rows go through the slot, the progress and the end through the future.
class LoadTask final : public QRunnable {
public:
    LoadTask(QString fileName, DecodeOptions options, std::int64_t rowCap, QPromise<void> promise,
             std::shared_ptr<detail::LoadSlot> slot)
        : fileName_(std::move(fileName)), options_(std::move(options)), rowCap_(rowCap), promise_(std::move(promise)),
          slot_(std::move(slot))
    {
    }

    void run() override
    {
        TakeOverInPool(); // first: everything below reads what the UI thread set up
        LoadResult r;
        try {
            r = LoadLogFile(
                fileName_, options_, rowCap_,
                [this](std::int64_t rows) {
                    promise_.setProgressValue(int(std::min<std::int64_t>(rows, kGridRowCap)));
                },
                true);
        } catch (const std::exception& e) {
            r = {};
            r.Error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            r = {};
            r.Error = LogLoader::tr("The log could not be read.");
        }
        slot_->put(std::move(r));
        promise_.finish();
    }

private:
    QString fileName_;
    DecodeOptions options_;
    std::int64_t rowCap_;
    QPromise<void> promise_;
    std::shared_ptr<detail::LoadSlot> slot_;
};

} // namespace

LogLoader::LogLoader(QObject* parent) : QObject(parent)
{
    connect(&watcher_, &QFutureWatcher<void>::progressValueChanged, this, &LogLoader::progress);
    connect(&watcher_, &QFutureWatcher<void>::finished, this, &LogLoader::onFutureFinished);
}

LogLoader::~LogLoader() = default;

bool LogLoader::start(const QString& fileName, const DecodeOptions& options, std::int64_t rowCap)
{
    if (loading_)
        return false;
    loading_ = true;
    result_.reset();
    slot_ = std::make_shared<detail::LoadSlot>();
    QPromise<void> promise;
    promise.start();
    watcher_.setFuture(promise.future());
    auto* task = new LoadTask(fileName, options, rowCap, std::move(promise), slot_);
    HandOverToPool();
    QThreadPool::globalInstance()->start(task);
    return true;
}

void LogLoader::onFutureFinished()
{
    // Only the end of the load going on counts, and only once: a late signal of an
    // earlier future (or a second one of this) changes nothing.
    if (!loading_ || !watcher_.future().isFinished())
        return;
    loading_ = false;
    result_ = slot_->take();
    if (!result_) { // the task was dropped without running
        result_.emplace();
        result_->Error = tr("The log could not be read.");
    }
    emit finished();
}

LoadResult LogLoader::takeResult()
{
    LoadResult r;
    if (result_)
        r = std::move(*result_);
    else
        r.Error = tr("The log could not be read.");
    result_.reset();
    return r;
}

} // namespace myrk5

#include "moc_logloader.cpp"
