// The docking station: every device attached, already or later, is identified and its
// log downloaded into the archive folder, several at once, each once per attachment
// (docking stopped and started again does not make a new one), and every download
// recorded in the archive's index. One road for `myrk5 dock` and the Dock window. Qt Core
// only; everything runs on the UI thread's event loop.
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include "device/fleet.h"
#include "fleet/archiveindex.h"
#include "fleet/dockjob.h"

namespace myrk5 {

class Dock : public QObject {
    Q_OBJECT
public:
    explicit Dock(QObject* parent = nullptr);
    // Jobs still running end now, cancelled and recorded with what they received.
    ~Dock() override;

    DeviceFleet& fleet() { return fleet_; }
    ArchiveIndex& index() { return index_; }
    const QString& archiveDir() const { return options_.archiveDir; }

    // The archive folder: made when missing, tried with a file, its index opened and the
    // logs no record names adopted (told). Empty when docking can start; else why not,
    // and nothing will be downloaded.
    QString openArchive(const QString& dir);
    void setSetClock(bool on) { options_.setClock = on; }
    void setReadDelay(int ms) { options_.readDelay = ms; }

    // Serves every device attached now and, unless once, every one attached later.
    // False when the archive is not open.
    bool start(bool once = false);
    // Stops looking for devices and cancels the downloads going on (recorded with what
    // they received); stopped() follows once every job has ended. The devices are let go;
    // those served stay so until they are unplugged, the cancelled ones are served again.
    void stop();
    // Keeps attached() up to date, docking or not (the window shows it).
    void setWatching(bool on);
    // The devices on the bus at the last look, with a job or not.
    const std::vector<KnownDevice>& attached() const { return attached_; }
    bool isActive() const { return active_; }
    // stop() was asked for and jobs are still ending.
    bool isStopping() const { return stopping_; }
    int runningJobs() const;
    // The jobs shown: of devices attached now, or unplugged during their job.
    const QList<DockJob*>& jobs() const { return jobs_; }
    // Jobs that ended since start(), and how many of them succeeded.
    int endedJobs() const { return ended_; }
    int succeededJobs() const { return succeeded_; }

signals:
    void jobAdded(myrk5::DockJob* job);
    void jobChanged(myrk5::DockJob* job);
    // The job ended and its record is in the index (record().id is 0 when the index refused
    // it); a device held by another program (DockState::InUse) gets no record.
    void jobFinished(myrk5::DockJob* job);
    // The job's row goes: its device went after the job, or came back for a new one.
    void jobRemoved(myrk5::DockJob* job);
    // Something the user must be told: a device without a serial, two with one serial, a
    // device that cannot be opened, a record the index refused.
    void notice(const QString& text);
    // start(once): every device attached at the start has been served.
    void served();
    void stopped();
    void attachedChanged();

private:
    void onAttached(DeviceSession* session);
    void onRemoved(DeviceSession* session);
    void onIdentified(DockJob* job);
    void onFinished(DockJob* job);
    void record(DockJob* job);
    QString chooseFile(const QString& folder, const QString& name);
    void removeJob(DockJob* job);
    void checkIdle();
    // The job's device needs no new one while it stays attached.
    static bool Served(const DockJob& job);
    // The job's row stays after its device's session went: unplugged, or held elsewhere.
    static bool KeepsRow(const DockJob& job);
    bool alreadyServed(const hid::DeviceInfo& device) const;
    void look();
    void updateWatch();

    DeviceFleet fleet_;
    ArchiveIndex index_;
    DockOptions options_;
    QList<DockJob*> jobs_;
    std::vector<KnownDevice> attached_;
    QTimer watch_;
    bool watching_ = false;
    QSet<QString> reserved_; // files being written by running jobs
    QSet<QString> toldUnopened_; // paths whose reason was told
    bool active_ = false;
    bool once_ = false;
    bool polling_ = false; // start(once) is opening the devices
    bool stopping_ = false;
    int ended_ = 0, succeeded_ = 0;
};

} // namespace myrk5
