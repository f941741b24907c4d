#include "logdownload.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QStringList>
#include <QLocale>
#include <QMetaMethod>
#include <algorithm>

#include "log/codec.h"
#include "protocol/replies.h"
#include "protocol/reports.h"

namespace myrk5 {

QString ProposedLogFileName(const QDateTime& now, const QString& serial)
{
    // Twelve-hour clock with a lower-case am/pm, whatever the user's locale.
    const QString time = QLocale::c().toString(now, QStringLiteral("MM-dd-yy hh.mm.ssap"));
    const bool named = !serial.isEmpty() && serial != QLatin1String("00000000");
    return QStringLiteral("Z5") + (named ? u' ' + serial + u' ' : QString()) + time + QStringLiteral(".log");
}

LogDownload::LogDownload(DeviceSession* session, QObject* parent) : QObject(parent), session_(session)
{
    qRegisterMetaType<myrk5::OpResult>();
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
    DeviceChannel* channel = session ? session->Z5Device() : nullptr;
    if (isRunning() || runner_.isRunning() || !channel)
        return false;
    return runner_.start(channel, [](LogDownload* self, QString name) -> Sequence {
        const OpResult r = co_await self->operation(self->runner_, name);
        (void)r;
    }(this, fileName));
}

Task<OpResult> LogDownload::operation(SequenceRunner& runner, QString fileName)
{
    on_ = &runner;
    channel_ = runner.link();
    fileName_ = fileName;
    reader_ = LogReader {};
    deviceTime_.reset();
    slowest_ = ms(0);
    lastHeard_ = {};
    cancelled_ = false;
    done_ = finished_ = false;
    badData_ = false;
    badDateCount_ = badEventCount_ = storedBlocks_ = storedEntries_ = progress_ = noResponse_ = 0;
    sha256_.clear();
    unexpected_ = 0;
    result_ = {};
    for (auto c : {Counter::BadDate, Counter::BadEvent, Counter::NoResponse})
        emit counterChanged(c, 0);
    disconnect(unexpectedConn_);
    disconnect(lateConn_);
    if (DeviceChannel* ch = channel_) {
        unexpectedConn_ = connect(ch, &DeviceChannel::unexpected, this, [this] {
            ++unexpected_;
            if (on_)
                on_->wake();
        });
        // A device slower than the wait: its late answers tell how long to wait for the next.
        lateConn_ = connect(ch, &DeviceChannel::lateAnswer, this, [this](const T64ByteArr& data, int tookMs) {
            deviceTime_ = std::max(deviceTime_.value_or(ms(0)), ms(tookMs));
            slowest_ = std::max(slowest_, ms(tookMs));
            reader_.lateAnswer(data);
        });
    }
    const bool ready = co_await begun();
    if (!ready)
        co_return result_;
    for (;;) {
        if (reader_.finished() || cancelled_ || runner.removed())
            break;
        if (reader_.draining()) {
            // Whatever is still on its way after the end marker shows the pass was out of step.
            const Wake w =
                co_await runner.until([this] { return cancelled_ || unexpected_ > 0; }, Clock::now() + drainWait());
            if (std::exchange(unexpected_, 0) > 0)
                reader_.doubt();
            if (w == Wake::Ready || w == Wake::Timeout) {
                const int pass = reader_.pass();
                reader_.drained();
                if (reader_.pass() != pass)
                    emit traffic(tr("Reading the log again to be sure of it"));
            }
            continue;
        }
        const auto request = reader_.due();
        if (!request)
            break;
        const bool go = co_await paced(*request);
        if (!go)
            continue;
        if (!send(*request))
            continue;
        // The barrier is the point everything still on its way arrives before: it is given
        // longer than a block, so that nothing late outlives it.
        const ms wait = request->ask == LogReader::Ask::Barrier ? std::max(replyWait(), kBarrierWait) : replyWait();
        const Reply r = co_await runner.reply(wait);
        if (std::exchange(unexpected_, 0) > 0)
            reader_.doubt();
        if (r.wake == Wake::Ready)
            heard(r, request->ask == LogReader::Ask::Barrier);
        else if (r.wake == Wake::Timeout)
            reader_.timedOut();
    }
    const OpResult r = endResult();
    end(r.outcome, r.message);
    co_return result_;
}

OpResult LogDownload::endResult()
{
    using E = LogReader::End;
    switch (reader_.end()) {
    case E::Complete: return {reader_.damagedBlocks() > 0 ? Outcome::Damaged : Outcome::Done, {}};
    case E::Silent: return {Outcome::NoAnswer, tr("The device stopped answering.")};
    case E::Stuck:
        return {Outcome::NoAnswer, tr("The device kept answering with the same block instead of the next one.")};
    case E::Full:
        return {Outcome::Overflow, tr("The device sent more blocks than its log can hold without an end of log.")};
    case E::InDoubt: {
        QStringList blocks;
        for (int b : reader_.blocksInDoubt())
            blocks << QString::number(b + 1);
        return {Outcome::Damaged,
                tr("The log was read %1 times and the readings do not agree; the blocks in doubt are: %2.")
                    .arg(reader_.pass() + 1)
                    .arg(blocks.isEmpty() ? tr("not known") : blocks.join(QStringLiteral(", ")))};
    }
    case E::None: break;
    }
    return {cancelled_ ? Outcome::Cancelled : Outcome::Removed, {}};
}

Task<bool> LogDownload::begun()
{
    // Let an earlier request finish first; a reply that never comes must not
    // block the download, so after a while the download takes the claim over.
    const Wake claimed = co_await on_->claim(busyWait_);
    if (claimed == Wake::Timeout && !on_->takeOver()) {
        end(Outcome::Busy, tr("The device is busy with another operation. Please try again."));
        co_return false;
    }
    if (claimed != Wake::Ready && claimed != Wake::Timeout) {
        end(claimed == Wake::Removed ? Outcome::Removed : Outcome::Cancelled);
        co_return false;
    }
    // An earlier write's answer still on its way must not be taken for the first block.
    const Wake quiet = co_await on_->settled();
    if (quiet != Wake::Ready) {
        end(quiet == Wake::Removed ? Outcome::Removed : Outcome::Cancelled);
        co_return false;
    }
    logFile_.setFileName(fileName_);
    if (!logFile_.open(QIODevice::WriteOnly)) {
        end(Outcome::FileError, QStringLiteral("Error: ") + logFile_.errorString());
        co_return false;
    }
    co_return true;
}

Task<bool> LogDownload::paced(LogReader::Request request)
{
    // The read delay after each block; a damaged block is asked for again a little after the last request.
    auto at = Clock::now();
    if (request.note == LogReader::Note::Sent)
        at = lastHeard_ + ms(readDelay_);
    else if (request.note == LogReader::Note::ReSent)
        at = lastSent_ + ms(readDelay_) + kRepeatPause;
    if (at <= Clock::now())
        co_return true;
    const Wake w = co_await on_->until([this] { return cancelled_; }, at);
    co_return w == Wake::Timeout;
}

bool LogDownload::send(LogReader::Request request)
{
    using A = LogReader::Ask;
    lastSent_ = Clock::now();
    reader_.sent();
    static constexpr const char* kNotes[] = {"SentInit", "Sent", "ReTry", "ReSent"};
    emit traffic(QString::fromLatin1(kNotes[int(request.note)]) + QChar('\r'));
    if (request.note == LogReader::Note::ReTry)
        emit counterChanged(Counter::NoResponse, ++noResponse_);
    // The barrier is a clock read: its answer has a form no log block has.
    if (request.ask == A::Barrier)
        return on_->send(ReadClockReport(), rtReadClock, DataHandler::DeviceRead);
    const TReport report = LogRequestReport(request.ask == A::Start      ? CMD_LOG_START
                                                : request.ask == A::Next ? CMD_LOG_NEXT
                                                                         : CMD_LOG_REPEAT);
    // A NEXT is never answered by a block already stored, nor a REPEAT by one before the
    // block held: such a report is a copy of an earlier answer, and the request's own answer
    // is still to come.
    AnswerCheck accepts;
    if (request.ask != A::Start)
        accepts = [stored = reader_.answersStored(), next = request.ask == A::Next](const T64ByteArr& data) {
            const auto end = next || stored->empty() ? stored->end() : std::prev(stored->end());
            return std::find(stored->begin(), end, data) == end;
        };
    // Log requests are not echoed as sent lines; the note stands for them.
    return on_->send(report, rtReadLog, DataHandler::DeviceReadJunkLog, false, std::move(accepts));
}

LogDownload::ms LogDownload::replyWait() const
{
    const ms base = ms(readDelay_) + std::clamp(2 * deviceTime_.value_or(ms(0)), kReplyTimeout, kMaxReplyWait);
    // Silence grows the wait.
    const int silent = reader_.silentResends();
    if (silent >= kMaxRetries)
        return std::max(8 * base, kLastAnswerWait);
    return base * (1 << std::min(silent, 3));
}

LogDownload::ms LogDownload::drainWait() const
{
    // An answer out of step comes about one answer's time after the last.
    return std::clamp(2 * slowest_ + ms(5), ms(10), kMaxReplyWait);
}

void LogDownload::heard(const Reply& reply, bool barrier)
{
    // The device answers one request after another: this one took it from when it was
    // asked, or from the answer before, whichever came later.
    const auto now = Clock::now();
    const ms took = std::chrono::duration_cast<ms>(now - std::max(reply.askedAt, lastHeard_));
    deviceTime_ = std::min(deviceTime_.value_or(took), took);
    slowest_ = std::max(slowest_, std::chrono::duration_cast<ms>(now - reply.askedAt));
    lastHeard_ = now;
    if (barrier) {
        reader_.barrierAnswered();
        return;
    }
    const CheckedBlock block = check(reply.data);
    reader_.answered(block);
    // A step for each block read the first time; the block with the end marker makes none.
    if (int(reader_.read()) > progress_ && !block.endsLog) {
        progress_ = int(reader_.read());
        emit progressStep();
    }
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
        // What follows the end marker is stored as 0x00, whatever the device sent.
        if (!c.endsLog)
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
            if (!c.endsLog) {
                c.stored[8 * k + 1] = 0xFA;
                c.stored[8 * k + 2] = 0x00;
                c.stored[8 * k + 3] = 0x00;
            }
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
    const auto& blocks = reader_.blocks();
    // Of the bytes as written: what is committed is what the record vouches for.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const T64ByteArr& b : blocks) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(b.data()), qsizetype(b.size())));
        if (logFile_.write(reinterpret_cast<const char*>(b.data()), qint64(b.size())) != qint64(b.size())) {
            logFile_.cancelWriting();
            logFile_.commit();
            return false;
        }
    }
    if (blocks.empty()) {
        logFile_.cancelWriting(); // nothing received: no file, and an earlier one stays
        logFile_.commit();
        return true;
    }
    if (!logFile_.commit())
        return false;
    sha256_ = QString::fromLatin1(hash.result().toHex());
    storedBlocks_ = int(blocks.size());
    storedEntries_ = 0;
    for (const T64ByteArr& b : blocks)
        for (int k = 0; k < 8; ++k) {
            if (IsEndOfLogEntry(std::span(b).subspan(8 * k, 8)))
                return true;
            ++storedEntries_;
        }
    return true;
}

