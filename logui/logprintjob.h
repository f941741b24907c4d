// One printout of the log on a printer chosen in the print dialog, drawn a few
// pages per timer step so the window stays responsive. Printing to a PDF file
// goes through a file that appears only when complete.
#pragma once

#include <QObject>
#include <QPrinter>
#include <QTimer>
#include <memory>

#include "log/printlayout.h"

namespace myrk5 {

class LogPrintJob : public QObject {
    Q_OBJECT
public:
    LogPrintJob(std::unique_ptr<QPrinter> printer, PrintDocument doc, QObject* parent = nullptr);
    // An unfinished job is drawn to its end first: the printout is not lost,
    // and the printer is never left with an open document.
    ~LogPrintJob() override;

    // Lays out the pages and starts printing. False, with nothing printed, when
    // a line is too long for a page or the printer cannot be started.
    bool Start();
    QString Error() const { return error_; }
    int Total() const { return run_ ? run_->Total() : 0; }
    int Done() const { return run_ ? run_->Done() : 0; }
    bool Running() const { return running_; }

    // Time drawn per step before the window gets its turn.
    static constexpr int kStepMs = 40;

signals:
    void progress(int done, int total);
    // error is empty when every page was drawn.
    void finished(const QString& error);

private:
    void StepPages();
    // Ends the document; empty, or why the output failed.
    QString Complete();
    void Abort();

    std::unique_ptr<QPrinter> printer_;
    PrintDocument doc_;
    std::unique_ptr<PdfOutput> pdf_;
    std::unique_ptr<PrintRun> run_;
    QTimer step_;
    QString error_;
    bool running_ = false;
};

} // namespace myrk5
