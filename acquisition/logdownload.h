// The HID log download: block after block into a .log file, with time-out
// re-sends, repeat requests for damaged entries and the end-of-log rules.
// Qt Core only: the main window and `myrk5 download` both run it.
//
// Runs as a sequence on the UI thread (the object's thread): the reply handler
// checks each block, the sequence paces, re-sends, stores and asks for the next.
#pragma once

#include <QSaveFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <deque>

#include "device/link.h"
#include "device/sequence.h"
#include "device/session.h"

namespace myrk5 {

class LogDownload : public QObject {
    Q_OBJECT
public:
    enum class Counter { BadDate, BadEvent, NoResponse };
    enum class Outcome {
        Completed,      // end of log seen (badData_ may still be set)
        Cancelled,      // the user cancelled
        DeviceRemoved,  // the device went away; what was received is in the file
        NoResponse,     // the device stopped answering for good
        Damaged,        // the device kept sending blocks that stay damaged after every repeat
        Overflow,       // more blocks than a device log holds, no end seen
        FileError,      // the file could not be created or written
        Busy,           // another operation kept the device
        Failed,         // the download stopped on an error of its own; what was received is kept
    };
    Q_ENUM(Outcome)

    // 768 blocks of 8 entries fill a device log; the end marker comes in one more.
    static constexpr int kLogBlocks = 768;
    static constexpr int kMaxRetries = 6;
    // Blocks given up in a row for silence before the device counts as gone quiet.
    static constexpr int kSilentBlocksLimit = 3;
    // Blocks given up in a row for damage before the device counts as sending junk
    // (each after kMaxRetries repeats), so zeros or noise end the download in seconds.
    static constexpr int kDamagedBlocksLimit = 3;
    // How long the start waits for an earlier request to finish before taking over.
    static constexpr std::chrono::milliseconds kBusyWait{5000};
    void setBusyWait(std::chrono::milliseconds ms) { busyWait_ = ms; }

    explicit LogDownload(DeviceSession* session, QObject* parent = nullptr);
    ~LogDownload() override;

    void setReadDelay(int ms) { readDelay_ = ms < 0 ? 0 : ms; }

    // Starts a download into fileName (UI thread). False if one is running or no
    // device is attached.
    bool start(const QString& fileName);
    // The progress dialog's Cancel: notes it in the traffic list and ends the download.
    void btnCancelClick();
    bool isRunning() const { return runner_.isRunning(); }

    // The retries for a block ran out at least once; the loader reports it after loading.
    bool badData() const { return badData_; }
    int badDateCount() const { return badDateCount_; }
    int badEventCount() const { return badEventCount_; }
    QString fileName() const { return fileName_; }
    Outcome outcome() const { return outcome_; }
    // Blocks written to the file; none means no file was written.
    int storedBlocks() const { return storedBlocks_; }

signals:
    void traffic(const QString& line);
    void progressStep();
    void counterChanged(myrk5::LogDownload::Counter which, int value);
    // The end-of-download processing: unlock the window, hide the progress dialog.
    void downloadDone();
    // The file is closed; the caller loads it (not after a file error).
    void finished(myrk5::LogDownload::Outcome outcome, const QString& message);

private:
    using Clock = std::chrono::steady_clock;

    Sequence run();
    Task<void> awaitBlock();
    void giveUpRequest();
    bool openFile();
    void startStep();
    void timeoutStep();
    void repeatStep();
    void storeAndNextStep();
    void prepareNext();
    void finalStep();
    void removedStep();
    void sendRequest(const char* note);
    bool appendBlock();
    QString keptText() const;

    void DeviceReadJunkLog(const T64ByteArr& data);
    void onUnsolicited(const T64ByteArr& data);
    void checkReply(const T64ByteArr& data, bool echo);
    void echoAll(const T64ByteArr& data);
    void CancelDownload();
    void fail(Outcome o, const QString& message);
    void closeFile();
    void announceFinished();

    QPointer<DeviceSession> session_;
    QPointer<DeviceLink> link_;
    SequenceRunner runner_;
    QMetaObject::Connection unsolicitedConn_;
    QString fileName_;
    // Written under a temporary name and put in place at the end: a download that
    // received nothing leaves an earlier file of that name as it was.
    QSaveFile logFile_;
    int readDelay_ = 0;
    std::chrono::milliseconds busyWait_ = kBusyWait;

    TReport request_;
    T64ByteArr block_{};
    bool haveBlock_ = false;               // block_ holds a block this download received
    T64ByteArr lastReply_{};               // the last reply checked, as received
    std::deque<T64ByteArr> early_;         // next blocks that came before they were asked for
    bool requested_ = false;               // this download has sent a log request
    bool logDataStored_ = true;
    bool accepted_ = false;  // block_ passed its checks
    bool awaiting_ = false;  // a request is out and its block not yet accepted or given up
    Clock::time_point sentTime_;
    bool endOfLog_ = false;
    bool repeatDue_ = false;
    bool done_ = true;
    bool skipStore_ = false;
    bool badData_ = false;
    int badDateCount_ = 0, badEventCount_ = 0, resendCount_ = 0;
    int repeatCount_ = 0;
    int silentBlocks_ = 0;
    int damagedBlocks_ = 0;
    int storedBlocks_ = 0;
    bool finished_ = true;
    Outcome outcome_ = Outcome::Completed;
    QString failMessage_;
};

// The file name the save dialog proposes: "Z5" + "mm-dd-yy hh.nn.ssam/pm" + ".log"; with the
// device's serial (one assigned, not "00000000") "Z5 12345678 mm-dd-yy hh.nn.ssam/pm.log", so
// logs can be told apart by wearer.
QString ProposedLogFileName(const QDateTime& now, const QString& serial = {});
// An entry that ends the log: FF AD BE EF ..., or eight 0xFF bytes.
bool IsEndOfLogEntry(std::span<const std::uint8_t> entry);

}  // namespace myrk5
