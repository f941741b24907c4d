// What the dock does with one attached device, once per attachment: identify it,
// download its log into the archive under the name the window proposes, read its
// clock (the drift), and set it when asked. Each step is the program's own operation
// (the session's identity read, LogDownload, DeviceConfig), each bounded; the job
// runs them one after the other on the UI thread and ends with a record.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>

#include "acquisition/logdownload.h"
#include "config/configcommands.h"
#include "device/session.h"
#include "fleet/archiveindex.h"

namespace myrk5 {

struct DockOptions {
    QString archiveDir;
    bool setClock = false;
    int readDelay = 0;
};

enum class DockState { Identifying, Downloading, Clock, Done, Fault, Unplugged };
QString DockStateText(DockState state);

// The folder below the archive for a device: its serial, or for one without a serial
// (none read, or "00000000") no-serial/<a name from its path>.
QString DeviceKey(const QString& serial, const std::string& devicePath);
bool HasSerial(const QString& serial);
// Whether a device clock read back `elapsedMs` after it was set to `set` holds that time: the
// device keeps whole seconds and runs on from them.
bool ClockHoldsTheTimeSet(const QDateTime& set, const QDateTime& read, qint64 elapsedMs);

class DockJob : public QObject {
    Q_OBJECT
public:
    // The path to write a log to, given its folder and the proposed name: one no other
    // file or job has.
    using FileChooser = std::function<QString(const QString& folder, const QString& name)>;
    // A bound around the identity read, which bounds its own steps.
    static constexpr int kIdentityGuardMs =
        DeviceSession::kSerialWaitMs + 2 * DeviceSession::kReplyWaitMs + 2000;

    DockJob(DeviceSession* session, DockOptions options, FileChooser chooser, QObject* parent = nullptr);
    ~DockJob() override;

    void start();
    // The dock stops: the download ends as cancelled (what came is kept and recorded);
    // finished() follows.
    void cancel();
    // As cancel(), but the job ends now (the program ends): finished() is emitted before
    // this returns.
    void abandon();

    DeviceSession* session() const { return session_; }
    const hid::DeviceInfo& device() const { return device_; }
    DockState state() const { return state_; }
    bool isFinished() const { return finished_; }
    // Blocks received so far, of at most LogDownload::kLogBlocks.
    int blocks() const { return blocks_; }
    // Filled in as the job goes; whole once finished() (entries come from the dock).
    DownloadRecord& record() { return record_; }
    const DownloadRecord& record() const { return record_; }
    // The log file written, with its folder; empty when none.
    QString filePath() const { return file_; }
    // Downloaded whole and clean, and the clock set when asked.
    bool succeeded() const;
    void addNote(const QString& note);

signals:
    void changed();
    // The serial is known (or known to be missing); the download starts after this.
    void identified();
    void finished();

private:
    void identify();
    void onIdentity(const DeviceIdentity& id);
    void download();
    void onDownloaded(LogDownload::Outcome outcome, const QString& message);
    void readClock();
    void onClockRead(const ConfigResult& result);
    void onClockSet(const ConfigResult& result);
    void finish(DockState state);
    void setState(DockState state);

    QPointer<DeviceSession> session_;
    hid::DeviceInfo device_;
    DockOptions options_;
    FileChooser chooser_;
    std::unique_ptr<LogDownload> download_;
    std::unique_ptr<DeviceConfig> config_;
    QTimer* identityGuard_;
    QMetaObject::Connection identityConn_;
    QElapsedTimer clock_;
    QDateTime clockSetTo_;
    QElapsedTimer sinceSet_;
    DownloadRecord record_;
    QString file_;
    DockState state_ = DockState::Identifying;
    int blocks_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
};

}  // namespace myrk5
