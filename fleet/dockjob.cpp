#include "fleet/dockjob.h"
#include "fleet/custody.h"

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

} // namespace

QString DockStateText(DockState state)
{
    switch (state) {
    case DockState::Identifying: return DockJob::tr("Identifying");
    case DockState::Downloading: return DockJob::tr("Downloading");
    case DockState::Clock: return DockJob::tr("Checking the clock");
    case DockState::Done: return DockJob::tr("Done");
    case DockState::Fault: return DockJob::tr("Fault");
    case DockState::Unplugged: return DockJob::tr("Unplugged");
    case DockState::InUse: return DockJob::tr("In use");
    }
    return {};
}

QString ClockDriftText(qint64 seconds)
{
    // The device keeps whole seconds and the read takes part of one: 1 s is no drift.
    if (seconds > -2 && seconds < 2)
        return DockJob::tr("in step");
    const qint64 magnitude = seconds < 0 ? -seconds : seconds;
    struct Unit {
        qint64 size;
        const char* name;
    };
    static constexpr Unit units[] = {{86400, "d"}, {3600, "h"}, {60, "min"}, {1, "s"}};
    QStringList parts;
    qint64 rest = magnitude;
    for (const Unit& u : units) {
        if (const qint64 n = rest / u.size; n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(QLatin1String(u.name));
        rest %= u.size;
    }
    // Ahead is fast, as a watch is said to be.
    return parts.join(u' ') + (seconds < 0 ? DockJob::tr(" slow") : DockJob::tr(" fast"));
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

QString RecordOutcome(Outcome o, int blocks)
{
    switch (o) {
    case Outcome::Done: return QStringLiteral("ok");
    case Outcome::Damaged: return QStringLiteral("damaged");
    case Outcome::Cancelled: return QStringLiteral("cancelled");
    case Outcome::Removed: return blocks > 0 ? QStringLiteral("partial") : QStringLiteral("unplugged");
    case Outcome::NoAnswer: return blocks > 0 ? QStringLiteral("partial") : QStringLiteral("no answer");
    case Outcome::Overflow: return QStringLiteral("overflow");
    case Outcome::FileError: return QStringLiteral("file error");
    case Outcome::Busy: return QStringLiteral("busy");
    case Outcome::NotConfirmed:
    case Outcome::Failed: return QStringLiteral("failed");
    }
    return QStringLiteral("failed");
}

DockJob::DockJob(DeviceSession* session, DockOptions options, FileChooser chooser, QObject* parent)
    : QObject(parent), session_(session), options_(std::move(options)), chooser_(std::move(chooser))
{
    if (DeviceChannel* channel = session->Z5Device()) {
        device_ = channel->info();
        link_ = channel;
    }
    record_.devicePath = QString::fromStdString(device_.path);
    if (const auto m = session->model())
        record_.model = QString::fromLatin1(m->name);
    connect(&runner_, &SequenceRunner::finished, this, [this] {
        if (runner_.error().isEmpty() || finished_)
            return;
        addNote(runner_.error());
        end(Outcome::Failed, DockState::Fault);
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
    return finished_ && outcome_ == Outcome::Done && record_.givenUp == 0 &&
        (!options_.setClock || record_.clockSet.value_or(false));
}

void DockJob::start()
{
    clock_.start();
    record_.started = QDateTime::currentDateTimeUtc();
    setState(DockState::Identifying);
    DeviceSession* s = session_;
    if (!s || !s->Z5Device() || !runner_.start(s->Z5Device(), run())) {
        // Told after start() returns, as a job that ran would be.
        QMetaObject::invokeMethod(
            this, [this] { gone(); }, Qt::QueuedConnection);
    }
}

Sequence DockJob::run()
{
    const bool known = co_await identify();
    if (!known || finished_)
        co_return;
    const bool whole = co_await download();
    if (!whole || finished_)
        co_return;
    co_await clock();
}

Task<bool> DockJob::identify()
{
    DeviceSession* s = session_;
    DeviceIdentity id;
    if (s && s->isReading()) {
        // The window's read at attach: its result is taken.
        const Wake w = co_await runner_.until([this] { return !session_ || !session_->isReading(); },
                                              std::chrono::milliseconds(kIdentityGuardMs));
        id = session_ ? session_->identity() : DeviceIdentity {};
        if (w == Wake::Timeout && id.failure.isEmpty())
            id.failure = tr("The device did not answer the identity requests in time.");
    } else if (s && s->identity().complete()) {
        id = s->identity();
    } else if (s) {
        id = co_await s->readIdentity(runner_, true);
    } else {
        id.removed = true;
    }
    record_.build = id.buildNumber.value_or(QString());
    record_.radio = id.radioVersion.value_or(QString());
    record_.serial = id.serial.value_or(QString());
    record_.deviceKey = DeviceKey(record_.serial, device_.path);
    if (cancelled_) {
        end(Outcome::Cancelled, DockState::Fault);
        co_return false;
    }
    if (!id.complete()) {
        const bool removed = id.removed || !session_ || !session_->Z5Device() || runner_.removed();
        if (!removed && !id.failure.isEmpty())
            addNote(id.failure);
        if (removed)
            gone();
        else
            end(Outcome::NoAnswer, DockState::Fault, QStringLiteral("not identified"));
        co_return false;
    }
    if (!HasSerial(record_.serial))
        addNote(tr("no serial number set: kept apart in %1").arg(record_.deviceKey));
    emit identified();
    co_return !finished_ && !cancelled_;
}

Task<bool> DockJob::download()
{
    const QString folder = QDir(options_.archiveDir).filePath(record_.deviceKey);
    if (const QString why = MakeFolder(folder); !why.isEmpty()) {
        addNote(tr("the folder %1 cannot be made: %2").arg(QDir::toNativeSeparators(folder), why));
        end(Outcome::FileError, DockState::Fault);
        co_return false;
    }
    const QString name = ProposedLogFileName(QDateTime::currentDateTime(), record_.serial);
    file_ = chooser_ ? chooser_(folder, name) : QDir(folder).filePath(name);
    download_ = std::make_unique<LogDownload>(session_);
    download_->setReadDelay(options_.readDelay);
    connect(download_.get(), &LogDownload::progressStep, this, [this] {
        ++blocks_;
        emit changed();
    });
    setState(DockState::Downloading);
    const OpResult result = co_await download_->operation(runner_, file_);
    if (finished_)
        co_return false; // abandoned meanwhile: recorded already
    downloaded(result);
    if (finished_)
        co_return false;
    // A device that answers is asked for its clock; one that stopped answering is not.
    if (cancelled_ || result.outcome == Outcome::NoAnswer || result.outcome == Outcome::Busy || runner_.removed()) {
        finish(DockState::Fault);
        co_return false;
    }
    co_return true;
}

void DockJob::downloaded(const OpResult& result)
{
    const int stored = download_->storedBlocks();
    outcome_ = result.outcome;
    record_.blocks = stored;
    record_.entries = download_->storedEntries();
    record_.givenUp = download_->givenUpBlocks();
    record_.outcome = RecordOutcome(result.outcome, stored);
    if (stored > 0) {
        record_.file = QDir(options_.archiveDir).relativeFilePath(file_);
        record_.sha256 = download_->sha256();
        record_.partial = result.outcome != Outcome::Done && result.outcome != Outcome::Damaged;
    } else {
        file_.clear();
    }
    if (result.outcome != Outcome::Done && result.outcome != Outcome::Removed && !result.message.isEmpty())
        addNote(result.message);
    if (result.outcome == Outcome::Removed)
        finish(DockState::Unplugged);
}

void DockJob::end(Outcome o, DockState state, const QString& word)
{
    if (finished_)
        return;
    outcome_ = o;
    record_.outcome = word.isEmpty() ? RecordOutcome(o, record_.blocks) : word;
    finish(state);
}

void DockJob::gone()
{
    if (finished_)
        return;
    // Nothing ever answered, and the device is still there: another program has it. Its
    // download is done once it is free; nothing came, so nothing is recorded.
    const bool held = (!link_ || link_->repliesTaken() == 0) && listed_ && listed_(device_);
    if (!held) {
        end(Outcome::Removed, DockState::Unplugged);
        return;
    }
    addNote(tr("in use by another program"));
    end(Outcome::Busy, DockState::InUse, QStringLiteral("in use"));
}

Sequence DockJob::clock()
{
    config_ = std::make_unique<DeviceConfig>(session_);
    setState(DockState::Clock);
    const QString note = co_await ReadClockInto(runner_, *config_, record_);
    if (!note.isEmpty())
        addNote(note);
    const QDateTime now = QDateTime::currentDateTime();
    if (!options_.setClock || cancelled_ || runner_.removed()) {
        finish(outcome_ == Outcome::Done && !options_.setClock ? DockState::Done : DockState::Fault);
        co_return;
    }
    // Local time with no zone, as the device keeps it.
    const QDateTime setTo(now.date(), now.time(), Qt::UTC);
    if (setTo.date() < kLowestClockDate || setTo.date() > kHighestClockDate) {
        record_.clockSet = false;
        addNote(tr("the computer's time is outside what the device clock holds; the clock was not set"));
        finish(DockState::Fault);
        co_return;
    }
    const ConfigResult set = co_await config_->clockSet(runner_, setTo);
    record_.clockSet = set.ok();
    if (!set.ok())
        addNote(tr("clock not set: %1").arg(set.message));
    finish(set.ok() && outcome_ == Outcome::Done ? DockState::Done : DockState::Fault);
}

void DockJob::cancel()
{
    if (finished_ || cancelled_)
        return;
    cancelled_ = true;
    if (download_ && state_ == DockState::Downloading)
        download_->cancel(); // what came is kept and recorded
    runner_.stop(); // whatever it awaits ends now
}

void DockJob::abandon()
{
    if (finished_)
        return;
    cancelled_ = true;
    if (download_ && state_ == DockState::Downloading && download_->isRunning()) {
        // What was received is written and recorded now: the program is ending.
        download_->abandon();
        downloaded(download_->result());
    }
    runner_.stop();
    if (record_.outcome.isEmpty() || state_ == DockState::Identifying)
        end(Outcome::Cancelled, DockState::Fault);
    else
        finish(state_ == DockState::Unplugged ? DockState::Unplugged : DockState::Fault);
}

void DockJob::finish(DockState state)
{
    if (finished_)
        return;
    finished_ = true;
    record_.ended = QDateTime::currentDateTimeUtc();
    record_.seconds = double(clock_.elapsed()) / 1000.0;
    if (record_.deviceKey.isEmpty())
        record_.deviceKey = DeviceKey(record_.serial, device_.path);
    setState(state);
    emit finished();
}

} // namespace myrk5

#include "moc_dockjob.cpp"
