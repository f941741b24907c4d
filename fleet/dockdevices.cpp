#include "fleet/dockdevices.h"

#include <QDir>
#include <algorithm>

namespace myrk5 {

DockDevicesModel::DockDevicesModel(Dock* dock, QObject* parent) : QAbstractTableModel(parent), dock_(dock)
{
    sync();
    const auto changed = [this](DockJob* job) {
        if (const int r = rowOf(job); r >= 0)
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    };
    connect(dock, &Dock::jobAdded, this, &DockDevicesModel::sync);
    connect(dock, &Dock::jobRemoved, this, &DockDevicesModel::sync);
    connect(dock, &Dock::attachedChanged, this, &DockDevicesModel::sync);
    connect(dock, &Dock::jobChanged, this, changed);
    connect(dock, &Dock::jobFinished, this, changed);
    // Why a device is not opened shows in its note.
    connect(&dock->fleet(), &DeviceFleet::unopenedChanged, this, [this] {
        if (!rows_.isEmpty())
            emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, ColumnCount - 1));
    });
}

void DockDevicesModel::sync()
{
    if (!dock_)
        return;
    QList<Row> want;
    for (DockJob* job : dock_->jobs())
        want.push_back({job, {}});
    for (const KnownDevice& d : dock_->attached())
        if (std::none_of(want.begin(), want.end(), [&](const Row& w) { return w.path() == d.info.path; }))
            want.push_back({nullptr, d});
    const auto same = [](const Row& a, const Row& b) {
        return a.path().empty() && b.path().empty() ? a.job == b.job : a.path() == b.path();
    };
    for (int r = int(rows_.size()) - 1; r >= 0; --r) {
        const auto w = std::find_if(want.begin(), want.end(), [&](const Row& x) { return same(x, rows_[r]); });
        if (w == want.end()) {
            beginRemoveRows({}, r, r);
            rows_.removeAt(r);
            endRemoveRows();
            continue;
        }
        const bool changed = w->job != rows_[r].job || !(w->device.info == rows_[r].device.info);
        rows_[r] = *w;
        want.erase(w);
        if (changed)
            emit dataChanged(index(r, 0), index(r, ColumnCount - 1));
    }
    if (want.isEmpty())
        return;
    beginInsertRows({}, int(rows_.size()), int(rows_.size() + want.size()) - 1);
    rows_ << want;
    endInsertRows();
}

int DockDevicesModel::rowOf(const DockJob* job) const
{
    for (int r = 0; r < int(rows_.size()); ++r)
        if (rows_[r].job == job)
            return r;
    return -1;
}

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
    const Row& row = rows_[index.row()];
    if (!row.job) {
        const bool shown = role == Qt::DisplayRole || (role == Qt::ToolTipRole && index.column() == Note);
        return shown ? deviceData(row.device, index.column()) : QVariant();
    }
    const DockJob& job = *row.job;
    const DownloadRecord& r = job.record();
    if (role == Qt::ToolTipRole && index.column() == Note)
        return r.note;
    if (role != Qt::DisplayRole)
        return {};
    switch (index.column()) {
    case Device: return QDir::toNativeSeparators(r.devicePath);
    case Model: return r.model;
    case Serial:
        return job.state() == DockState::Identifying ? QString() : (r.serial.isEmpty() ? tr("none") : r.serial);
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
        // A held device's note says it all.
        if (job.isFinished() && job.outcome() != Outcome::Done && job.state() != DockState::InUse)
            note = r.outcome + (note.isEmpty() ? QString() : QStringLiteral(": ") + note);
        return note;
    }
    default: return {};
    }
}

QVariant DockDevicesModel::deviceData(const KnownDevice& device, int column) const
{
    switch (column) {
    case Device: return QDir::toNativeSeparators(QString::fromStdString(device.info.path));
    case Model: return QString::fromLatin1(device.model.name);
    case Serial: {
        // The main window's device may be known already.
        const DeviceSession* shown = dock_ ? dock_->fleet().shared() : nullptr;
        if (shown && shown->Z5Device() && shown->Z5Device()->info() == device.info)
            return shown->identity().serial.value_or(QString());
        return QString();
    }
    case State: return tr("Attached");
    case Note:
        if (dock_)
            for (const UnopenedDevice& u : dock_->fleet().unopened())
                if (u.info == device.info)
                    return u.reason;
        return QString();
    default: return QString();
    }
}

QVariant DockDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    static const char* const titles[ColumnCount] = {"Device",   "Model",   "Serial",      "State",
                                                    "Progress", "Entries", "Clock Drift", "Note"};
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < ColumnCount)
        return tr(titles[section]);
    return QAbstractTableModel::headerData(section, orientation, role);
}

} // namespace myrk5

#include "moc_dockdevices.cpp"
