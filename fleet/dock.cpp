#include "fleet/dock.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <algorithm>

#include "fleet/adoption.h"

namespace myrk5 {

Dock::Dock(QObject* parent) : QObject(parent)
{
    fleet_.setMainFamilyOnly(true);
    fleet_.setSkip([this](const hid::DeviceInfo& d) { return alreadyServed(d); });
    connect(&watch_, &QTimer::timeout, this, &Dock::look);
    connect(&fleet_, &DeviceFleet::attached, this, &Dock::onAttached);
    connect(&fleet_, &DeviceFleet::removed, this, &Dock::onRemoved);
    connect(&fleet_, &DeviceFleet::unopenedChanged, this, [this] {
        QSet<QString> now;
        for (const UnopenedDevice& d : fleet_.unopened()) {
            const QString key = QString::fromStdString(d.info.path) + u'\n' + d.reason;
            now << key;
            if (!toldUnopened_.contains(key))
                emit notice(CannotOpenText(d));
        }
        toldUnopened_ = now;
    });
}

Dock::~Dock()
{
    fleet_.stopPolling(); // no new device
    for (DockJob* job : QList<DockJob*>(jobs_))
        if (!job->isFinished())
            job->abandon();
    fleet_.stop();
}

QString Dock::openArchive(const QString& dir)
{
    const QString shown = QDir::toNativeSeparators(dir);
    const auto fail = [&](const QString& why) {
        return tr("The archive folder %1 cannot be written: %2").arg(shown, why);
    };
    if (dir.isEmpty())
        return tr("No archive folder was given.");
    if (const QString why = MakeFolder(dir); !why.isEmpty())
        return fail(why);
    // A file is made and removed, so that a folder that looks writable but is not is found now.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".myrk5-probe-XXXXXX")));
    if (!probe.open() || probe.write("probe") != 5 || !probe.flush())
        return fail(probe.errorString());
    probe.close();
    if (const QString e = index_.open(dir); !e.isEmpty())
        return fail(e);
    options_.archiveDir = QDir(dir).absolutePath();
    if (const Adoption a = AdoptUnrecordedLogs(index_); a.adopted > 0)
        emit notice(a.adopted == 1 ? tr("1 log in the archive had no record, as a dock was ended before recording "
                                        "it: it is recorded now, as adopted.")
                                   : tr("%1 logs in the archive had no record, as a dock was ended before recording "
                                        "them: they are recorded now, as adopted.")
                                         .arg(a.adopted));
    else if (!a.error.isEmpty())
        emit notice(tr("The logs in the archive without a record could not be recorded: %1").arg(a.error));
    return {};
}

bool Dock::start(bool once)
{
    if (!index_.isOpen())
        return false;
    active_ = true;
    once_ = once;
    stopping_ = false;
    ended_ = succeeded_ = 0;
    if (!jobs_.isEmpty())
        look(); // a device served before that went meanwhile is forgotten, and served anew
    if (once) {
        // A job may end while the poll still opens the others (a held device ends at once):
        // the dock is idle only once every device attached now has its job.
        polling_ = true;
        fleet_.poll();
        polling_ = false;
        checkIdle();
    } else {
        fleet_.start();
    }
    return true;
}

void Dock::stop()
{
    if (!active_)
        return;
    stopping_ = true;
    fleet_.stopPolling(); // the devices close once their jobs have ended
    for (DockJob* job : QList<DockJob*>(jobs_))
        job->cancel();
    checkIdle();
}

int Dock::runningJobs() const
{
    return int(std::count_if(jobs_.begin(), jobs_.end(), [](const DockJob* j) { return !j->isFinished(); }));
}

void Dock::setWatching(bool on)
{
    watching_ = on;
    if (on)
        look();
    updateWatch();
}

bool Dock::Served(const DockJob& job)
{
    // A download the user stopped, or that another program kept from happening, is done the
    // next time docking starts.
    return job.isFinished() && job.state() != DockState::Unplugged && job.outcome() != Outcome::Cancelled &&
        job.outcome() != Outcome::Busy;
}

bool Dock::KeepsRow(const DockJob& job)
{
    return job.state() == DockState::Unplugged || job.state() == DockState::InUse;
}

bool Dock::alreadyServed(const hid::DeviceInfo& device) const
{
    return std::any_of(jobs_.begin(), jobs_.end(),
                       [&](const DockJob* j) { return j->device() == device && Served(*j); });
}

void Dock::look()
{
    std::optional<std::vector<KnownDevice>> now = fleet_.listed();
    if (!now)
        return; // the bus cannot be listed now: nothing is forgotten
    const auto listed = [&](const hid::DeviceInfo& d) {
        return std::any_of(now->begin(), now->end(), [&](const KnownDevice& k) { return k.info == d; });
    };
    // A device gone is forgotten: plugged in again, it is a new attachment. The fleet tells of
    // those it holds; this is for those it let go. An unplugged (or held) row goes when its
    // device is back while not docking; docking, its new job takes its place.
    for (DockJob* job : QList<DockJob*>(jobs_)) {
        if (!job->isFinished() || fleet_.serves(job->device()))
            continue;
        const bool unplugged = job->state() == DockState::Unplugged;
        if (listed(job->device()) ? KeepsRow(*job) && !active_ : !unplugged)
            removeJob(job);
    }
    const bool changed = now->size() != attached_.size() ||
        !std::equal(now->begin(), now->end(), attached_.begin(),
                    [](const KnownDevice& a, const KnownDevice& b) { return a.info == b.info; });
    attached_ = std::move(*now);
    if (changed)
        emit attachedChanged();
    updateWatch();
}

void Dock::updateWatch()
{
    // A device served that the fleet let go is an attachment to forget once the device goes.
    const bool on = watching_ || std::any_of(jobs_.begin(), jobs_.end(), [this](const DockJob* j) {
                        return Served(*j) && !fleet_.serves(j->device());
                    });
    if (on && !watch_.isActive())
        watch_.start(DeviceFleet::kPollMs);
    else if (!on)
        watch_.stop();
}

void Dock::onAttached(DeviceSession* session)
{
    if (!active_ || stopping_)
        return;
    const std::string path = session->Z5Device() ? session->Z5Device()->info().path : std::string();
    // The row of the device's last attachment goes; the new one takes its place.
    for (DockJob* old : QList<DockJob*>(jobs_))
        if (old->isFinished() && old->device().path == path)
            removeJob(old);
    auto* job = new DockJob(
        session, options_, [this](const QString& folder, const QString& name) { return chooseFile(folder, name); },
        this);
    job->setListedCheck([this](const hid::DeviceInfo& d) {
        const auto now = fleet_.listed();
        return now && std::any_of(now->begin(), now->end(), [&](const KnownDevice& k) { return k.info == d; });
    });
    jobs_ << job;
    connect(job, &DockJob::changed, this, [this, job] { emit jobChanged(job); });
    connect(job, &DockJob::identified, this, [this, job] { onIdentified(job); });
    connect(job, &DockJob::finished, this, [this, job] { onFinished(job); });
    emit jobAdded(job);
    job->start();
}

void Dock::onRemoved(DeviceSession* session)
{
    for (DockJob* job : QList<DockJob*>(jobs_)) {
        if (job->session() != session)
            continue;
        // A job that ended before keeps no row; one that runs ends on its own, as unplugged.
        if (job->isFinished() && !KeepsRow(*job))
            removeJob(job);
    }
}

void Dock::onIdentified(DockJob* job)
{
    const DownloadRecord& r = job->record();
    const QString path = QDir::toNativeSeparators(r.devicePath);
    if (!HasSerial(r.serial)) {
        emit notice(tr("The %1 at %2 has no serial number: its log is kept apart in %3.")
                        .arg(r.model, path, QDir::toNativeSeparators(QDir(options_.archiveDir).filePath(r.deviceKey))));
        return;
    }
    for (DockJob* other : jobs_) {
        if (other == job || !other->session() || !other->session()->Z5Device() || other->record().serial != r.serial)
            continue;
        const QString otherPath = QDir::toNativeSeparators(other->record().devicePath);
        job->addNote(tr("another attached device has this serial (%1)").arg(otherPath));
        other->addNote(tr("another attached device has this serial (%1)").arg(path));
        emit notice(tr("Two attached devices have the serial number %1 (%2 and %3): both logs are kept in %4.")
                        .arg(r.serial, otherPath, path,
                             QDir::toNativeSeparators(QDir(options_.archiveDir).filePath(r.deviceKey))));
    }
}

QString Dock::chooseFile(const QString& folder, const QString& name)
{
    // Two devices with one serial may end in the same second: the second gets " (2)".
    const QString base = name.chopped(4), suffix = name.right(4);
    QString path = QDir(folder).filePath(name);
    for (int n = 2; QFileInfo::exists(path) || reserved_.contains(path); ++n)
        path = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
    reserved_ << path;
    return path;
}

void Dock::onFinished(DockJob* job)
{
    reserved_.remove(job->filePath());
    if (job->state() != DockState::InUse)
        record(job); // a held device gave nothing: no download to record
    ++ended_;
    if (job->succeeded())
        ++succeeded_;
    emit jobFinished(job);
    // A device that went during its job keeps its row (unplugged) until it comes back.
    if (!KeepsRow(*job) && (!job->session() || !job->session()->Z5Device()))
        removeJob(job);
    checkIdle();
}

void Dock::record(DockJob* job)
{
    DownloadRecord& r = job->record();
    std::optional<FileFigures> figures;
    if (r.hasLog()) {
        // Counted as the fleet table counts them, so that it reads them from the index: a whole
        // log after the whole download before it, a partial one from its start.
        const std::vector<QString> earlier = r.partial ? std::vector<QString>() : index_.wholeFiles(r.deviceKey);
        const auto lastTimeOf = [this](const QString& file) {
            const auto kept = index_.figuresOf(file);
            return kept && kept->error.isEmpty() ? kept->lastTime
                                                 : AnalyseFileFigures(options_.archiveDir, file, -1).lastTime;
        };
        figures = AnalyseFileFigures(options_.archiveDir, r.file,
                                     [&](qint64 lastTime) { return CountSince(lastTime, earlier, lastTimeOf); });
        r.entries = figures->entries;
    }
    if (const QString e = index_.add(r, figures); !e.isEmpty())
        emit notice(tr("The download of %1 could not be recorded in the archive index: %2")
                        .arg(r.serial.isEmpty() ? r.devicePath : r.serial, e));
}

void Dock::removeJob(DockJob* job)
{
    if (!jobs_.removeOne(job))
        return;
    emit jobRemoved(job);
    job->deleteLater();
}

void Dock::checkIdle()
{
    if (!active_ || polling_ || runningJobs() > 0)
        return;
    if (stopping_) {
        active_ = stopping_ = false;
        // The jobs stay: what each device gave is shown, and a device served is not served
        // again when docking starts again while it stays attached.
        fleet_.stop();
        updateWatch();
        emit stopped();
    } else if (once_) {
        active_ = false;
        // After the signals of the job that ended, not inside them.
        QMetaObject::invokeMethod(this, &Dock::served, Qt::QueuedConnection);
    }
}

} // namespace myrk5

#include "moc_dock.cpp"
