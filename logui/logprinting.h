// "Print Log": the print dialog, then the printout in steps, with a progress dialog
// once it takes long enough to need one. One printout at a time.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <vector>

#include "logui/logprintjob.h"

class QWidget;

namespace myrk5 {

class LogDocument;
class Prompts;
class TformProgress;

class LogPrinting : public QObject {
    Q_OBJECT
public:
    LogPrinting(QWidget* window, std::shared_ptr<Prompts> prompts);
    // An unfinished printout is drawn to its end: nothing is lost.
    ~LogPrinting() override;

    void setProgressDialog(TformProgress* progress);
    // Where a PDF is proposed until one is printed: the folder the log dialogs remember.
    void setFolder(std::function<QString()> folder) { folder_ = std::move(folder); }
    bool isPrinting() const { return job_ != nullptr; }
    // The log's rows in the grid's order (indices into its rows), titled with its file name;
    // tells the user when there is nothing to print. A PDF's metadata carries the log's
    // device serial when it is known.
    void PrintLog(const LogDocument& log, const std::vector<int>& order);

private:
    void onProgress(int done, int total);
    void onFinished(const QString& error);

    QWidget* window_;
    std::shared_ptr<Prompts> prompts_;
    QPointer<TformProgress> progress_;
    QPointer<LogPrintJob> job_;
    QElapsedTimer clock_;
    bool progressShown_ = false;
    std::function<QString()> folder_;
    QString pdfFolder_; // where the last PDF went
};

} // namespace myrk5