QString LogDownload::keptText() const
{
    // Entries, not blocks: the count the grid and the file's reader show.
    if (storedBlocks_ == 0)
        return tr("Nothing was received, so no file was written.");
    if (storedEntries_ == 0)
        return tr("No entry was received before; %1 holds none.").arg(fileName_);
    if (storedEntries_ == 1)
        return tr("The 1 entry received before is kept in %1.").arg(fileName_);
    return tr("The %1 entries received before are kept in %2.").arg(storedEntries_).arg(fileName_);
}

void LogDownload::end(Outcome o, const QString& message)
{
    if (finished_)
        return;
    finished_ = true;
    disconnect(unexpectedConn_);
    disconnect(lateConn_);
    QString text = message;
    if (o != Outcome::FileError && o != Outcome::Busy && !writeFile()) {
        o = Outcome::FileError;
        text = QStringLiteral("Error: ") + logFile_.errorString();
    }
    // Blocks marked, in doubt, or never received: the user is told the log is not whole.
    const auto e = reader_.end();
    badData_ = reader_.damagedBlocks() > 0 || e == LogReader::End::InDoubt || e == LogReader::End::Silent ||
        e == LogReader::End::Stuck;
    switch (o) {
    case Outcome::Cancelled:
        text = storedBlocks_ > 0 ? tr("Download cancelled: %1 holds only the %2 entries received before the cancel.")
                                       .arg(fileName_)
                                       .arg(storedEntries_)
                                 : tr("Download cancelled before any block was received, so no file was written.");
        break;
    case Outcome::Removed:
        text = tr("The device was removed during the download.") + QLatin1Char(' ') + keptText();
        break;
    case Outcome::NoAnswer:
    case Outcome::Overflow: text += QLatin1Char(' ') + keptText(); break;
    case Outcome::Done:
        // Only the end marker came: a log with nothing in it, told as such.
        if (storedBlocks_ > 0 && storedEntries_ == 0)
            text = tr("The device's log is empty: it holds no entries.");
        break;
    case Outcome::NotConfirmed:
    case Outcome::Damaged:
    case Outcome::FileError:
    case Outcome::Busy:
    case Outcome::Failed: break;
    }
    result_ = {o, text};
    CancelDownload();
    // Queued: the sequence is still inside this step, and a handler of the
    // signal may open a modal box or start the next download.
    QMetaObject::invokeMethod(
        this, [this, r = result_] { emit finished(r); }, Qt::QueuedConnection);
}

void LogDownload::cancel()
{
    if (done_)
        return;
    emit traffic(QStringLiteral("Download Cancelled"));
    cancelled_ = true;
    if (on_)
        on_->stop(); // whatever it awaits ends now
    CancelDownload();
}

void LogDownload::abandon()
{
    if (finished_)
        return;
    cancel();
    end(Outcome::Cancelled);
}

void LogDownload::CancelDownload()
{
    if (done_)
        return;
    done_ = true;
    emit downloadDone();
}

} // namespace myrk5

#include "moc_logdownload.cpp"
