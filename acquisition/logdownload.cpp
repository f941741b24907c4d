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

QString ProposedLogFileName(const QDateTime& now, const QString& serial)
{
    // Twelve-hour clock with a lower-case am/pm, whatever the user's locale.
    const QString time = QLocale::c().toString(now, QStringLiteral("MM-dd-yy hh.mm.ssap"));
    const bool named = !serial.isEmpty() && serial != QLatin1String("00000000");
    return QStringLiteral("Z5") + (named ? u' ' + serial + u' ' : QString()) + time + QStringLiteral(".log");
}

LogDownload::LogDownload(DeviceSession* session, QObject* parent)
    : QObject(parent), session_(session)
{
    // An error that ended the sequence still ends the download: the window is unlocked.
    connect(&runner_, &SequenceRunner::finished, this, [this] {
        if (!runner_.error().isEmpty())
            fail(Outcome::Failed, QStringLiteral("Error: ") + runner_.error());
    });
}

LogDownload::~LogDownload() = default;

bool LogDownload::start(const QString& fileName)
{
    DeviceSession* session = session_;
    DeviceLink* link = session ? session->Z5Device() : nullptr;
    if (isRunning() || !link)
        return false;
    link_ = link;
    fileName_ = fileName;
    finished_ = false;
    outcome_ = Outcome::Completed;
    failMessage_.clear();
    badData_ = false;
    done_ = false;
    repeatDue_ = false;
    skipStore_ = false;
    endOfLog_ = false;
    accepted_ = false;
    awaiting_ = false;
    badDateCount_ = badEventCount_ = resendCount_ = repeatCount_ = 0;
    silentBlocks_ = damagedBlocks_ = storedBlocks_ = 0;
    // Nothing of an earlier download may reach this one's file.
    block_.fill(0x00);
    haveBlock_ = false;
    logDataStored_ = true;
    early_.clear();
    requested_ = false;
    lastReply_.fill(0x00);
    for (auto c : {Counter::BadDate, Counter::BadEvent, Counter::NoResponse})
        emit counterChanged(c, 0);
    disconnect(unsolicitedConn_);
    unsolicitedConn_ = connect(link, &DeviceLink::unsolicited, this, &LogDownload::onUnsolicited);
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
    // An earlier write's answer still on its way must not be taken for the first block.
    if (co_await runner_.settled() == Wake::Removed) {
        fail(Outcome::DeviceRemoved, tr("The device was removed during the download."));
        co_return;
    }
    if (!openFile())
        co_return;

    request_.ReportID = 0;
    request_.Data.fill(0x00);
    std::fill_n(request_.Data.begin() + 1, 7, 0xFF);
    request_.Data[0] = CMD_LOG_START;
    startStep();

    while (!endOfLog_) {
        if (runner_.removed()) {
            removedStep();
            co_return;
        }
        co_await awaitBlock();
        if (runner_.removed()) {
            removedStep();
            co_return;
        }
        if (readDelay_ > 0) {
            const Wake paused = co_await runner_.until([&] { return endOfLog_; }, milliseconds(readDelay_));
            if (paused == Wake::Removed)
                continue;  // handled at the top of the loop
        }
        if (endOfLog_)
            break;
        storeAndNextStep();
    }
    finalStep();
}

Task<void> LogDownload::awaitBlock()
{
    // Until the block is accepted or given up: re-send on silence, ask again for damaged blocks.
    while (awaiting_ && !endOfLog_ && !runner_.removed()) {
        if (repeatDue_) {
            const Wake w = co_await runner_.until([&] { return endOfLog_; }, sentTime_ + milliseconds(readDelay_ + 10));
            if (w == Wake::Timeout)
                repeatStep();
            continue;
        }
        const Wake w = co_await runner_.until(
            [&] { return endOfLog_ || (link_ && link_->hasReplyFor(&runner_)); }, sentTime_ + milliseconds(readDelay_ + 100));
        if (w == Wake::Ready && !endOfLog_) {
            if (const auto data = link_ ? link_->takeReply(&runner_) : std::nullopt)
                DeviceReadJunkLog(*data);
        } else if (w == Wake::Timeout) {
            timeoutStep();
        }
    }
}

void LogDownload::removedStep()
{
    // A block accepted just before the removal is still kept.
    if (accepted_ && !logDataStored_ && logFile_.isOpen() && !appendBlock())
        return;
    fail(Outcome::DeviceRemoved, tr("The device was removed during the download."));
}

