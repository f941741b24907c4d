// myrk5 fleet (--archive DIR | --site FILE) [--csv]
//   The fleet table of the Dock window: of one archive folder, or of the site archive's
//   every station, aggregated by the server.
#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/password.h"
#include "cli/sitesettings.h"
#include "fleet/fleettable.h"
#include "site/sitearchive.h"

namespace myrk5::cli {

namespace {

void SayFleet(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

// A tab or newline inside a value would split a cell or a row of the table, so each becomes a
// space.
QString FleetField(QString text)
{
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

// Returns settings ready to connect with, or nullopt once the reason is on stderr, so a caller
// only has to end with status 1. The dock command asks for a station; fleet and incident do not.
std::optional<SiteSettings> LoadSiteSettings(const QString& file, bool needStation)
{
    SiteSettingsRead read = ReadSiteSettings(file);
    if (!read.settings) {
        SayFleet(read.error);
        return std::nullopt;
    }
    // Checked before the password, so that nobody is asked for one when the file would be refused
    // anyway.
    if (needStation && read.settings->station.isEmpty()) {
        SayFleet(QStringLiteral("%1 names no Station in its [Site] group: a docking PC needs one").arg(file));
        return std::nullopt;
    }
    if (!CompletePassword(*read.settings, ReadPassword)) {
        SayFleet(QStringLiteral("no password given for %1").arg(read.settings->user));
        return std::nullopt;
    }
    return read.settings;
}

int FleetCommand(const QStringList& args)
{
    const auto parsed = ParseFleetArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const bool site = !parsed->site.isEmpty();
    FleetLoad load;
    if (site) {
        const auto settings = LoadSiteSettings(parsed->site, false);
        if (!settings)
            return 1;
        SiteArchive archive;
        if (const QString e = archive.open(*settings); !e.isEmpty()) {
            SayFleet(e);
            return 1;
        }
        load = archive.fleet();
    } else {
        load = LoadFleet(parsed->archive);
    }
    // Both sources report failure here, before anything is printed, so stdout stays empty on an
    // error.
    if (!load.error.isEmpty()) {
        SayFleet(load.error);
        return 1;
    }
    if (parsed->csv) {
        const QByteArray csv = FleetCsv(load.rows, site);
        // Written by size as raw bytes, without the conversion to the local encoding that
        // qPrintable makes.
        std::fwrite(csv.constData(), 1, std::size_t(csv.size()), stdout);
    } else {
        QStringList header;
        // The same condition adds the station cell to each row below; change both together, or the
        // titles shift against the cells.
        if (site)
            header << QStringLiteral("Station");
        // Holds no rows: it is made only to ask for the column titles.
        FleetTableModel titles;
        for (int c = 0; c < FleetTableModel::ColumnCount; ++c)
            header << titles.headerData(c, Qt::Horizontal).toString();
        std::printf("%s\n", qPrintable(header.join(u'\t')));
        for (const FleetRow& r : load.rows) {
            QStringList cells;
            if (site)
                cells << FleetField(r.station);
            for (int c = 0; c < FleetTableModel::ColumnCount; ++c)
                cells << FleetField(FleetTableModel::CellText(r, c));
            std::printf("%s\n", qPrintable(cells.join(u'\t')));
        }
    }
    // Output may still sit in the buffer: a last write that fails, as on a full disk, gives status
    // 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace myrk5::cli
