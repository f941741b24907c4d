#include "logdownload.h"

#include <QDateTime>
#include <QLocale>
#include <QMetaMethod>
#include <algorithm>

#include "log/codec.h"
#include "protocol/reports.h"

namespace myrk5 {

using Note = DownloadLedger::Note;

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
            end(Outcome::Failed, QStringLiteral("Error: ") + runner_.error());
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
    ledger_ = DownloadLedger{};
    deviceTime_.reset();
    lastHeard_ = {};
    cancelled_ = false;
    done_ = finished_ = false;
    badData_ = false;
    badDateCount_ = badEventCount_ = storedBlocks_ = 0;
    outcome_ = Outcome::Completed;
    inbox_.clear();
    for (auto c : {Counter::BadDate, Counter::BadEvent, Counter::NoResponse})
        emit counterChanged(c, 0);
    disconnect(repliesConn_);
    repliesConn_ = connect(link, &DeviceLink::stateChanged, this, &LogDownload::takeReplies);
    return runner_.start(link_, run());
}

Task<bool> LogDownload::begun()
{
    // Let an earlier request finish first; a reply that never comes must not
    // block the download, so after a while the download takes the link over.
    const Wake claimed = co_await runner_.claim(busyWait_);
    if (claimed == Wake::Timeout && !runner_.takeOver()) {
        end(Outcome::Busy, tr("The device is busy with another operation. Please try again."));
        co_return false;
    }
    if (claimed != Wake::Ready && claimed != Wake::Timeout) {
        end(claimed == Wake::Removed ? Outcome::DeviceRemoved : Outcome::Cancelled);
        co_return false;
    }
    // An earlier write's answer still on its way must not be taken for the first block.
    const Wake quiet = co_await runner_.settled();
    if (quiet != Wake::Ready) {
        end(quiet == Wake::Removed ? Outcome::DeviceRemoved : Outcome::Cancelled);
        co_return false;
    }
    logFile_.setFileName(fileName_);
    if (!logFile_.open(QIODevice::WriteOnly)) {
        end(Outcome::FileError, QStringLiteral("Error: ") + logFile_.errorString());
        co_return false;
    }
    co_return true;
}

Sequence LogDownload::run()
{
    const bool ready = co_await begun();
    if (!ready)
        co_return;
    const auto replyIn = [this] { return replyOrCancel(); };
    for (;;) {
        // A reply that came is taken first, also when the device went away right after it.
        takeReplies();
        if (!ledger_.finished() && !inbox_.empty()) {
            const Heard h = inbox_.front();
            inbox_.pop_front();
            heard(h.data, h.askedAt);
            continue;
        }
        if (ledger_.finished() || cancelled_ || runner_.removed())
            break;
        if (const auto request = ledger_.due()) {
            const bool go = co_await paced(*request);
            if (go)
                send(*request);
            continue;
        }
        const Wake w = co_await runner_.until(replyIn, std::max(lastSent_, lastHeard_) + replyWait());
        if (w != Wake::Timeout)
            continue;  // a reply, a cancel or the removal: seen at the top
        const int resends = ledger_.resends();
        ledger_.timedOut();
        afterLedger(resends);
    }
    switch (ledger_.end()) {
    case DownloadLedger::End::Complete: end(Outcome::Completed); co_return;
    case DownloadLedger::End::Silent: end(Outcome::NoResponse, tr("The device stopped answering.")); co_return;
    case DownloadLedger::End::Stuck:
        end(Outcome::NoResponse, tr("The device kept answering with the same block instead of the next one, "
                                    "after %1 entries.")
                                     .arg(ledger_.blocks().size() * 8));
        co_return;
    case DownloadLedger::End::Full:
        end(Outcome::Overflow, tr("The device sent more blocks than its log can hold without an end of log."));
        co_return;
    case DownloadLedger::End::None: break;
    }
    end(cancelled_ ? Outcome::Cancelled : Outcome::DeviceRemoved);
}

bool LogDownload::replyOrCancel() const { return cancelled_ || !inbox_.empty(); }

void LogDownload::takeReplies()
{
    Clock::time_point askedAt{};
    while (link_ && link_->hasReplyFor(&runner_))
        if (const auto data = link_->takeReply(&runner_, &askedAt))
            inbox_.push_back({*data, askedAt});
}

Task<bool> LogDownload::paced(DownloadLedger::Request request)
{
    // The read delay after each block; a damaged block is asked for again a little after the last request.
    auto at = Clock::now();
    if (request.note == Note::Sent)
        at = lastHeard_ + ms(readDelay_);
    else if (request.note == Note::ReSent)
        at = lastSent_ + ms(readDelay_) + kRepeatPause;
    if (at <= Clock::now())
        co_return true;
    // A reply that comes meanwhile is taken first: it may change what is due.
    const Wake w = co_await runner_.until([this] { return replyOrCancel(); }, at);
    co_return w == Wake::Timeout;
}

void LogDownload::send(DownloadLedger::Request request)
{
    const TReport report = LogRequestReport(request.command == LogCommand::Start  ? CMD_LOG_START
                                            : request.command == LogCommand::Next ? CMD_LOG_NEXT
                                                                                  : CMD_LOG_REPEAT);
    lastSent_ = Clock::now();
    ledger_.sent();
    // Log requests are not echoed as sent lines; the note stands for them.
    runner_.send(report, rtReadLog, DataHandler::DeviceReadJunkLog, false);
    static constexpr const char* kNotes[] = {"SentInit", "Sent", "ReTry", "ReSent"};
    emit traffic(QString::fromLatin1(kNotes[int(request.note)]) + QChar('\r'));
}

