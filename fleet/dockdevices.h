// The devices attached, one row each, docking or not: where it is attached, model,
// serial, state (attached, identifying, downloading with its progress, done, fault,
// unplugged), the clock's drift and what the user should know. A device's row keeps its
// place as its jobs come and go. Follows the dock's signals. Qt Core only.
#pragma once

#include <QAbstractTableModel>
#include <QPointer>

#include "fleet/dock.h"

namespace myrk5 {

class DockDevicesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Device, Model, Serial, State, Progress, Entries, ClockDrift, Note, ColumnCount };

    explicit DockDevicesModel(Dock* dock, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // "Downloading 45%", "Done", ...: the state as the table shows it.
    static QString StateText(const DockJob& job);

private:
    // A device's job, or the device alone when it has none (not docked).
    struct Row {
        QPointer<DockJob> job;
        KnownDevice device;
        std::string path() const { return job ? job->device().path : device.info.path; }
    };
    void sync();
    int rowOf(const DockJob* job) const;
    QVariant deviceData(const KnownDevice& device, int column) const;

    QPointer<Dock> dock_;
    QList<Row> rows_;
};

} // namespace myrk5
