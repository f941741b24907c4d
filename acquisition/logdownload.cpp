#include "logdownload.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "log/codec.h"

namespace myrk5 {

namespace {
constexpr int kMaxBlocks = 2 * LogDownload::kLogBlocks;  // duplicates from give-ups included
using std::chrono::milliseconds;
}  // namespace

bool IsEndOfLogEntry(std::span<const std::uint8_t> e)
{
    if (e.size() < 8)
        return false;
    if (e[0] == 0xFF && e[1] == 0xAD && e[2] == 0xBE && e[3] == 0xEF)
        return true;
    return std::all_of(e.begin(), e.begin() + 8, [](std::uint8_t b) { return b == 0xFF; });
}

QString ProposedLogFileName(const QDateTime& now)
{
    // Twelve-hour clock with a lower-case am/pm, whatever the user's locale.
    return QStringLiteral("Z5") + QLocale::c().toString(now, QStringLiteral("MM-dd-yy hh.mm.ssap")) +
           QStringLiteral(".log");
}

LogDownload::LogDownload(DeviceSession* session, QObject* parent)
    : QObject(parent), session_(session)
{
    connect(session, &DeviceSession::logReply, this, &LogDownload::DeviceReadJunkLog);
}

LogDownload::~LogDownload() = default;

bool LogDownload::start(const QString& fileName)
{
    DeviceSession* session = session_;
    DeviceLink* link = session ? session->Z5Device() : nullptr;
    if (isRunning() || !link)
        return false;
    link_ = session_->Z5Device();
    fileName_ = fileName;
    finished_ = false;
    outcome_ = Outcome::Completed;
    failMessage_.clear();
    BadData = false;
    DownloadDone = false;
    RereadData = false;
    skipOne = false;
    EndOfLog = false;
    accepted_ = false;
    datecount = eventcount = retrycount = badretrycount = 0;
    silentBlocks_ = damagedBlocks_ = storedBlocks_ = 0;
    logDataStored_ = true;
    early_.clear();
    lastReply_.fill(0x00);
    for (auto c : {Counter::BadDate, Counter::BadEvent, Counter::NoResponse})
        emit counterChanged(c, 0);
    return runner_.start(link_, run());
}

Sequence LogDownload::run()
{
    // Let an earlier request finish first; a reply that never comes must not
    // block the download, so after a while the download takes the link over.
    const Wake claimed = co_await runner_.claim(busyWait_);
    if (claimed == Wake::Timeout && !runner_.takeOver()) {
        fail(Outcome::Busy, tr("The device is busy with another operation. Please try again."));
        co_return;
    }
    if (!openFile())
        co_return;

    HidData.ReportID = 0;
    HidData.Data.fill(0x00);
    std::fill_n(HidData.Data.begin() + 1, 7, 0xFF);
    HidData.Data[0] = CMD_LOG_START;
    startStep();

    while (!EndOfLog) {
        if (runner_.removed()) {
            removedStep();
            co_return;
        }
        // Wait for the reply; re-send on silence, ask again for damaged blocks.
        while (kind() != rtNone && !EndOfLog && !runner_.removed()) {
            const bool reread = RereadData;
            const auto due = sentTime_ + milliseconds(readDelay_ + (reread ? 10 : 100));
            const Wake w = co_await runner_.until(
                [&] { return kind() == rtNone || EndOfLog || RereadData != reread; }, due);
            if (w == Wake::Timeout)
                RereadData ? repeatStep() : timeoutStep();
        }
        if (runner_.removed()) {
            removedStep();
            co_return;
        }
        if (readDelay_ > 0)
            co_await runner_.until([&] { return EndOfLog; }, milliseconds(readDelay_));
        if (EndOfLog)
            break;
        storeAndNextStep();
    }
    finalStep();
}

void LogDownload::removedStep()
{
    // A block accepted just before the removal is still kept.
    if (accepted_ && !logDataStored_ && logFile_.isOpen() && !appendBlock())
        return;
    fail(Outcome::DeviceRemoved,
         tr("The device was removed during the download. The blocks received before are kept in %1.").arg(fileName_));
}

bool LogDownload::openFile()
{
    logFile_.setFileName(fileName_);
    if (!logFile_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        fail(Outcome::FileError, QStringLiteral("Error: ") + logFile_.errorString());
        return false;
    }
    return true;
}

void LogDownload::sendRequest(const char* note)
{
    if (!link_)
        return;
    sentTime_ = Clock::now();
    // Log requests are not echoed as sent lines; the note stands for them.
    link_->SendReport(HidData, rtReadLog, DataHandler::DeviceReadJunkLog, false);
    emit traffic(QString::fromLatin1(note) + QChar('\r'));
}

void LogDownload::startStep()
{
    EndOfLog = false;
    sendRequest("SentInit");
    prepareNext();
}

void LogDownload::prepareNext()
{
    // What the next round asks for, unless a repeat or re-send changes it first.
    HidData.Data[0] = CMD_LOG_NEXT;
    std::fill_n(HidData.Data.begin() + 1, 7, 0xFF);
}

void LogDownload::timeoutStep()
{
    if (Clock::now() - sentTime_ <= milliseconds(readDelay_ + 100))
        return;
    if (retrycount < kMaxRetries) {
        ++retrycount;
        emit counterChanged(Counter::NoResponse, retrycount);
        sendRequest("ReTry");
        return;
    }
    // Six re-sends without a reply: give the block up; the store step keeps the last reply.
    setKind(rtNone);
    BadData = true;
    if (++silentBlocks_ >= kSilentBlocksLimit) {
        outcome_ = Outcome::NoResponse;
        failMessage_ = tr("The device stopped answering. The blocks received before are kept in %1.").arg(fileName_);
        EndOfLog = true;
    }
}

void LogDownload::repeatStep()
{
    if (Clock::now() - sentTime_ <= milliseconds(readDelay_ + 10))
        return;
    if (badretrycount < kMaxRetries) {
        ++badretrycount;
        RereadData = false;
        HidData.Data[0] = CMD_LOG_REPEAT;
        sendRequest("ReSent");
        return;
    }
    // Still damaged after six repeats: store it with its marks and go on.
    setKind(rtNone);
    RereadData = false;
    HidData.Data[0] = CMD_LOG_NEXT;
    BadData = true;
    if (++damagedBlocks_ >= kDamagedBlocksLimit) {
        // The final step stores this last marked block; nothing more is asked for.
        outcome_ = Outcome::Damaged;
        failMessage_ =
            tr("The device kept sending damaged blocks. The blocks received before are kept in %1.").arg(fileName_);
        EndOfLog = true;
    }
}

bool LogDownload::appendBlock()
{
    if (logFile_.write(reinterpret_cast<const char*>(logData.data()), logData.size()) != qint64(logData.size())) {
        fail(Outcome::FileError, QStringLiteral("Error: ") + logFile_.errorString());
        return false;
    }
    logDataStored_ = true;
    ++storedBlocks_;
    return true;
}

void LogDownload::storeAndNextStep()
{
    if (EndOfLog)
        return;  // the end came while this step was on its way
    skipOne = HidData.Data[0] == CMD_LOG_REPEAT;
    if (!skipOne && !appendBlock())
        return;
    if (storedBlocks_ >= kMaxBlocks) {
        // More than a device log can hold and still no end: stop rather than loop on.
        outcome_ = Outcome::Overflow;
        failMessage_ = tr("The device sent more blocks than its log can hold without an end of log.");
        BadData = true;
        EndOfLog = true;
        return;
    }
    retrycount = 0;
    badretrycount = 0;
    if (!early_.empty() && HidData.Data[0] == CMD_LOG_NEXT) {
        // The device sent the next block already; take it instead of asking again.
        const T64ByteArr next = early_.front();
        early_.pop_front();
        sentTime_ = Clock::now();
        setKind(rtReadLog);
        checkReply(next);
        prepareNext();
        return;
    }
    // After a repeat the device's last block is the repeated one; what came early is stale.
    for (const auto& b : early_)
        echoAll(b);
    early_.clear();
    sendRequest("Sent");
    prepareNext();
}

void LogDownload::finalStep()
{
    if (finished_)
        return;
    if (!logDataStored_ && !appendBlock())
        return;
    logFile_.close();
    CancelDownload();
    announceFinished();
}

void LogDownload::fail(Outcome o, const QString& message)
{
    if (finished_)
        return;
    outcome_ = o;
    failMessage_ = message;
    EndOfLog = true;
    if (logFile_.isOpen())
        logFile_.close();
    CancelDownload();
    announceFinished();
}

void LogDownload::announceFinished()
{
    // Queued: the sequence is still inside this step, and a handler of the
    // signal may open a modal box or start the next download.
    finished_ = true;
    QMetaObject::invokeMethod(this, [this, o = outcome_, m = failMessage_] { emit finished(o, m); },
                              Qt::QueuedConnection);
}

void LogDownload::btnCancelClick()
{
    if (DownloadDone)
        return;
    emit traffic(QStringLiteral("Download Cancelled"));
    outcome_ = Outcome::Cancelled;
    CancelDownload();
}

void LogDownload::CancelDownload()
{
    if (DownloadDone)
        return;
    EndOfLog = true;
    setKind(rtNone);
    runner_.wake();
    DownloadDone = true;
    emit downloadDone();
}

void LogDownload::DeviceReadJunkLog(const T64ByteArr& data)
{
    if (DownloadDone || !link_)
        return;
    if (kind() != rtReadLog) {
        // Nothing is pending: the answer to a re-sent request whose first answer was
        // only slow. A re-sent next request moved the device on by one block, so this
        // is the block after the one just received: keep it for the next round rather
        // than lose it. A second copy of the block just received (a re-sent repeat) is
        // not new. Never let it overwrite the block waiting to be stored.
        if (!EndOfLog && data != lastReply_ && early_.size() < std::size_t(kMaxRetries) + 1)
            early_.push_back(data);  // echoed when it is checked
        else
            echoAll(data);
        return;
    }
    checkReply(data);
}

void LogDownload::echoAll(const T64ByteArr& data)
{
    for (int k = 0; k < 8; ++k)
        emit traffic(QString::fromLatin1(ReceivedLine(std::span(data).subspan(8 * k, 8))));
}

void LogDownload::checkReply(const T64ByteArr& data)
{
    lastReply_ = data;
    silentBlocks_ = 0;
    logData.fill(0x00);
    logDataStored_ = false;
    accepted_ = false;
    bool endSeen = false;
    for (int k = 0; k < 8; ++k) {
        const auto entry = std::span(data).subspan(8 * k, 8);
        std::copy(entry.begin(), entry.end(), logData.begin() + 8 * k);
        emit traffic(QString::fromLatin1(ReceivedLine(entry)));
        if (IsEndOfLogEntry(entry)) {
            if (!RereadData) {
                endSeen = true;
                EndOfLog = true;
                setKind(rtNone);
                break;
            }
            continue;
        }
        auto markDamaged = [&] {
            logData[8 * k + 1] = 0xFA;
            logData[8 * k + 2] = 0x00;
            logData[8 * k + 3] = 0x00;
            RereadData = true;
        };
        if (!IsValidData(entry)) {
            markDamaged();
            emit counterChanged(Counter::BadEvent, ++eventcount);
        }
        if (!IsValidYear(entry)) {
            markDamaged();
            emit counterChanged(Counter::BadDate, ++datecount);
        }
    }
    if (RereadData) {
        runner_.wake();  // the repeat is due sooner than the time-out
        return;
    }
    accepted_ = true;
    damagedBlocks_ = 0;
    if (!EndOfLog)
        emit progressStep();
    emit traffic(QStringLiteral("Received\r"));
    if (endSeen)
        CancelDownload();
    setKind(rtNone);
}

}  // namespace myrk5
