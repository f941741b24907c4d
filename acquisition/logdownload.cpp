#include "logdownload.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

#include "device/uicall.h"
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

LogDownload::LogDownload(DeviceSession* session, QObject* parent) : QObject(parent), session_(session)
{
    connect(session, &DeviceSession::logReply, this, &LogDownload::DeviceReadJunkLog);
}

LogDownload::~LogDownload()
{
    if (worker_.joinable()) {
        worker_.request_stop();
        if (kind_)
            kind_->notify();
        worker_.join();
    }
}

bool LogDownload::start(const QString& fileName)
{
    DeviceSession* session = session_;
    DeviceLink* link = session ? session->Z5Device() : nullptr;
    if (isRunning() || !link)
        return false;
    if (worker_.joinable())
        worker_.join();  // the last one has finished; it is only leaving
    link_ = link;
    kind_ = link->sharedKind();
    fileName_ = fileName;
    finished_ = false;
    outcome_ = Outcome::Completed;
    failMessage_.clear();
    BadData = false;
    DownloadDone = false;
    RereadData = false;
    skipOne = false;
    EndOfLog = false;
    datecount = eventcount = retrycount = badretrycount = 0;
    silentBlocks_ = storedBlocks_ = 0;
    logDataStored_ = true;
    for (auto c : {Counter::BadDate, Counter::BadEvent, Counter::NoResponse})
        emit counterChanged(c, 0);
    worker_ = std::jthread([this](std::stop_token st) { run(st); });
    return true;
}

void LogDownload::run(std::stop_token st)
{
    auto ui = [&](auto&& step) { return CallOnUi(this, st, step); };
    // Let an earlier request finish first; a reply that never comes must not
    // block the download, so after a while the download takes the link over.
    kind_->waitFor(rtNone, busyWait_, st);
    if (st.stop_requested())
        return;

    bool opened = false;
    if (!ui([&] { opened = openFile(); }) || !opened)
        return;

    HidData.ReportID = 0;
    HidData.Data.fill(0x00);
    std::fill_n(HidData.Data.begin() + 1, 7, 0xFF);
    HidData.Data[0] = CMD_LOG_START;
    if (!ui([&] { startStep(); }))
        return;

    auto removed = [&] {
        return ui([&] {
            // A block accepted just before the removal is still kept.
            if (accepted_ && !logDataStored_ && logFile_.isOpen() && !appendBlock())
                return;
            fail(Outcome::DeviceRemoved, tr("The device was removed during the download. "
                                            "The blocks received before are kept in %1.").arg(fileName_));
        });
    };

    while (!EndOfLog) {
        if (st.stop_requested())
            return;
        if (kind_->gone()) {
            removed();
            return;
        }
        // Wait for the reply; re-send on silence, ask again for damaged blocks.
        while (kind_->load() != rtNone && !EndOfLog && !kind_->gone()) {
            const bool reread = RereadData;
            const auto due = Clock::time_point(Clock::duration(sentTime_.load())) +
                             milliseconds(readDelay_ + (reread ? 10 : 100));
            kind_->waitUntil([&] {
                return kind_->load() == rtNone || kind_->gone() || EndOfLog || RereadData != reread;
            }, due, st);
            if (st.stop_requested())
                return;
            if (kind_->load() == rtNone || kind_->gone() || EndOfLog || RereadData != reread)
                continue;
            if (Clock::now() > due && !ui([&] { RereadData ? repeatStep() : timeoutStep(); }))
                return;
        }
        if (kind_->gone()) {
            removed();
            return;
        }
        if (readDelay_ > 0)
            kind_->waitUntil([&] { return EndOfLog || kind_->gone(); }, Clock::now() + milliseconds(readDelay_), st);
        if (EndOfLog)
            break;
        if (!ui([&] { storeAndNextStep(); }))
            return;
    }
    ui([&] { finalStep(); });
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
    sentTime_ = Clock::now().time_since_epoch().count();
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
    if (Clock::now().time_since_epoch().count() - sentTime_ <= Clock::duration(milliseconds(readDelay_ + 100)).count())
        return;
    if (retrycount < kMaxRetries) {
        ++retrycount;
        emit counterChanged(Counter::NoResponse, retrycount);
        sendRequest("ReTry");
        return;
    }
    // Six re-sends without a reply: give the block up; the store step keeps the last reply.
    kind_->store(rtNone);
    BadData = true;
    if (++silentBlocks_ >= kSilentBlocksLimit) {
        outcome_ = Outcome::NoResponse;
        failMessage_ = tr("The device stopped answering. The blocks received before are kept in %1.").arg(fileName_);
        EndOfLog = true;
    }
}

void LogDownload::repeatStep()
{
    if (Clock::now().time_since_epoch().count() - sentTime_ <= Clock::duration(milliseconds(readDelay_ + 10)).count())
        return;
    if (badretrycount < kMaxRetries) {
        ++badretrycount;
        RereadData = false;
        HidData.Data[0] = CMD_LOG_REPEAT;
        sendRequest("ReSent");
        return;
    }
    // Still damaged after six repeats: store it with its marks and go on.
    kind_->store(rtNone);
    RereadData = false;
    HidData.Data[0] = CMD_LOG_NEXT;
    BadData = true;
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
        kind_->notify();
        return;
    }
    retrycount = 0;
    badretrycount = 0;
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
    // Queued: the worker is waiting for this step to return, and a handler of the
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
    if (link_)
        kind_->store(rtNone);
    else if (kind_)
        kind_->notify();
    DownloadDone = true;
    emit downloadDone();
}

void LogDownload::DeviceReadJunkLog(const T64ByteArr& data)
{
    if (DownloadDone || !kind_)
        return;
    if (kind_->load() != rtReadLog) {
        // Nothing is pending (a late answer to a request already given up or answered):
        // echo it, but never let it overwrite the block waiting to be stored.
        for (int k = 0; k < 8; ++k)
            emit traffic(QString::fromLatin1(ReceivedLine(std::span(data).subspan(8 * k, 8))));
        return;
    }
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
                // EndOfLog before the kind: the worker wakes on the kind and must see the end.
                endSeen = true;
                EndOfLog = true;
                kind_->store(rtNone);
                break;
            }
            continue;
        }
        const QString hex = QString::fromLatin1(HexText(entry));
        auto markDamaged = [&] {
            logData[8 * k + 1] = 0xFA;
            logData[8 * k + 2] = 0x00;
            logData[8 * k + 3] = 0x00;
            RereadData = true;
        };
        if (!IsValidData(hex)) {
            markDamaged();
            emit counterChanged(Counter::BadEvent, ++eventcount);
        }
        if (!IsValidYear(hex)) {
            markDamaged();
            emit counterChanged(Counter::BadDate, ++datecount);
        }
    }
    if (RereadData) {
        kind_->notify();  // the worker's repeat step is due sooner than its time-out
        return;
    }
    accepted_ = true;
    if (!EndOfLog)
        emit progressStep();
    emit traffic(QStringLiteral("Received\r"));
    if (endSeen)
        CancelDownload();
    if (readDelay_ == 0 && !EndOfLog) {
        // No pause between blocks: store and ask for the next one right here rather
        // than waking the worker to hand the same step back to this thread. The kind
        // stays pending, so the worker keeps waiting and watching for silence.
        storeAndNextStep();
        return;
    }
    kind_->store(rtNone);
}

}  // namespace myrk5
