// "Download Log" as the window runs it: the progress dialog and the counters while
// the download runs, the traffic list held back, the window locked, the outcome told.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "acquisition/logdownload.h"
#include "appcore/dialogfolder.h"
#include "config/configcommands.h"
#include "device/sequence.h"
#include "fleet/archiveindex.h"

class QWidget;

namespace myrk5 {

class CounterPanel;
class Prompts;
class TformProgress;
class TrafficPanel;

class DownloadFlow : public QObject {
    Q_OBJECT
public:
    DownloadFlow(QWidget* window, DeviceSession* session, std::shared_ptr<Prompts> prompts, TrafficPanel* traffic,
                 CounterPanel* counters, std::shared_ptr<DialogFolder> logFolder);

    LogDownload& download() { return download_; }
    void setProgressDialog(TformProgress* progress);
    void setReadDelay(int ms) { readDelay_ = ms; }
    // Where the drive models' log is looked for (default: the mounted volumes).
    void setDriveList(std::function<QStringList()> drives) { driveList_ = std::move(drives); }

    // The button: a drive model's log is read from its drive, else (or when the drive
    // is not found and the user agrees) downloaded over HID into a file the user picks.
    void btnDownloadLogClick(bool useDriveLog);
    void DownloadJunkLog();

signals:
    void lockWindow(bool locked);
    // A file holds the device's log: the window shows it, then tells in one message of a
    // fault and of how the download ended (result; empty for a drive's log). The serial is
    // the device's, as read when the download started (empty when unknown).
    void received(const QString& fileName, bool badData, const QString& deviceSerial, const myrk5::OpResult& result);

private:
    void start(const QString& fileName);
    void onFinished(const myrk5::OpResult& result);
    // The device clock read for the record, then the record made and the log told.
    Sequence recordWithClock(OpResult result);
    void recordAndTell(const OpResult& result);

    QWidget* window_;
    DeviceSession* session_;
    std::shared_ptr<Prompts> prompts_;
    TrafficPanel* traffic_;
    LogDownload download_;
    QPointer<TformProgress> progress_;
    std::shared_ptr<DialogFolder> logFolder_;
    std::function<QStringList()> driveList_;
    int readDelay_ = 0;
    QString serial_; // of the device being downloaded
    DownloadRecord record_; // of the download running, recorded with the file's hash
    SequenceRunner clockRunner_; // reads the device clock for the record after a download
    std::unique_ptr<DeviceConfig> config_;
};

} // namespace myrk5
