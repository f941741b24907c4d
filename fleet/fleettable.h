// The fleet table: one row per device in the archive, from its index and the figures
// of each device's latest log (kept in the index per file, so a log is analysed once).
// Qt Core only: the Dock window shows it, the benchmark measures it.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <optional>
#include <stop_token>
#include <vector>

#include "fleet/archiveindex.h"
#include "fleet/custody.h"

namespace myrk5 {

struct FleetRow {
    QString deviceKey, serial, model;
    QDateTime lastDownload; // when the latest download ended (UTC)
    QString lastOutcome;
    int downloads = 0;
    QString file; // the log the figures are of (absolute); empty when none
    QDateTime fileDownloaded;
    FileFigures figures; // of that log: entries, alarms since the download before, ...
    std::optional<qint64> clockDrift; // found at the latest download
    std::optional<Verdict> verdict; // of that log against its download's hash; none without a log
    QString station; // the site archive's: the station of the latest download
    qint64 siteId = 0; // the site archive's: the server's row of the log shown; 0 when none
};

struct FleetLoad {
    std::vector<FleetRow> rows;
    QString error; // the index could not be read
    int analysed = 0; // logs analysed now, not taken from the index
    int hashed = 0; // logs hashed now: new, or changed since their last check
    bool cancelled = false; // stopped before the end: the rows are not the whole fleet
};

// Reads the fleet from the archive's index, after adopting the logs no record names (see
// AdoptUnrecordedLogs), analysing only the logs whose figures are not kept yet or whose
// file changed, and keeping those. Opens a connection of its own, so it may run on any
// thread; a stop asked for ends it between two logs. Each log shown is checked against its
// download's hash, hashed again only when its size or modification time changed since the
// check the index keeps.
FleetLoad LoadFleet(const QString& archiveDir, std::stop_token stop = {});

// The table as CSV (a header line, then a row per device), as `myrk5 stats` writes; with
// withStation a first column "station" (the site archive's table).
QByteArray FleetCsv(const std::vector<FleetRow>& rows, bool withStation = false);

class FleetTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Serial,
        Model,
        LastDownload,
        Outcome,
        Downloads,
        Entries,
        AlarmsSince,
        BatteryLast,
        BatteryLow,
        RollCallsUnanswered,
        ClockDrift,
        Check,
        ColumnCount
    };
    // The site archive's first column, before those above when shown: CellText's column for it.
    static constexpr int Station = ColumnCount;
    // The raw value a column sorts by.
    static constexpr int SortRole = Qt::UserRole;
    // Whether the row's log fails its check (changed since download, or gone): the window
    // marks the row.
    static constexpr int FailedRole = Qt::UserRole + 1;

    explicit FleetTableModel(QObject* parent = nullptr);
    void setRows(std::vector<FleetRow> rows);
    const std::vector<FleetRow>& rows() const { return rows_; }
    const FleetRow& row(int r) const { return rows_[std::size_t(r)]; }
    // The rows are the site archive's: a first column "Station", the others one to the right.
    void setStationShown(bool shown);
    bool stationShown() const { return stationShown_; }
    // The view's section of a column (Column or Station), and back; -1 for none.
    int sectionOf(int column) const;
    int columnOf(int section) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The text a cell shows (also what printing and CSV take).
    static QString CellText(const FleetRow& row, int column);

private:
    std::vector<FleetRow> rows_;
    bool stationShown_ = false;
};

} // namespace myrk5
