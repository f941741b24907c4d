#include "fleet/dockjob.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

namespace myrk5 {

namespace {

// A folder name from any text: letters, digits, '.', '_' and '-' only.
QString FolderName(QString text)
{
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    text.replace(unsafe, QStringLiteral("_"));
    while (text.startsWith(u'.'))
        text.remove(0, 1);
    return text.isEmpty() ? QStringLiteral("device") : text;
}

QString OutcomeText(LogDownload::Outcome o, int blocks)
{
    using O = LogDownload::Outcome;
    switch (o) {
    case O::Completed: return QStringLiteral("ok");
    case O::Cancelled: return QStringLiteral("cancelled");
    case O::DeviceRemoved: return blocks > 0 ? QStringLiteral("partial") : QStringLiteral("unplugged");
    case O::NoResponse: return blocks > 0 ? QStringLiteral("partial") : QStringLiteral("no answer");
    case O::Overflow: return QStringLiteral("overflow");
    case O::FileError: return QStringLiteral("file error");
    case O::Busy: return QStringLiteral("busy");
    case O::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

}  // namespace

QString DockStateText(DockState state)
{
    switch (state) {
    case DockState::Identifying: return DockJob::tr("Identifying");
    case DockState::Downloading: return DockJob::tr("Downloading");
    case DockState::Clock: return DockJob::tr("Checking the clock");
    case DockState::Done: return DockJob::tr("Done");
    case DockState::Fault: return DockJob::tr("Fault");
    case DockState::Unplugged: return DockJob::tr("Unplugged");
    }
    return {};
}

bool HasSerial(const QString& serial) { return !serial.isEmpty() && serial != QLatin1String("00000000"); }

QString DeviceKey(const QString& serial, const std::string& devicePath)
{
    if (HasSerial(serial))
        return FolderName(serial);
    // The device's own name on its bus: the last part of its path.
    const QString path = QString::fromStdString(devicePath);
    return QStringLiteral("no-serial/") + FolderName(path.section(QRegularExpression(QStringLiteral("[/\\\\]")), -1));
}

DockJob::DockJob(DeviceSession* session, DockOptions options, FileChooser chooser, QObject* parent)
    : QObject(parent), session_(session), options_(std::move(options)), chooser_(std::move(chooser)),
      identityGuard_(new QTimer(this))
{
    if (DeviceLink* link = session->Z5Device())
        device_ = link->info();
    record_.devicePath = QString::fromStdString(device_.path);
    if (const auto m = session->model())
        record_.model = QString::fromLatin1(m->name);
    identityGuard_->setSingleShot(true);
    connect(identityGuard_, &QTimer::timeout, this, [this] {
        DeviceIdentity id = session_ ? session_->identity() : DeviceIdentity{};
        if (id.failure.isEmpty())
            id.failure = tr("The device did not answer the identity requests in time.");
        onIdentity(id);
    });
}

DockJob::~DockJob() = default;

void DockJob::setState(DockState state)
{
    state_ = state;
    emit changed();
}

void DockJob::addNote(const QString& note)
{
    if (!record_.note.isEmpty())
        record_.note += QStringLiteral("; ");
    record_.note += note;
    emit changed();
}

bool DockJob::succeeded() const
{
    return finished_ && record_.outcome == QLatin1String("ok") && record_.givenUp == 0 &&
           (!options_.setClock || record_.clockSet.value_or(false));
}

void DockJob::start()
{
    clock_.start();
    record_.started = QDateTime::currentDateTimeUtc();
    setState(DockState::Identifying);
    identify();
}

void DockJob::identify()
{
    DeviceSession* s = session_;
    if (!s || !s->Z5Device()) {
        DeviceIdentity id;
        id.removed = true;
        onIdentity(id);
        return;
    }
    identityGuard_->start(kIdentityGuardMs);
    // A read going on (the main window's, at attach) is awaited; a whole one is taken.
    if (!s->isReading() && s->identity().complete()) {
        QTimer::singleShot(0, this, [this] {
            if (session_)
                onIdentity(session_->identity());
        });
        return;
    }
    identityConn_ = connect(s, &DeviceSession::identityRead, this, &DockJob::onIdentity);
    if (!s->isReading())
        s->GetAndDisplayVersion();
}

void DockJob::onIdentity(const DeviceIdentity& id)
{
    if (finished_ || state_ != DockState::Identifying)
        return;
    identityGuard_->stop();
    disconnect(identityConn_);
    record_.build = id.buildNumber.value_or(QString());
    record_.radio = id.radioVersion.value_or(QString());
    record_.serial = id.serial.value_or(QString());
    record_.deviceKey = DeviceKey(record_.serial, device_.path);
    if (cancelled_) {
        record_.outcome = QStringLiteral("cancelled");
        finish(DockState::Fault);
        return;
    }
    if (!id.complete()) {
        const bool removed = id.removed || !session_ || !session_->Z5Device();
        record_.outcome = removed ? QStringLiteral("unplugged") : QStringLiteral("not identified");
        if (!removed && !id.failure.isEmpty())
            addNote(id.failure);
        finish(removed ? DockState::Unplugged : DockState::Fault);
        return;
    }
    if (!HasSerial(record_.serial))
        addNote(tr("no serial number set: kept apart in %1").arg(record_.deviceKey));
    emit identified();
    if (!finished_)
        download();
}

void DockJob::download()
{
    const QString folder = QDir(options_.archiveDir).filePath(record_.deviceKey);
    if (!QDir().mkpath(folder)) {
        record_.outcome = QStringLiteral("file error");
        addNote(tr("the folder %1 cannot be made").arg(QDir::toNativeSeparators(folder)));
        finish(DockState::Fault);
        return;
    }
    const QString name = ProposedLogFileName(QDateTime::currentDateTime(), record_.serial);
    file_ = chooser_ ? chooser_(folder, name) : QDir(folder).filePath(name);
    download_ = std::make_unique<LogDownload>(session_);
    download_->setReadDelay(options_.readDelay);
    connect(download_.get(), &LogDownload::progressStep, this, [this] {
        ++blocks_;
        emit changed();
    });
    connect(download_.get(), &LogDownload::finished, this, &DockJob::onDownloaded);
    setState(DockState::Downloading);
    if (!download_->start(file_)) {
        record_.outcome = QStringLiteral("unplugged");
        file_.clear();
        finish(DockState::Unplugged);
    }
}

void DockJob::onDownloaded(LogDownload::Outcome outcome, const QString& message)
{
    using O = LogDownload::Outcome;
    if (finished_ || state_ != DockState::Downloading)
        return;
    const int stored = download_->storedBlocks();
    record_.blocks = stored;
    record_.givenUp = download_->givenUpBlocks();
    record_.outcome = OutcomeText(outcome, stored);
    if (outcome == O::Completed && download_->badData())
        record_.outcome = QStringLiteral("damaged");
    if (stored > 0) {
        record_.file = QDir(options_.archiveDir).relativeFilePath(file_);
        record_.partial = outcome != O::Completed;
    } else {
        file_.clear();
    }
    if (outcome != O::Completed && outcome != O::DeviceRemoved && !message.isEmpty())
        addNote(message);
    if (outcome == O::DeviceRemoved) {
        finish(DockState::Unplugged);
        return;
    }
    // A device that answers is asked for its clock; one that stopped answering is not.
    if (cancelled_ || outcome == O::NoResponse || outcome == O::Busy || !session_ || !session_->Z5Device()) {
        finish(DockState::Fault);
        return;
    }
    readClock();
}

void DockJob::readClock()
{
    config_ = std::make_unique<DeviceConfig>(session_);
    connect(config_.get(), &DeviceConfig::finished, this, &DockJob::onClockRead);
    setState(DockState::Clock);
    if (!config_->readClock())
        onClockRead(ConfigResult{{}, tr("the clock could not be read"), false, {}});
}

void DockJob::onClockRead(const ConfigResult& result)
{
    disconnect(config_.get(), &DeviceConfig::finished, this, nullptr);
    const QDateTime now = QDateTime::currentDateTime();
    if (result.ok() && result.values.clock) {
        const Bytes4& b = *result.values.clock;
        if (const auto device = DeviceClockTime(b[0], b[1], b[2], b[3]))
            record_.clockDrift = now.secsTo(*device);
        else
            addNote(tr("the device clock holds no valid time"));
    } else if (!result.failure.isEmpty()) {
        addNote(tr("clock not read: %1").arg(result.failure));
    }
    if (!options_.setClock || cancelled_ || !session_ || !session_->Z5Device()) {
        const bool whole = record_.outcome == QLatin1String("ok") && !options_.setClock;
        finish(whole ? DockState::Done : DockState::Fault);
        return;
    }
    // Local time with no zone, as the device keeps it.
    clockSetTo_ = QDateTime(now.date(), now.time(), Qt::UTC);
    if (clockSetTo_.date() < kLowestClockDate || clockSetTo_.date() > kHighestClockDate) {
        record_.clockSet = false;
        addNote(tr("the computer's time is outside what the device clock holds; the clock was not set"));
        finish(DockState::Fault);
        return;
    }
    connect(config_.get(), &DeviceConfig::finished, this, &DockJob::onClockSet);
    sinceSet_.start();
    if (!config_->setClock(clockSetTo_))
        onClockSet(ConfigResult{{}, tr("the clock could not be set"), false, {}});
}

bool ClockHoldsTheTimeSet(const QDateTime& set, const QDateTime& read, qint64 elapsedMs)
{
    // The device took the time set without its milliseconds: a read-back within the same
    // second is the time set.
    const QDateTime from = set.addMSecs(-set.time().msec());
    return read.isValid() && read >= from && read <= from.addSecs(elapsedMs / 1000 + 1);
}

void DockJob::onClockSet(const ConfigResult& result)
{
    disconnect(config_.get(), &DeviceConfig::finished, this, nullptr);
    bool set = false;
    if (result.ok() && result.values.clock) {
        const Bytes4& b = *result.values.clock;
        const auto got = DeviceClockTime(b[0], b[1], b[2], b[3]);
        // The clock runs on from the time set: the read-back lies between that time and
        // that time plus what has passed since (whole seconds).
        set = got && ClockHoldsTheTimeSet(clockSetTo_, QDateTime(got->date(), got->time(), Qt::UTC), sinceSet_.elapsed());
        if (!set)
            addNote(tr("the clock reads back %1, not the time set").arg(got ? got->toString(Qt::ISODate) : tr("no time")));
    } else {
        addNote(tr("clock not set: %1").arg(result.failure));
    }
    record_.clockSet = set;
    finish(set && record_.outcome == QLatin1String("ok") ? DockState::Done : DockState::Fault);
}

void DockJob::cancel()
{
    if (finished_ || cancelled_)
        return;
    cancelled_ = true;
    switch (state_) {
    case DockState::Identifying:
        onIdentity(session_ ? session_->identity() : DeviceIdentity{});
        break;
    case DockState::Downloading:
        if (download_)
            download_->btnCancelClick();  // finished follows, queued
        break;
    case DockState::Clock:
        if (config_)
            config_->stop();  // finished follows
        break;
    default: break;
    }
}

void DockJob::abandon()
{
    cancel();
    if (finished_)
        return;
    if (download_ && !download_->isRunning() && state_ == DockState::Downloading) {
        onDownloaded(download_->outcome(), {});
        return;
    }
    if (record_.outcome.isEmpty() || state_ != DockState::Clock)
        record_.outcome = QStringLiteral("cancelled");
    finish(DockState::Fault);
}

void DockJob::finish(DockState state)
{
    if (finished_)
        return;
    finished_ = true;
    identityGuard_->stop();
    record_.ended = QDateTime::currentDateTimeUtc();
    record_.seconds = double(clock_.elapsed()) / 1000.0;
    if (record_.deviceKey.isEmpty())
        record_.deviceKey = DeviceKey(record_.serial, device_.path);
    setState(state);
    emit finished();
}

}  // namespace myrk5

#include "moc_dockjob.cpp"