bool LogDownload::openFile()
{
    logFile_.setFileName(fileName_);
    if (!logFile_.open(QIODevice::WriteOnly)) {
        fail(Outcome::FileError, QStringLiteral("Error: ") + logFile_.errorString());
        return false;
    }
    return true;
}

void LogDownload::closeFile()
{
    if (!logFile_.isOpen())
        return;
    if (storedBlocks_ == 0) {
        logFile_.cancelWriting();  // nothing received: no file, and an earlier one stays
        logFile_.commit();
        return;
    }
    if (!logFile_.commit() && outcome_ != Outcome::FileError) {
        outcome_ = Outcome::FileError;
        failMessage_ = QStringLiteral("Error: ") + logFile_.errorString();
    }
}

void LogDownload::sendRequest(const char* note)
{
    if (!link_)
        return;
    sentTime_ = Clock::now();
    awaiting_ = true;
    requested_ = true;
    // Log requests are not echoed as sent lines; the note stands for them.
    runner_.send(request_, rtReadLog, DataHandler::DeviceReadJunkLog, false);
    emit traffic(QString::fromLatin1(note) + QChar('\r'));
}

void LogDownload::startStep()
{
    endOfLog_ = false;
    sendRequest("SentInit");
    prepareNext();
}

void LogDownload::prepareNext()
{
    // What the next round asks for, unless a repeat or re-send changes it first.
    request_.Data[0] = CMD_LOG_NEXT;
    std::fill_n(request_.Data.begin() + 1, 7, 0xFF);
}

void LogDownload::giveUpRequest()
{
    awaiting_ = false;
    if (link_)
        link_->dropPending(&runner_);
}

void LogDownload::timeoutStep()
{
    if (Clock::now() - sentTime_ <= milliseconds(readDelay_ + 100))
        return;
    if (resendCount_ < kMaxRetries) {
        ++resendCount_;
        emit counterChanged(Counter::NoResponse, resendCount_);
        sendRequest("ReTry");
        return;
    }
    // Six re-sends without a reply: give the block up; the store step keeps the last
    // reply this download received, if any.
    giveUpRequest();
    badData_ = true;
    if (++silentBlocks_ >= kSilentBlocksLimit) {
        outcome_ = Outcome::NoResponse;
        failMessage_ = tr("The device stopped answering.");
        endOfLog_ = true;
    }
}

void LogDownload::repeatStep()
{
    if (Clock::now() - sentTime_ <= milliseconds(readDelay_ + 10))
        return;
    if (repeatCount_ < kMaxRetries) {
        ++repeatCount_;
        repeatDue_ = false;
        request_.Data[0] = CMD_LOG_REPEAT;
        sendRequest("ReSent");
        return;
    }
    // Still damaged after six repeats: store it with its marks and go on.
    giveUpRequest();
    repeatDue_ = false;
    request_.Data[0] = CMD_LOG_NEXT;
    badData_ = true;
    if (++damagedBlocks_ >= kDamagedBlocksLimit) {
        // The final step stores this last marked block; nothing more is asked for.
        outcome_ = Outcome::Damaged;
        failMessage_ = tr("The device kept sending damaged blocks.");
        endOfLog_ = true;
    }
}

bool LogDownload::appendBlock()
{
    if (!haveBlock_)
        return true;  // a block never received writes nothing
    if (logFile_.write(reinterpret_cast<const char*>(block_.data()), block_.size()) != qint64(block_.size())) {
        fail(Outcome::FileError, QStringLiteral("Error: ") + logFile_.errorString());
        return false;
    }
    logDataStored_ = true;
    ++storedBlocks_;
    return true;
}

void LogDownload::storeAndNextStep()
{
    if (endOfLog_)
        return;  // the end came while this step was on its way
    skipStore_ = request_.Data[0] == CMD_LOG_REPEAT;
    if (!skipStore_ && !appendBlock())
        return;
    if (storedBlocks_ >= kMaxBlocks) {
        // More than a device log can hold and still no end: stop rather than loop on.
        outcome_ = Outcome::Overflow;
        failMessage_ = tr("The device sent more blocks than its log can hold without an end of log.");
        badData_ = true;
        endOfLog_ = true;
        return;
    }
    resendCount_ = 0;
    repeatCount_ = 0;
    if (!early_.empty() && request_.Data[0] == CMD_LOG_NEXT) {
        // The device sent the next block already; take it instead of asking again.
        const T64ByteArr next = early_.front();
        early_.pop_front();
        sentTime_ = Clock::now();
        awaiting_ = true;
        checkReply(next, false);  // echoed when it came
        prepareNext();
        return;
    }
    // After a repeat the device's last block is the repeated one; what came early is stale.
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
    closeFile();
    CancelDownload();
    announceFinished();
}

