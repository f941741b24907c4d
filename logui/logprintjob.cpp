#include "logui/logprintjob.h"

#include <limits>

namespace myrk5 {

LogPrintJob::LogPrintJob(std::unique_ptr<QPrinter> printer, PrintDocument doc, QObject* parent)
    : QObject(parent), printer_(std::move(printer)), doc_(std::move(doc))
{
    step_.setSingleShot(true);
    step_.setInterval(0);
    connect(&step_, &QTimer::timeout, this, &LogPrintJob::StepPages);
}

LogPrintJob::~LogPrintJob()
{
    if (!running_)
        return;
    if (run_->Step(std::numeric_limits<qint64>::max()))
        Complete();
    else
        Abort();
}

bool LogPrintJob::Start()
{
    QPagedPaintDevice* device = printer_.get();
    if (printer_->outputFormat() == QPrinter::PdfFormat) {
        pdf_ = std::make_unique<PdfOutput>(printer_->outputFileName(), printer_->pageLayout(), printer_->resolution(),
                                           doc_.Title, doc_.DeviceSerial);
        if (!pdf_->Open()) {
            error_ = pdf_->Error();
            pdf_.reset();
            return false;
        }
        device = &pdf_->Device();
    }
    // A printer that makes its own copies gets the pages once.
    const int copies = printer_->outputFormat() == QPrinter::NativeFormat && printer_->supportsMultipleCopies()
        ? 1
        : printer_->copyCount();
    PrintPlan plan = LayOutPages(doc_, device->width(), device->height(), FontMeasure(PrintFont(), device));
    if (!plan.ok()) {
        error_ = plan.Error;
        pdf_.reset(); // nothing begun, no file
        return false;
    }
    run_ = std::make_unique<PrintRun>(doc_, std::move(plan), copies, printer_->collateCopies());
    if (!run_->Begin(*device)) {
        error_ = pdf_ ? QStringLiteral("Cannot write \"%1\".").arg(printer_->outputFileName())
                      : QStringLiteral("Could not start printing on \"%1\".").arg(printer_->printerName());
        run_.reset();
        pdf_.reset();
        return false;
    }
    running_ = true;
    step_.start();
    return true;
}

void LogPrintJob::StepPages()
{
    if (!running_)
        return;
    const bool complete = run_->Step(kStepMs);
    emit progress(run_->Done(), run_->Total());
    if (run_->Failed()) {
        Abort();
        error_ = QStringLiteral("The printer could not start a new page.");
        emit finished(error_);
    } else if (complete) {
        error_ = Complete();
        emit finished(error_);
    } else {
        step_.start();
    }
}

QString LogPrintJob::Complete()
{
    running_ = false;
    run_->End();
    return pdf_ && !pdf_->Commit() ? pdf_->Error() : QString();
}

void LogPrintJob::Abort()
{
    step_.stop();
    running_ = false;
    if (!pdf_)
        printer_->abort(); // where the platform allows it
    run_->End();
    if (pdf_)
        pdf_->Cancel();
}

} // namespace myrk5

#include "moc_logprintjob.cpp"
