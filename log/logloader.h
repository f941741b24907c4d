// Loading a .log file off the UI thread with LoadLogFile: the road LogDocument::open
// takes for the window.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "log/loader.h"

namespace myrk5 {

namespace detail {
struct LoadSlot;
}

class LogLoader : public QObject {
    Q_OBJECT
public:
    explicit LogLoader(QObject* parent = nullptr);
    ~LogLoader() override;

    // Starts reading the file; the window reads no further than the grid can show.
    // False while a load is going on.
    bool start(const QString& fileName, const DecodeOptions& options, std::int64_t rowCap = kGridRowCap);
    bool isLoading() const { return loading_; }
    // The rows read, once finished() has come; taken once.
    LoadResult takeResult();

signals:
    // Rows decoded so far, every thousand.
    void progress(int rows);
    // Once per load, whatever order the reading thread and this one end in.
    void finished();

private:
    void onFutureFinished();

    QFutureWatcher<void> watcher_;
    // Where the reading thread leaves the rows; a new one for every load.
    std::shared_ptr<detail::LoadSlot> slot_;
    std::optional<LoadResult> result_;
    bool loading_ = false;
};

} // namespace myrk5
