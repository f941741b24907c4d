// The HID log download: block after block into a .log file, with re-sends when the
// device is silent, repeat requests for damaged entries, the end-of-log rules, and a
// second reading when the first could not be sure of every block. Qt Core only: the main
// window, `myrk5 download` and the dock all run it.
//
// Runs as a sequence on the UI thread (the object's thread): it sends what the reader
// says is due, waits for each answer within a bound, checks it and tells the reader,
// which decides what every answer is and what is stored.
#pragma once

#include <QSaveFile>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <span>

#include "acquisition/logreader.h"
#include "device/channel.h"
#include "device/result.h"
#include "device/sequence.h"
#include "device/session.h"

namespace myrk5 {

class LogDownload : public QObject {
    Q_OBJECT
public:
    using ms = std::chrono::milliseconds;
    enum class Counter { BadDate, BadEvent, NoResponse };

    // 768 blocks of 8 entries fill a device log; the end marker comes in one more.
    static constexpr int kLogBlocks = 768;
    static constexpr int kMaxRetries = 6;
    // A reply not in within this (plus the read delay) is asked for again. A device seen
    // answering more slowly gets twice its time instead (the least it took for a request,
    // from when it could start on it), at most kMaxReplyWait; each re-send without an answer
    // waits twice as long as the one before (up to 8 times).
    static constexpr ms kReplyTimeout {100};
    static constexpr ms kMaxReplyWait {2500};
    // After the last re-send, how long an answer is still awaited before the device counts as silent.
    static constexpr ms kLastAnswerWait {2000};
    // A damaged block is asked for again this long (plus the read delay) after the last request.
    static constexpr ms kRepeatPause {10};
    // How long the clock read that re-synchronises after a silence is awaited at least.
    static constexpr ms kBarrierWait {2000};
    // How long the start waits for an earlier request to finish before taking over.
    static constexpr ms kBusyWait {5000};
    void setBusyWait(ms wait) { busyWait_ = wait; }

    explicit LogDownload(DeviceSession* session, QObject* parent = nullptr);
    ~LogDownload() override;

    void setReadDelay(int delayMs) { readDelay_ = delayMs < 0 ? 0 : delayMs; }

    // Starts a download into fileName (UI thread). False if one is running or no
    // device is attached.
    bool start(const QString& fileName);
    // The download as a step of another operation, on its runner (which takes the claim).
    // The result is finished()'s too.
    Task<OpResult> operation(SequenceRunner& runner, QString fileName);
    // Cancel (the progress dialog's button, Ctrl+C, a dock ending): notes it in the traffic list
    // and ends the download; what came is kept.
    void cancel();
    bool isRunning() const { return !finished_; }

    // A block was stored with damaged entries marked, or the log is incomplete; the
    // loader reports it after loading.
    bool badData() const { return badData_; }
    int badDateCount() const { return badDateCount_; }
    int badEventCount() const { return badEventCount_; }
    QString fileName() const { return fileName_; }
    const OpResult& result() const { return result_; }
    // Blocks written to the file; none means no file was written.
    int storedBlocks() const { return storedBlocks_; }
    // Blocks stored with damaged entries marked, after the repeats allowed.
    int givenUpBlocks() const { return reader_.damagedBlocks(); }
    // Log entries stored: those before the end-of-log marker.
    int storedEntries() const { return storedEntries_; }
    // The hex SHA-256 of the bytes written to the file; empty when none was written.
    const QString& sha256() const { return sha256_; }
    // Ends a running download now, as cancelled: what was received is written (the program
    // or the dock is closing). finished() follows at once.
    void abandon();

signals:
    void traffic(const QString& line);
    void progressStep();
    void counterChanged(myrk5::LogDownload::Counter which, int value);
    // The end-of-download processing: unlock the window, hide the progress dialog.
    void downloadDone();
    // The file is closed; the caller loads it (not after a file error). The message is
    // empty only for a download that went well; a whole log that holds no entry is Done
    // with a message saying so. An interrupted one says how many entries were kept.
    void finished(const myrk5::OpResult& result);

private:
    using Clock = std::chrono::steady_clock;

    Sequence run();
    Task<bool> begun();
    Task<bool> paced(LogReader::Request request);
    bool send(LogReader::Request request);
    ms replyWait() const;
    ms drainWait() const;
    CheckedBlock check(const T64ByteArr& data);
    void heard(const Reply& reply, bool barrier);
    OpResult endResult();
    void end(Outcome o, const QString& message = {});
    bool writeFile();
    QString keptText() const;
    void CancelDownload();

    QPointer<DeviceSession> session_;
    QPointer<DeviceChannel> channel_;
    SequenceRunner runner_; // its own, when started on its own
    SequenceRunner* on_ = nullptr; // the runner it runs on
    QString fileName_;
    // Written under a temporary name and put in place at the end: a download that
    // received nothing leaves an earlier file of that name as it was.
    QSaveFile logFile_;
    int readDelay_ = 0;
    ms busyWait_ = kBusyWait;

    LogReader reader_;
    QMetaObject::Connection unexpectedConn_, lateConn_;
    int unexpected_ = 0; // reports no request took, since the last look
    Clock::time_point lastSent_ {}, lastHeard_ {};
    std::optional<ms> deviceTime_; // the least time the device took for a request
    ms slowest_ {0}; // the most it took for one answered in its bound
    bool cancelled_ = false;
    bool done_ = true; // downloadDone has been emitted
    bool finished_ = true; // finished has been emitted (or is on its way)
    bool badData_ = false;
    int progress_ = 0; // blocks stepped
    int noResponse_ = 0; // requests sent again for lack of an answer
    int badDateCount_ = 0, badEventCount_ = 0;
    int storedBlocks_ = 0;
    int storedEntries_ = 0;
    QString sha256_;
    OpResult result_;
};

// The file name the save dialog proposes: "Z5" + "mm-dd-yy hh.nn.ssam/pm" + ".log"; with the
// device's serial (one assigned, not "00000000") "Z5 12345678 mm-dd-yy hh.nn.ssam/pm.log", so
// logs can be told apart by wearer.
QString ProposedLogFileName(const QDateTime& now, const QString& serial = {});

} // namespace myrk5
