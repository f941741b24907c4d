#include "logui/logprinting.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPrinter>

#include "log/logdocument.h"
#include "log/printlayout.h"
#include "logui/logprintjob.h"
#include "ui/progressform.h"
#include "ui/prompts.h"

namespace myrk5 {

namespace {
// Short printouts end before a dialog would be worth showing.
constexpr qint64 kProgressAfterMs = 700;
} // namespace

LogPrinting::LogPrinting(QWidget* window, std::shared_ptr<Prompts> prompts)
    : QObject(window), window_(window), prompts_(std::move(prompts))
{
}

LogPrinting::~LogPrinting()
{
    if (job_) { // finishes the printout
        delete job_.data();
        QApplication::restoreOverrideCursor();
    }
}

void LogPrinting::setProgressDialog(TformProgress* progress) { progress_ = progress; }

void LogPrinting::PrintLog(const LogDocument& log, const std::vector<int>& order)
{
    if (job_)
        return; // one printout at a time
    const QString& fileName = log.fileName();
    if (const QString refusal = PrintRefusal(log.rowCount()); !refusal.isEmpty()) {
        prompts_->message(window_, refusal);
        return;
    }
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setDocName(PrintDocument(fileName).Title);
    const QString folder = !pdfFolder_.isEmpty() ? pdfFolder_ : folder_ ? folder_() : QString();
    const QString proposed =
        folder.isEmpty() ? QString() : QDir(folder).filePath(QFileInfo(fileName).completeBaseName() + ".pdf");
    if (!prompts_->printDialog(window_, *printer, proposed))
        return;
    if (!printer->outputFileName().isEmpty())
        pdfFolder_ = QFileInfo(printer->outputFileName()).absolutePath(); // the next PDF goes there too
    printer->setPageOrientation(QPageLayout::Portrait); // whatever the dialog chose
    PrintDocument doc = PrintDocument::Of(log, order);

    auto* job = new LogPrintJob(std::move(printer), std::move(doc), this);
    if (!job->Start()) {
        const QString error = job->Error();
        delete job;
        prompts_->warning(window_, error);
        return;
    }
    job_ = job;
    connect(job, &LogPrintJob::progress, this, &LogPrinting::onProgress);
    connect(job, &LogPrintJob::finished, this, &LogPrinting::onFinished);
    clock_.start();
    progressShown_ = false;
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void LogPrinting::onProgress(int done, int total)
{
    if (!progress_ || clock_.elapsed() < kProgressAfterMs)
        return;
    if (!progressShown_) {
        progressShown_ = true;
        progress_->showProgress("Please Wait...  Printing", total);
        progress_->setCancelVisible(false); // a page sent to the printer cannot be called back
    }
    progress_->setPosition(done);
}

void LogPrinting::onFinished(const QString& error)
{
    QApplication::restoreOverrideCursor();
    if (progressShown_ && progress_) {
        progress_->hide();
        progress_->setCancelVisible(true);
    }
    progressShown_ = false;
    job_->deleteLater();
    job_ = nullptr;
    if (!error.isEmpty())
        prompts_->warning(window_, error);
}

} // namespace myrk5

#include "moc_logprinting.cpp"
