#include "fleet/dockdevices.h"

#include <QDir>

namespace myrk5 {

DockDevicesModel::DockDevicesModel(Dock* dock, QObject* parent) : QAbstractTableModel(parent), dock_(dock)
{
    rows_ = dock->jobs();
    connect(dock, &Dock::jobAdded, this, [this](DockJob* job) {
        beginInsertRows({}, int(rows_.size()), int(rows_.size()));
        rows_ << job;
        endInsertRows();
    });
    const auto changed = [this](DockJob* job) {
        if (const int r = rowOf(job); r >= 0)
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    };
    connect(dock, &Dock::jobChanged, this, changed);
    connect(dock, &Dock::jobFinished, this, changed);
    connect(dock, &Dock::jobRemoved, this, [this](DockJob* job) {
        if (const int r = rowOf(job); r >= 0) {
            beginRemoveRows({}, r, r);
            rows_.removeAt(r);
            endRemoveRows();
        }
    });
}

int DockDevicesModel::rowOf(const DockJob* job) const { return int(rows_.indexOf(job)); }

int DockDevicesModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int DockDevicesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QString DockDevicesModel::StateText(const DockJob& job)
{
    if (job.state() == DockState::Downloading)
        return tr("Downloading %1%").arg(job.blocks() * 100 / LogDownload::kLogBlocks);
    return DockStateText(job.state());
}

QVariant DockDevicesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const DockJob& job = *rows_[index.row()];
    const DownloadRecord& r = job.record();
    if (role == Qt::ToolTipRole && index.column() == Note)
        return r.note;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Device: return QDir::toNativeSeparators(r.devicePath);
    case Model: return r.model;
    case Serial: return job.state() == DockState::Identifying ? QString() : (r.serial.isEmpty() ? tr("none") : r.serial);
    case State: return StateText(job);
    case Progress:
        if (job.state() == DockState::Identifying)
            return QString();
        // Once ended, what came; the log's end is not known before.
        return job.isFinished() ? (job.blocks() == 1 ? tr("1 block") : tr("%1 blocks").arg(job.blocks()))
                                : tr("%1 of %2 blocks").arg(job.blocks()).arg(LogDownload::kLogBlocks);
    case Entries: return job.isFinished() && r.hasLog() ? QString::number(r.entries) : QString();
    case ClockDrift: return r.clockDrift ? ClockDriftText(*r.clockDrift) : QString();
    case Note: {
        QString note = r.note;
        if (job.isFinished() && job.outcome() != Outcome::Done)
            note = r.outcome + (note.isEmpty() ? QString() : QStringLiteral(": ") + note);
        return note;
    }
    default: return {};
    }
}

QVariant DockDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[ColumnCount] = {"Device", "Model", "Serial", "State", "Progress",
                                                                    "Entries", "Clock Drift", "Note"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return tr(titles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

}  // namespace myrk5

#include "moc_dockdevices.cpp"
