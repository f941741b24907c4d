// The HID log download: block after block into a .log file, with re-sends when
// the device is silent, repeat requests for damaged entries and the end-of-log
// rules. Qt Core only: the main window and `myrk5 download` both run it.
//
// Runs as a sequence on the UI thread (the object's thread): it sends what the
// ledger says is due, waits for each reply within a bound, checks it and tells
// the ledger, which decides what every reply is and what is stored.
#pragma once

#include <QSaveFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>
#include <span>

#include "acquisition/downloadledger.h"
#include "device/link.h"
#include "device/sequence.h"
#include "device/session.h"
#include "protocol/replies.h"

namespace myrk5 {

class LogDownload : public QObject {
    Q_OBJECT
public:
    using ms = std::chrono::milliseconds;
    enum class Counter { BadDate, BadEvent, NoResponse };
    enum class Outcome {
        Completed,      // end of log seen (badData() tells whether a block stayed damaged)
        Cancelled,      // the user cancelled; what was received is in the file
        DeviceRemoved,  // the device went away; what was received is in the file
        NoResponse,     // the device stopped answering; what was received is in the file
        Overflow,       // more blocks than a device log holds, no end seen
        FileError,      // the file could not be created or written
        Busy,           // another operation kept the device
        Failed,         // the download stopped on an error of its own; what was received is kept
    };
    Q_ENUM(Outcome)

    // 768 blocks of 8 entries fill a device log; the end marker comes in one more.
    static constexpr int kLogBlocks = 768;
    static constexpr int kMaxRetries = 6;
    // A reply not in within this (plus the read delay) is asked for again. A device seen
    // answering more slowly gets twice its time instead (the least it took for a request,
    // from when it could start on it), at most kMaxReplyWait; each re-send without an answer
    // waits twice as long as the one before (up to 8 times).
    static constexpr ms kReplyTimeout{100};
    static constexpr ms kMaxReplyWait{2500};
    // After the last re-send, how long an answer is still awaited before the device counts as silent.
    static constexpr ms kLastAnswerWait{2000};
    // A damaged block is asked for again this long (plus the read delay) after the last request.
    static constexpr ms kRepeatPause{10};
    // How long the start waits for an earlier request to finish before taking over.
    static constexpr ms kBusyWait{5000};
    void setBusyWait(ms wait) { busyWait_ = wait; }

    explicit LogDownload(DeviceSession* session, QObject* parent = nullptr);
    ~LogDownload() override;

    void setReadDelay(int delayMs) { readDelay_ = delayMs < 0 ? 0 : delayMs; }

    // Starts a download into fileName (UI thread). False if one is running or no
    // device is attached.
    bool start(const QString& fileName);
    // The progress dialog's Cancel: notes it in the traffic list and ends the download.
    void btnCancelClick();
    bool isRunning() const { return runner_.isRunning(); }

    // A block was stored with damaged entries marked, or the log is incomplete; the
    // loader reports it after loading.
    bool badData() const { return badData_; }
    int badDateCount() const { return badDateCount_; }
    int badEventCount() const { return badEventCount_; }
    QString fileName() const { return fileName_; }
    Outcome outcome() const { return outcome_; }
    // Blocks written to the file; none means no file was written.
    int storedBlocks() const { return storedBlocks_; }
    // Blocks stored with damaged entries marked, after the repeats allowed.
    int givenUpBlocks() const { return ledger_.damagedBlocks(); }

signals:
    void traffic(const QString& line);
    void progressStep();
    void counterChanged(myrk5::LogDownload::Counter which, int value);
    // The end-of-download processing: unlock the window, hide the progress dialog.
    void downloadDone();
    // The file is closed; the caller loads it (not after a file error). The message
    // is empty only for a download that went well.
    void finished(myrk5::LogDownload::Outcome outcome, const QString& message);

private:
    using Clock = std::chrono::steady_clock;

    Sequence run();
    Task<bool> begun();
    bool replyOrCancel() const;
    void takeReplies();
    Task<bool> paced(DownloadLedger::Request request);
    void send(DownloadLedger::Request request);
    ms replyWait() const;
    CheckedBlock check(const T64ByteArr& data);
    void heard(const T64ByteArr& data, Clock::time_point askedAt);
    void afterLedger(int resendsBefore);
    void end(Outcome o, const QString& message = {});
    bool writeFile();
    QString keptText() const;
    void CancelDownload();

    QPointer<DeviceSession> session_;
    QPointer<DeviceLink> link_;
    SequenceRunner runner_;
    QString fileName_;
    // Written under a temporary name and put in place at the end: a download that
    // received nothing leaves an earlier file of that name as it was.
    QSaveFile logFile_;
    int readDelay_ = 0;
    ms busyWait_ = kBusyWait;

    DownloadLedger ledger_;
    // Replies taken from the link as they come, so that none is lost when the device goes
    // away (and the link with it) right after sending them.
    struct Heard {
        T64ByteArr data;
        Clock::time_point askedAt;
    };
    std::deque<Heard> inbox_;
    QMetaObject::Connection repliesConn_;
    Clock::time_point lastSent_{}, lastHeard_{};
    std::optional<ms> deviceTime_;  // the least time the device took for a request
    bool cancelled_ = false;
    bool done_ = true;      // downloadDone has been emitted
    bool finished_ = true;  // finished has been emitted (or is on its way)
    bool badData_ = false;
    int badDateCount_ = 0, badEventCount_ = 0;
    int storedBlocks_ = 0;
    Outcome outcome_ = Outcome::Completed;
};

// The file name the save dialog proposes: "Z5" + "mm-dd-yy hh.nn.ssam/pm" + ".log"; with the
// device's serial (one assigned, not "00000000") "Z5 12345678 mm-dd-yy hh.nn.ssam/pm.log", so
// logs can be told apart by wearer.
QString ProposedLogFileName(const QDateTime& now, const QString& serial = {});

}  // namespace myrk5
