// What the dock does with one attached device, once per attachment: identify it,
// download its log into the archive under the name the window proposes, read its
// clock (the drift), and set it when asked. One operation on the UI thread, made of the
// program's own (the session's identity read, the log download, the clock commands),
// each bounded, under one claim of the device; it ends with a record.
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

// InUse: another program held the device (it turned the connection away at once while it
// stayed attached); nothing was downloaded, nothing is recorded.
enum class DockState { Identifying, Downloading, Clock, Done, Fault, Unplugged, InUse };
QString DockStateText(DockState state);

// A clock drift as a user reads it: "+2 min 5 s" (the device ahead), "-11 h 33 min 52 s"
// (behind), "in step" within the second the device clock keeps.
QString ClockDriftText(qint64 seconds);

// The folder below the archive for a device: its serial, or for one without a serial
// (none read, or "00000000") no-serial/<a name from its path>.
QString DeviceKey(const QString& serial, const std::string& devicePath);
bool HasSerial(const QString& serial);
// The index's word for how a download ended, given the blocks stored.
QString RecordOutcome(Outcome o, int blocks);

class DockJob : public QObject {
    Q_OBJECT
public:
    // The path to write a log to, given its folder and the proposed name: one no other
    // file or job has.
    using FileChooser = std::function<QString(const QString& folder, const QString& name)>;
    // Whether a device is on the bus now.
    using ListedCheck = std::function<bool(const hid::DeviceInfo&)>;
    // A bound around the identity read, which bounds its own steps.
    static constexpr int kIdentityGuardMs = DeviceSession::kSerialWaitMs + 2 * DeviceSession::kReplyWaitMs + 2000;

    DockJob(DeviceSession* session, DockOptions options, FileChooser chooser, QObject* parent = nullptr);
    ~DockJob() override;

    // Tells a device that went before it answered while it stays listed (held by another
    // program) from one unplugged; without it, every such device is unplugged.
    void setListedCheck(ListedCheck check) { listed_ = std::move(check); }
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
    // How the job ended (its download's outcome, or why there was none); the record's
    // outcome is its word.
    Outcome outcome() const { return outcome_; }
    // Downloaded whole and clean, and the clock set when asked.
    bool succeeded() const;
    void addNote(const QString& note);

signals:
    void changed();
    // The serial is known (or known to be missing); the download starts after this.
    void identified();
    void finished();

private:
    Sequence run();
    Task<bool> identify();
    Task<bool> download();
    Sequence clock();
    void downloaded(const OpResult& result);
    // Ends the job with this outcome; the record's word is the outcome's unless given.
    void end(Outcome o, DockState state, const QString& word = {});
    // The device went: unplugged, or held by another program.
    void gone();
    void finish(DockState state);
    void setState(DockState state);

    QPointer<DeviceSession> session_;
    hid::DeviceInfo device_;
    DockOptions options_;
    FileChooser chooser_;
    ListedCheck listed_;
    QPointer<DeviceChannel> link_; // to tell whether it ever answered
    std::unique_ptr<LogDownload> download_;
    std::unique_ptr<DeviceConfig> config_;
    QElapsedTimer clock_;
    DownloadRecord record_;
    Outcome outcome_ = Outcome::Done; // the download's, as recorded
    QString file_;
    DockState state_ = DockState::Identifying;
    int blocks_ = 0;
    bool cancelled_ = false;
    bool finished_ = false;
    // Last, so that it goes first: its operation uses the members above.
    SequenceRunner runner_;
};

} // namespace myrk5