void LogDownload::fail(Outcome o, const QString& message)
{
    if (finished_)
        return;
    outcome_ = o;
    failMessage_ = message;
    endOfLog_ = true;
    closeFile();
    CancelDownload();
    announceFinished();
}

QString LogDownload::keptText() const
{
    return storedBlocks_ > 0 ? tr("The blocks received before are kept in %1.").arg(fileName_)
                             : tr("Nothing was received, so no file was written.");
}

void LogDownload::announceFinished()
{
    finished_ = true;
    disconnect(unsolicitedConn_);
    QString message = failMessage_;
    if (outcome_ == Outcome::DeviceRemoved || outcome_ == Outcome::NoResponse || outcome_ == Outcome::Damaged)
        message += QLatin1Char(' ') + keptText();
    // Queued: the sequence is still inside this step, and a handler of the
    // signal may open a modal box or start the next download.
    QMetaObject::invokeMethod(this, [this, o = outcome_, m = message] { emit finished(o, m); }, Qt::QueuedConnection);
}

void LogDownload::btnCancelClick()
{
    if (done_)
        return;
    emit traffic(QStringLiteral("Download Cancelled"));
    outcome_ = Outcome::Cancelled;
    CancelDownload();
}

void LogDownload::CancelDownload()
{
    if (done_)
        return;
    endOfLog_ = true;
    giveUpRequest();
    runner_.wake();
    done_ = true;
    emit downloadDone();
}

void LogDownload::onUnsolicited(const T64ByteArr& data)
{
    // Nothing is pending: the answer to a re-sent request whose first answer was
    // only slow. A re-sent next request moved the device on by one block, so this
    // is the block after the one just received: keep it for the next round rather
    // than lose it. A second copy of the block just received (a re-sent repeat) is
    // not new. Before this download's first request it can only be the answer to
    // someone else's write. The link has echoed it already.
    if (!requested_ || done_ || endOfLog_ || data == lastReply_ || early_.size() >= std::size_t(kMaxRetries) + 1)
        return;
    early_.push_back(data);
}

void LogDownload::DeviceReadJunkLog(const T64ByteArr& data)
{
    if (done_ || !link_)
        return;
    checkReply(data, true);
}

void LogDownload::checkReply(const T64ByteArr& data, bool echo)
{
    lastReply_ = data;
    silentBlocks_ = 0;
    block_.fill(0x00);
    haveBlock_ = true;
    logDataStored_ = false;
    accepted_ = false;
    bool endSeen = false;
    for (int k = 0; k < 8; ++k) {
        const auto entry = std::span(data).subspan(8 * k, 8);
        std::copy(entry.begin(), entry.end(), block_.begin() + 8 * k);
        if (echo)
            emit traffic(QString::fromLatin1(ReceivedLine(entry)));
        if (IsEndOfLogEntry(entry)) {
            if (!repeatDue_) {
                endSeen = true;
                endOfLog_ = true;
                awaiting_ = false;
                break;
            }
            continue;
        }
        auto markDamaged = [&] {
            block_[8 * k + 1] = 0xFA;
            block_[8 * k + 2] = 0x00;
            block_[8 * k + 3] = 0x00;
            repeatDue_ = true;
        };
        if (!IsValidData(entry)) {
            markDamaged();
            emit counterChanged(Counter::BadEvent, ++badEventCount_);
        }
        if (!IsValidYear(entry)) {
            markDamaged();
            emit counterChanged(Counter::BadDate, ++badDateCount_);
        }
    }
    if (repeatDue_)
        return;  // the repeat is due sooner than the time-out
    accepted_ = true;
    damagedBlocks_ = 0;
    if (!endOfLog_)
        emit progressStep();
    emit traffic(QStringLiteral("Received\r"));
    if (endSeen)
        CancelDownload();
    awaiting_ = false;
}

}  // namespace myrk5

#include "moc_logdownload.cpp"