LogDownload::ms LogDownload::replyWait() const
{
    const ms base = ms(readDelay_) + std::clamp(2 * deviceTime_.value_or(ms(0)), kReplyTimeout, kMaxReplyWait);
    // Silence grows the wait; copies still to come are the device's to answer first.
    const int silent = ledger_.silentResends();
    if (silent >= kMaxRetries || ledger_.copiesAwaited())
        return std::max(8 * base, kLastAnswerWait);
    return base * (1 << std::min(silent, 3));
}

void LogDownload::heard(const T64ByteArr& data, Clock::time_point askedAt)
{
    // The device answers one request after another: this one took it from when it was
    // asked, or from the answer before, whichever came later. A lost request only makes
    // it look longer, hence the least.
    const auto now = Clock::now();
    const ms took = std::chrono::duration_cast<ms>(now - std::max(askedAt, lastHeard_));
    deviceTime_ = std::min(deviceTime_.value_or(took), took);
    lastHeard_ = now;
    const std::size_t before = ledger_.blocks().size();
    const int resends = ledger_.resends();
    ledger_.received(check(data));
    // The block with the end marker makes no step.
    if (ledger_.blocks().size() > before && ledger_.end() != DownloadLedger::End::Complete)
        emit progressStep();
    afterLedger(resends);
}

void LogDownload::afterLedger(int resendsBefore)
{
    if (ledger_.resends() > resendsBefore)
        emit counterChanged(Counter::NoResponse, ledger_.resends());
    // Requests the ledger found lost get no answer of their own: the link stops awaiting them.
    if (const int lost = ledger_.takeLost(); lost > 0 && link_)
        link_->forget(&runner_, lost);
}

CheckedBlock LogDownload::check(const T64ByteArr& data)
{
    CheckedBlock c;
    c.raw = data;
    c.stored.fill(0x00);
    // The lines cost more than the checks: made only for a traffic list that shows them.
    const bool shown = isSignalConnected(QMetaMethod::fromSignal(&LogDownload::traffic));
    for (int k = 0; k < 8; ++k) {
        const auto entry = std::span(data).subspan(8 * k, 8);
        std::copy(entry.begin(), entry.end(), c.stored.begin() + 8 * k);
        if (shown)
            emit traffic(QString::fromLatin1(ReceivedLine(entry)));
        if (IsEndOfLogEntry(entry)) {
            c.endsLog = true;
            // A clean block ends at its marker; in a damaged one the rest is checked too.
            if (!c.damaged)
                break;
            continue;
        }
        const auto markDamaged = [&] {
            c.stored[8 * k + 1] = 0xFA;
            c.stored[8 * k + 2] = 0x00;
            c.stored[8 * k + 3] = 0x00;
            c.damaged = true;
            c.damagedEntries |= std::uint8_t(1u << k);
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
    if (!c.damaged && shown)
        emit traffic(QStringLiteral("Received\r"));
    return c;
}

bool LogDownload::writeFile()
{
    if (!logFile_.isOpen())
        return true;
    const auto& blocks = ledger_.blocks();
    for (const T64ByteArr& b : blocks) {
        if (logFile_.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) != qint64(b.size())) {
            logFile_.cancelWriting();
            logFile_.commit();
            return false;
        }
    }
    if (blocks.empty()) {
        logFile_.cancelWriting();  // nothing received: no file, and an earlier one stays
        logFile_.commit();
        return true;
    }
    if (!logFile_.commit())
        return false;
    storedBlocks_ = int(blocks.size());
    return true;
}

QString LogDownload::keptText() const
{
    return storedBlocks_ > 0 ? tr("The blocks received before are kept in %1.").arg(fileName_)
                             : tr("Nothing was received, so no file was written.");
}

void LogDownload::end(Outcome o, const QString& message)
{
    if (finished_)
        return;
    finished_ = true;
    disconnect(repliesConn_);
    QString text = message;
    if (o != Outcome::FileError && o != Outcome::Busy && !writeFile()) {
        o = Outcome::FileError;
        text = QStringLiteral("Error: ") + logFile_.errorString();
    }
    outcome_ = o;
    badData_ = ledger_.badData();
    switch (o) {
    case Outcome::Cancelled:
        text = storedBlocks_ > 0 ? tr("Download cancelled: %1 holds only the %2 entries received before the cancel.")
                                       .arg(fileName_)
                                       .arg(storedBlocks_ * 8)
                                 : tr("Download cancelled before any block was received, so no file was written.");
        break;
    case Outcome::DeviceRemoved:
        text = tr("The device was removed during the download.") + QLatin1Char(' ') + keptText();
        break;
    case Outcome::NoResponse:
    case Outcome::Overflow:
        text += QLatin1Char(' ') + keptText();
        break;
    case Outcome::Completed:
    case Outcome::FileError:
    case Outcome::Busy:
    case Outcome::Failed:
        break;
    }
    CancelDownload();
    // Queued: the sequence is still inside this step, and a handler of the
    // signal may open a modal box or start the next download.
    QMetaObject::invokeMethod(this, [this, o, text] { emit finished(o, text); }, Qt::QueuedConnection);
}

void LogDownload::btnCancelClick()
{
    if (done_)
        return;
    emit traffic(QStringLiteral("Download Cancelled"));
    cancelled_ = true;
    runner_.stop();  // whatever it awaits ends now
    CancelDownload();
}

void LogDownload::CancelDownload()
{
    if (done_)
        return;
    done_ = true;
    emit downloadDone();
}

}  // namespace myrk5

#include "moc_logdownload.cpp"
