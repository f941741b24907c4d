#include "fleet/fleettable.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <array>
#include <iterator>
#include <string>

#include "fleet/adoption.h"
#include "fleet/dockjob.h"
#include "log/analysis.h"
#include "log/logexport.h"

namespace myrk5 {

namespace {

bool Unchanged(const FileFigures& kept, const QFileInfo& info)
{
    return kept.size == info.size() && kept.modified == info.lastModified().toMSecsSinceEpoch();
}

QString Volts(const std::optional<qint64>& hundredths)
{
    // Two decimals always, so that a column of voltages lines up ("3.00 V", not "3 V").
    return hundredths ? QString::number(double(*hundredths) / 100.0, 'f', 2) + QStringLiteral(" V") : QString();
}

QString LocalTime(const QDateTime& utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QString();
}

const char* const kTitles[FleetTableModel::ColumnCount] = {"Serial",
                                                           "Model",
                                                           "Last Download",
                                                           "Outcome",
                                                           "Downloads",
                                                           "Entries",
                                                           "Alarms Since Previous",
                                                           "Last Battery",
                                                           "Lowest Battery",
                                                           "Unanswered Roll Calls",
                                                           "Clock Drift",
                                                           "Check"};

const char* const kTips[FleetTableModel::ColumnCount] = {
    "The device's serial number; devices without one are kept apart by the name of their connection",
    "The device model",
    "When the device's latest download ended",
    "How the latest download ended",
    "Downloads in the archive",
    "Entries in the device's latest whole log",
    "Alarms the device logged after the download before its latest whole one",
    "The latest battery reading of the latest whole log",
    "The lowest battery reading after the download before",
    "Roll calls after the download before that the wearer did not acknowledge",
    "How far the device clock was ahead of the computer's (fast) or behind it (slow) at the latest download",
    "Whether the log is still the file its download wrote, in the words of myrk5 verify (its SHA-256 checked again "
    "when the file changed)"};

// The check column says what `myrk5 verify` says; its tooltip says what that means.
QString CheckText(const std::optional<Verdict>& v) { return v ? VerdictWord(*v) : QString(); }

QString CheckMeaning(const std::optional<Verdict>& v)
{
    if (!v)
        return {};
    switch (*v) {
    case Verdict::Ok: return FleetTableModel::tr("as downloaded: its SHA-256 is the one recorded at its download");
    case Verdict::Changed: return FleetTableModel::tr("changed since download");
    case Verdict::NoRecord:
        return FleetTableModel::tr("no hash recorded at its download (made before hashes were kept, or adopted)");
    case Verdict::Missing: return FleetTableModel::tr("the file is gone");
    }
    return {};
}

bool Failed(const std::optional<Verdict>& v) { return v == Verdict::Changed || v == Verdict::Missing; }

} // namespace

FleetLoad LoadFleet(const QString& archiveDir, std::stop_token stop)
{
    FleetLoad load;
    ArchiveIndex index;
    if (const QString e = index.open(archiveDir); !e.isEmpty()) {
        load.error = e;
        return load;
    }
    AdoptUnrecordedLogs(index); // a read-only archive is shown without them
    const QDir archive(archiveDir);
    const QHash<QString, FileFigures> kept = index.figures();
    std::vector<FileFigures> fresh;
    QHash<QString, FileCheck> checks = index.checks();
    std::vector<FileCheck> freshChecks;
    // The figures of a file, taken from the index when they still hold: the file is as it was
    // and, when sinceFor is given, they count from the time it gives.
    using SinceFor = std::function<qint64(qint64 lastTime)>;
    const auto figuresOf = [&](const QString& file, const SinceFor& sinceFor, const QFileInfo& info) {
        const auto it = kept.constFind(file);
        if (it != kept.constEnd() && Unchanged(*it, info) && (!sinceFor || it->since == sinceFor(it->lastTime)))
            return *it;
        ++load.analysed;
        fresh.push_back(AnalyseFileFigures(
            archiveDir, file, sinceFor ? sinceFor : [](qint64) { return qint64(-1); }));
        return fresh.back();
    };
    const auto lastTimeOf = [&](const QString& file) {
        return figuresOf(file, {}, QFileInfo(archive.filePath(file))).lastTime;
    };
    for (const ArchiveIndex::History& h : index.histories()) {
        if (stop.stop_requested()) {
            load.cancelled = true;
            break;
        }
        FleetRow row;
        row.deviceKey = h.latest.deviceKey;
        row.serial = h.latest.serial;
        row.model = h.latest.model;
        row.lastDownload = h.latest.ended;
        row.lastOutcome = h.latest.outcome;
        row.downloads = h.downloads;
        row.clockDrift = h.latest.clockDrift;
        const std::optional<DownloadRecord>& shown = h.whole ? h.whole : h.latestLog;
        if (shown) {
            row.file = archive.filePath(shown->file);
            row.fileDownloaded = shown->ended;
            // A whole log counts after the whole download before it; a partial one from its start.
            // One look at the file for its figures and its check.
            const QFileInfo info(row.file);
            row.figures = figuresOf(
                shown->file,
                [&](qint64 lastTime) {
                    return h.whole ? CountSince(lastTime, h.earlierWholes, lastTimeOf) : qint64(-1);
                },
                info);
            row.verdict = CheckedVerdict(info, *shown, checks, freshChecks);
        }
        load.rows.push_back(std::move(row));
    }
    // Kept for the next time; a read-only archive is still shown.
    if (!fresh.empty())
        index.putFigures(fresh);
    load.hashed = int(freshChecks.size());
    if (!freshChecks.empty())
        index.putChecks(freshChecks);
    return load;
}

QByteArray FleetCsv(const std::vector<FleetRow>& rows, bool withStation)
{
    static constexpr std::array<std::string_view, 13> keys = {"serial",
                                                              "model",
                                                              "last_download",
                                                              "outcome",
                                                              "downloads",
                                                              "entries",
                                                              "alarms_since_previous",
                                                              "battery_last_v",
                                                              "battery_lowest_v",
                                                              "rollcalls_unanswered",
                                                              "clock_drift_s",
                                                              "file",
                                                              "check"};
    std::vector<std::string_view> header(keys.begin(), keys.end());
    if (withStation)
        header.insert(header.begin(), "station");
    std::string out;
    AppendExportKeyHeader(out, ExportFormat::Csv, header);
    for (const FleetRow& r : rows) {
        const std::string text[keys.size()] = {
            r.serial.toStdString(),
            r.model.toStdString(),
            r.lastDownload.isValid() ? r.lastDownload.toString(Qt::ISODate).toStdString() : std::string(),
            r.lastOutcome.toStdString(),
            std::to_string(r.downloads),
            std::to_string(r.figures.entries),
            std::to_string(r.figures.alarmsSince),
            r.figures.batteryLast ? FormatVolts(std::uint32_t(*r.figures.batteryLast)) : std::string(),
            r.figures.batteryLowSince ? FormatVolts(std::uint32_t(*r.figures.batteryLowSince)) : std::string(),
            std::to_string(r.figures.rollCallsUnansweredSince),
            r.clockDrift ? std::to_string(*r.clockDrift) : std::string(),
            r.file.toStdString(),
            r.verdict ? VerdictWord(*r.verdict).toStdString() : std::string()};
        const bool hasLog = !r.file.isEmpty();
        using F = ExportField;
        const ExportField fields[keys.size()] = {F::Text(text[0]),
                                                 F::Text(text[1]),
                                                 F::Text(text[2]),
                                                 F::Text(text[3]),
                                                 F::Number(text[4]),
                                                 hasLog ? F::Number(text[5]) : F::None(),
                                                 hasLog ? F::Number(text[6]) : F::None(),
                                                 text[7].empty() ? F::None() : F::Number(text[7]),
                                                 text[8].empty() ? F::None() : F::Number(text[8]),
                                                 hasLog ? F::Number(text[9]) : F::None(),
                                                 text[10].empty() ? F::None() : F::Number(text[10]),
                                                 F::Text(text[11]),
                                                 text[12].empty() ? F::None() : F::Text(text[12])};
        if (!withStation) {
            AppendExportFields(out, ExportFormat::Csv, keys, fields);
            continue;
        }
        const std::string station = r.station.toStdString();
        std::vector<ExportField> all {F::Text(station)};
        all.insert(all.end(), std::begin(fields), std::end(fields));
        AppendExportFields(out, ExportFormat::Csv, header, all);
    }
    return QByteArray::fromStdString(out);
}

FleetTableModel::FleetTableModel(QObject* parent) : QAbstractTableModel(parent) { }

void FleetTableModel::setRows(std::vector<FleetRow> rows)
{
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void FleetTableModel::setStationShown(bool shown)
{
    if (shown == stationShown_)
        return;
    beginResetModel();
    stationShown_ = shown;
    endResetModel();
}

int FleetTableModel::sectionOf(int column) const
{
    if (column == Station)
        return stationShown_ ? 0 : -1;
    return column + (stationShown_ ? 1 : 0);
}

int FleetTableModel::columnOf(int section) const
{
    if (section < 0 || section >= columnCount())
        return -1;
    if (!stationShown_)
        return section;
    return section == 0 ? Station : section - 1;
}

int FleetTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int FleetTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount + (stationShown_ ? 1 : 0);
}

QString FleetTableModel::CellText(const FleetRow& r, int column)
{
    const bool log = !r.file.isEmpty();
    const FileFigures& f = r.figures;
    switch (column) {
    case Serial: return HasSerial(r.serial) ? r.serial : tr("no serial (%1)").arg(r.deviceKey.section(u'/', -1));
    case Model: return r.model;
    case LastDownload: return LocalTime(r.lastDownload);
    case Outcome: return r.lastOutcome;
    case Downloads: return QString::number(r.downloads);
    case Entries: return log ? (f.error.isEmpty() ? QString::number(f.entries) : tr("unreadable")) : QString();
    case AlarmsSince: return log && f.error.isEmpty() ? QString::number(f.alarmsSince) : QString();
    case BatteryLast: return Volts(f.batteryLast);
    case BatteryLow: return Volts(f.batteryLowSince);
    case RollCallsUnanswered: return log && f.error.isEmpty() ? QString::number(f.rollCallsUnansweredSince) : QString();
    case ClockDrift: return r.clockDrift ? ClockDriftText(*r.clockDrift) : QString();
    case Check: return CheckText(r.verdict);
    case Station: return r.station;
    default: return {};
    }
}

QVariant FleetTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(rows_.size()))
        return {};
    const FleetRow& r = rows_[std::size_t(index.row())];
    const FileFigures& f = r.figures;
    const int column = columnOf(index.column());
    if (role == Qt::DisplayRole)
        return CellText(r, column);
    if (role == Qt::TextAlignmentRole)
        return column >= Downloads && column < Check ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    if (role == Qt::ToolTipRole && column == Serial)
        return r.file.isEmpty() ? QVariant() : QVariant(QDir::toNativeSeparators(r.file));
    // A log that is not what its download wrote is marked on its whole row.
    if (role == Qt::ToolTipRole && column == Check)
        return r.verdict ? QVariant(CheckMeaning(r.verdict)) : QVariant();
    if (role == Qt::ToolTipRole && Failed(r.verdict))
        return tr("%1: %2").arg(QDir::toNativeSeparators(r.file), CheckMeaning(r.verdict));
    if (role == FailedRole)
        return Failed(r.verdict);
    if (role != SortRole)
        return {};
    const auto maybe = [](const std::optional<qint64>& v) { return v ? QVariant(*v) : QVariant(); };
    switch (column) {
    case Station: return r.station;
    case Serial: return r.deviceKey;
    case Model: return r.model;
    case LastDownload: return r.lastDownload;
    case Outcome: return r.lastOutcome;
    case Downloads: return r.downloads;
    case Entries: return f.entries;
    case AlarmsSince: return f.alarmsSince;
    case BatteryLast: return maybe(f.batteryLast);
    case BatteryLow: return maybe(f.batteryLowSince);
    case RollCallsUnanswered: return f.rollCallsUnansweredSince;
    case ClockDrift: return maybe(r.clockDrift);
    case Check: return r.verdict ? QVariant(int(*r.verdict)) : QVariant();
    default: return {};
    }
}

QVariant FleetTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const int column = orientation == Qt::Horizontal ? columnOf(section) : -1;
    if (column < 0)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return column == Station ? tr("Station") : tr(kTitles[column]);
    if (role == Qt::ToolTipRole)
        return column == Station ? tr("The docking station (PC) of the device's latest download") : tr(kTips[column]);
    return {};
}

} // namespace myrk5

#include "moc_fleettable.cpp"
