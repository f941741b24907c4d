#include "app/downloadflow.h"

#include "app/counterpanel.h"

#include <QDateTime>
#include <QDir>
#include <exception>

#include "fleet/custody.h"
#include "log/drives.h"
#include "ui/progressform.h"
#include "ui/prompts.h"
#include "ui/trafficpanel.h"

namespace myrk5 {

DownloadFlow::DownloadFlow(QWidget* window, DeviceSession* session, std::shared_ptr<Prompts> prompts,
                           TrafficPanel* traffic, CounterPanel* counters, std::shared_ptr<DialogFolder> logFolder)
    : QObject(window), window_(window), session_(session), prompts_(std::move(prompts)), traffic_(traffic),
      download_(session), logFolder_(std::move(logFolder))
{
    connect(&download_, &LogDownload::traffic, traffic_, &TrafficPanel::addLine);
    connect(&download_, &LogDownload::counterChanged, counters, &CounterPanel::setCount);
    connect(&download_, &LogDownload::progressStep, this, [this] {
        if (progress_) {
            progress_->StepIt();
            progress_->show();
        }
    });
    // The window stays locked until the download is recorded (its clock read too) and told.
    connect(&download_, &LogDownload::downloadDone, this, [this] {
        traffic_->resume();
        if (progress_)
            progress_->hide();
    });
    connect(&download_, &LogDownload::finished, this, &DownloadFlow::onFinished);
}

void DownloadFlow::setProgressDialog(TformProgress* progress)
{
    progress_ = progress;
    if (progress)
        connect(progress, &TformProgress::cancelClicked, &download_, &LogDownload::cancel);
}

void DownloadFlow::btnDownloadLogClick(bool useDriveLog)
{
    if (!useDriveLog) {
        DownloadJunkLog();
        return;
    }
    QString path;
    try {
        path = driveList_ ? GetLogFromUSBDrive(driveList_(), &DriveReady) : GetLogFromUSBDrive();
    } catch (const std::exception& e) { // the system could not list its drives
        prompts_->warning(window_, QString::fromStdString(e.what()));
        return;
    }
    if (!path.isEmpty())
        emit received(path, false, session_->deviceSerial(), OpResult {}); // read in place on the device's drive
    else if (prompts_->confirm(window_,
                               "Device USB Drive could not be located.  Would you like to download the log usin HID?"))
        DownloadJunkLog();
}

void DownloadFlow::DownloadJunkLog()
{
    const QString name = prompts_->saveFileName(
        window_, logFolder_->path(), ProposedLogFileName(QDateTime::currentDateTime(), session_->deviceSerial()),
        QString::fromLatin1(kLogFileFilter), "log");
    if (name.isEmpty())
        return;
    logFolder_->used(name);
    start(name);
}

void DownloadFlow::start(const QString& fileName)
{
    if (!session_->Z5Device()) {
        prompts_->warning(window_, tr("The device is not connected."));
        return;
    }
    serial_ = session_->deviceSerial();
    record_ = DownloadBegun(*session_);
    emit lockWindow(true);
    if (progress_)
        progress_->showProgress("Please Wait...  Downloading Device Log", LogDownload::kLogBlocks);
    traffic_->suspend();
    download_.setReadDelay(readDelay_);
    if (!download_.start(fileName)) {
        traffic_->resume();
        emit lockWindow(false);
        if (progress_)
            progress_->hide();
        prompts_->warning(window_, tr("A download is already running."));
    }
}

void DownloadFlow::onFinished(const OpResult& result)
{
    const Outcome outcome = result.outcome;
    const QString& message = result.message;
    // No file was written: told now, and nothing to show. A file fault says which file,
    // since the system's text does not.
    if (outcome == Outcome::FileError) {
        emit lockWindow(false);
        prompts_->warning(
            window_,
            tr("The log could not be saved as %1.\n%2").arg(QDir::toNativeSeparators(download_.fileName()), message));
        return;
    }
    if (outcome == Outcome::Busy || download_.storedBlocks() == 0) {
        emit lockWindow(false);
        if (!message.isEmpty())
            prompts_->warning(window_, message);
        return;
    }
    // The file's hash goes into the archive's index, as the dock's do, with the device's
    // clock read after the download: how far it was off corrects its log's times later.
    DownloadEnded(record_, download_);
    if ((outcome == Outcome::Done || outcome == Outcome::Damaged) && session_->Z5Device() &&
        !clockRunner_.isRunning()) {
        config_ = std::make_unique<DeviceConfig>(session_);
        if (clockRunner_.start(session_->Z5Device(), recordWithClock(result)))
            return;
    }
    recordAndTell(result);
}

Sequence DownloadFlow::recordWithClock(OpResult result)
{
    const QString note = co_await ReadClockInto(clockRunner_, *config_, record_);
    if (!note.isEmpty())
        record_.note += (record_.note.isEmpty() ? QString() : QStringLiteral("; ")) + note;
    recordAndTell(result);
}

void DownloadFlow::recordAndTell(const OpResult& result)
{
    if (const QString e = RecordDownload(download_.fileName(), record_); !e.isEmpty())
        prompts_->warning(window_, tr("The download could not be recorded in the archive index: %1").arg(e));
    emit lockWindow(false);
    // Told once the log is shown, with its fault, as one message.
    emit received(download_.fileName(), download_.badData(), serial_, result);
}

} // namespace myrk5

#include "moc_downloadflow.cpp"
