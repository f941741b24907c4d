// myrk5 stats [--format tsv|csv|json] [--factory] FILE...
//   One summary row per log file, streaming: memory holds one log at a time.
// myrk5 stats --site FILE [--serial S]... [--format ...] [--factory]
//   The same rows of each device's latest whole log on the site archive, fetched from the
//   server (checked against its download's hash) into a folder of this run's own.
// myrk5 stats --series battery|temperature [--format ...] [--factory] FILE
//   The raw series of one log: time, code, value.
#include <QTemporaryDir>
#include <array>
#include <charconv>
#include <cstdio>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/sitesettings.h"
#include "log/analysis.h"
#include "log/loader.h"
#include "log/logdocument.h"
#include "log/logexport.h"
#include "site/sitearchive.h"

namespace myrk5::cli {

namespace {

constexpr std::size_t kFlushAt = 1 << 20;

constexpr std::array<std::string_view, 20> kStatsKeys = {
    "file",           "entries",      "first",      "last",          "days",           "power_on",
    "alarms",         "evac_sent",    "evac_acked", "rollcall_sent", "rollcall_acked", "parcheck_sent",
    "parcheck_acked", "ack_median_s", "ack_max_s",  "battery_min_v", "battery_last_v", "battery_low_first",
    "heat_alarms",    "damaged"};

constexpr std::array<std::string_view, 3> kSeriesKeys = {"time", "code", "value"};

void Flush(std::string& out)
{
    if (!out.empty())
        std::fwrite(out.data(), 1, out.size(), stdout);
    out.clear();
}

int FinishOutput(std::string& out, int status)
{
    Flush(out);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fputs("myrk5: cannot write the output\n", stderr);
        return 1;
    }
    return status;
}

std::string Number(std::int64_t v)
{
    char buf[24];
    return std::string(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

// Texts of one summary row, kept alive while the fields point into them.
struct StatsRow {
    std::array<std::string, kStatsKeys.size()> text;
    std::array<ExportField, kStatsKeys.size()> fields;

    StatsRow(std::string_view file, const LogAnalysis& a)
    {
        std::size_t i = 0;
        const auto put = [&](ExportField::Kind kind, std::string value) {
            text[i] = std::move(value);
            fields[i] = {kind, text[i]};
            ++i;
        };
        const auto count = [&](std::int64_t v) { put(ExportField::Kind::Number, Number(v)); };
        const auto time = [&](std::int64_t t) {
            if (t == kNoTime)
                put(ExportField::Kind::None, {});
            else
                put(ExportField::Kind::Text, FormatIsoTime(t));
        };
        const auto seconds = [&](std::optional<std::int64_t> s) {
            put(s ? ExportField::Kind::Number : ExportField::Kind::None, s ? Number(*s) : std::string());
        };
        const auto volts = [&](std::optional<std::uint32_t> v) {
            put(v ? ExportField::Kind::Number : ExportField::Kind::None, v ? FormatVolts(*v) : std::string());
        };

        put(ExportField::Kind::Text, std::string(file));
        count(a.Entries);
        time(a.First);
        time(a.Last);
        count(std::int64_t(a.Days.size()));
        count(a.PowerOn);
        count(a.Alarms);
        for (MessageKind k : {MessageKind::Evacuate, MessageKind::RollCall, MessageKind::ParCheck}) {
            count(a.Sent(k));
            count(a.Answered(k));
        }
        seconds(a.AckMedian());
        seconds(a.AckMax());
        volts(a.BatteryMin);
        volts(a.BatteryLast);
        time(a.FirstBatteryLow().value_or(kNoTime));
        count(std::int64_t(a.HeatAlarms.size()));
        count(a.Damaged);
    }
};

// The file read as the window reads it, analysed as it is read: no rows are kept.
LogAnalysis AnalyseFile(const QString& name, bool factory)
{
    DecodeOptions options;
    options.FactoryMode = factory;
    options.Text = false;
    options.KeepRows = false;
    options.Analyse = true;
    LogDocument log;
    log.load(name, options);
    return Analyse(log);
}

void Report(std::string& out, const QString& error)
{
    Flush(out);
    std::fprintf(stderr, "myrk5: %s\n", qPrintable(error));
}

int Series(const QString& which, const QString& name, bool factory, ExportFormat format)
{
    const LogAnalysis a = AnalyseFile(name, factory);
    std::string out;
    if (!a.Error.isEmpty()) {
        Report(out, a.Error);
        return 1;
    }
    const bool battery = which == u"battery";
    AppendExportKeyHeader(out, format, kSeriesKeys);
    for (const SeriesPoint& p : battery ? a.Battery : a.Temperature) {
        const std::string time = FormatIsoTime(p.Time);
        const std::string code = Number(p.Code);
        const std::string value = battery ? FormatVolts(p.Value) : Number(p.Value);
        const ExportField fields[] = {ExportField::Text(time), ExportField::Number(code), ExportField::Number(value)};
        AppendExportFields(out, format, kSeriesKeys, fields);
        if (out.size() >= kFlushAt)
            Flush(out);
    }
    return FinishOutput(out, 0);
}

// One row: the log analysed, or why not on stderr. False when it could not be read.
bool AppendStatsRow(std::string& out, bool& headerDone, ExportFormat format, const QString& shownName,
                    const QString& file, bool factory)
{
    const LogAnalysis a = AnalyseFile(file, factory);
    if (!a.Error.isEmpty()) {
        Report(out, a.Error);
        return false;
    }
    if (!headerDone) {
        AppendExportKeyHeader(out, format, kStatsKeys);
        headerDone = true;
    }
    const QByteArray name = shownName.toUtf8();
    const StatsRow row(std::string_view(name.constData(), std::size_t(name.size())), a);
    AppendExportFields(out, format, kStatsKeys, row.fields);
    if (out.size() >= kFlushAt)
        Flush(out);
    return true;
}

// Each device's latest whole log on the server, its file column "station:file" as myrk5
// fleet --site --csv names it. A device without one is told and left out.
int SiteStats(const StatsArgs& parsed)
{
    const auto settings = LoadSiteSettings(parsed.site, false);
    if (!settings)
        return 1;
    SiteArchive site;
    if (const QString e = site.open(*settings); !e.isEmpty()) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(e));
        return 1;
    }
    QStringList keys = parsed.serials;
    if (keys.isEmpty()) {
        const std::optional<QStringList> all = site.fleetKeys();
        if (!all) {
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(site.lastError()));
            return 1;
        }
        keys = *all;
    }
    QTemporaryDir cache;
    if (!cache.isValid()) {
        std::fprintf(stderr, "myrk5: cannot make a temporary folder: %s\n", qPrintable(cache.errorString()));
        return 1;
    }
    std::string out;
    bool headerDone = false;
    int status = 0;
    for (const QString& key : keys) {
        const std::optional<std::vector<SiteDownload>> records = site.downloads(key);
        if (!records) {
            Report(out, site.lastError());
            return FinishOutput(out, 1);
        }
        const SiteDownload* latest = LatestWholeDownload(*records);
        if (!latest) {
            Report(out, QStringLiteral("the site archive has no whole log of %1: left out").arg(key));
            if (!parsed.serials.isEmpty())
                status = 1; // asked for by name
            continue;
        }
        const FetchedLog log = site.fetchLog(*latest, cache.path());
        if (!log.error.isEmpty()) {
            Report(out, log.error);
            status = 1;
            continue;
        }
        if (!AppendStatsRow(out, headerDone, parsed.format, latest->station + u':' + latest->record.file, log.file,
                            parsed.factory))
            status = 1;
    }
    return FinishOutput(out, status);
}

} // namespace

int Stats(const QStringList& args)
{
    const auto parsed = ParseStatsArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const bool factory = parsed->factory;
    const ExportFormat format = parsed->format;
    const QStringList& files = parsed->files;
    if (!parsed->site.isEmpty())
        return SiteStats(*parsed);
    if (!parsed->series.isEmpty())
        return Series(parsed->series, files.first(), factory, format);

    std::string out;
    out.reserve(kFlushAt + 4096);
    bool headerDone = false;
    int status = 0;
    for (const QString& name : files)
        if (!AppendStatsRow(out, headerDone, format, name, name, factory))
            status = 1;
    return FinishOutput(out, status);
}

} // namespace myrk5::cli
