// Loading a .log file for the grid off the UI thread. The main window loads
// through it, and so do the tests of the grid, the search and the printing.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QString>

#include "log/loader.h"

namespace myrk5 {

class LogLoader : public QObject {
    Q_OBJECT
public:
    explicit LogLoader(QObject* parent = nullptr);
    ~LogLoader() override;

    // Starts reading the file; the window reads no further than the grid can show.
    // False while a load is going on.
    bool start(const QString& fileName, const TDecodeOptions& options, std::int64_t rowCap = kGridRowCap);
    bool isLoading() const { return loading_; }
    // The rows read, once finished() has come; taken once.
    TLoadResult takeResult();

signals:
    // Rows decoded so far, every thousand.
    void progress(int rows);
    void finished();

private:
    QFutureWatcher<TLoadResult> watcher_;
    bool loading_ = false;
};

}  // namespace myrk5
