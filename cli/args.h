// The myrk5 command line read into values, and nothing else: no device, file,
// database or output is touched here. Each command parses first and acts on
// the values; a refused command line carries the text that tells why, which
// the command prints before it exits with the usage-error status.
#pragma once

#include <QDateTime>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "config/configcommands.h"
#include "log/logexport.h"

namespace myrk5::cli {

struct Command;

// Why a command line was refused: the whole text for stderr, ending in a newline.
struct Refusal {
    QString text;
};

// The values of a command line, or its refusal.
template <class T> class Parsed {
public:
    Parsed(T value) : value_(std::move(value)) { }
    Parsed(Refusal r) : refusal_(std::move(r.text)) { }

    explicit operator bool() const { return value_.has_value(); }
    const T& operator*() const { return *value_; }
    const T* operator->() const { return &*value_; }
    // Empty when the command line was accepted.
    const QString& refusal() const { return refusal_; }

    bool operator==(const Parsed&) const = default;

private:
    std::optional<T> value_;
    QString refusal_;
};

// What the words after the program name ask for.
struct CommandLine {
    enum class Action { Overview, Version, ManPage, BashCompletion, CommandHelp, Run };
    Action action = Action::Overview;
    const Command* command = nullptr; // CommandHelp and Run
    QStringList args; // Run: the command's own arguments, without --device
    QString device; // Run: --device's value (a serial number or a path), or empty
    bool operator==(const CommandLine&) const = default;
};
Parsed<CommandLine> ParseCommandLine(QStringList args);

// devices, info, config, reset-radio: no arguments at all.
struct NoArgs {
    bool operator==(const NoArgs&) const = default;
};
Parsed<NoArgs> ParseNoArgs(const char* name, const QStringList& args);

struct DecodeArgs {
    bool factory = false;
    ExportFormat format = ExportFormat::Tsv;
    QStringList files; // at least one
    bool operator==(const DecodeArgs&) const = default;
};
Parsed<DecodeArgs> ParseDecodeArgs(const QStringList& args);

inline constexpr int kMaxDownloadReadDelay = 10000; // ms
struct DownloadArgs {
    QString out; // not empty
    int readDelay = 0;
    bool operator==(const DownloadArgs&) const = default;
};
Parsed<DownloadArgs> ParseDownloadArgs(const QStringList& args);

struct DockArgs {
    QString archive; // not empty
    QString site; // the site settings file; empty: no forwarding
    bool setClock = false;
    bool once = false;
    int readDelay = 0;
    bool operator==(const DockArgs&) const = default;
};
Parsed<DockArgs> ParseDockArgs(const QStringList& args);

struct FleetArgs {
    QString archive, site; // exactly one of them
    bool csv = false;
    bool operator==(const FleetArgs&) const = default;
};
Parsed<FleetArgs> ParseFleetArgs(const QStringList& args);

struct PrintArgs {
    enum class Paper { A4, Letter };
    bool factory = false;
    Paper paper = Paper::A4;
    QString out, file; // neither empty
    bool operator==(const PrintArgs&) const = default;
};
Parsed<PrintArgs> ParsePrintArgs(const QStringList& args);

struct IncidentArgs {
    QString archive; // or site, or files
    QString site; // the site archive's settings file
    QStringList serials; // empty: every device of the archive
    QStringList files; // .log files instead of an archive
    std::int64_t from = 0, to = 0; // review times (local), from < to
    QString pdf; // not empty
    QString csv; // optional
    PrintArgs::Paper paper = PrintArgs::Paper::A4;
    bool operator==(const IncidentArgs&) const = default;
};
Parsed<IncidentArgs> ParseIncidentArgs(const QStringList& args);

struct StatsArgs {
    bool factory = false;
    ExportFormat format = ExportFormat::Tsv;
    QString series; // empty, "battery" or "temperature"
    QStringList files; // at least one; exactly one with a series; none with site
    QString site; // the site archive's settings file: each device's latest whole log there
    QStringList serials; // with site: these devices only
    bool operator==(const StatsArgs&) const = default;
};
Parsed<StatsArgs> ParseStatsArgs(const QStringList& args);

// Times the device clock takes, and their range as told to the user.
bool InClockRange(const QDateTime& t);
QString ClockRangeText();

struct SetClockArgs {
    std::optional<QDateTime> time; // none: the computer's time; else within InClockRange
    bool operator==(const SetClockArgs&) const = default;
};
Parsed<SetClockArgs> ParseSetClockArgs(const QStringList& args);

struct SetDelayArgs {
    std::size_t choice = 0; // index into kAlarmDelays
    bool operator==(const SetDelayArgs&) const = default;
};
Parsed<SetDelayArgs> ParseSetDelayArgs(const QStringList& args);

struct SetFlagsArgs {
    // -1: not named; else 0 off, 1 on (plain ints: GCC 12 warns wrongly on optional<bool>).
    // At least one is named.
    int manual = -1, notify = -1;
    bool operator==(const SetFlagsArgs&) const = default;
};
Parsed<SetFlagsArgs> ParseSetFlagsArgs(const QStringList& args);

// erase-log, fill-log and motion; only with --factory.
struct FactoryTestArgs {
    TestCommand command = TestCommand::EraseLog;
    QString settingsFile; // erase-log and fill-log only
    bool operator==(const FactoryTestArgs&) const = default;
};
Parsed<FactoryTestArgs> ParseFactoryTestArgs(const QString& name, const QStringList& args);

struct SerialsArgs {
    ExportFormat format = ExportFormat::Tsv;
    QString settingsFile;
    bool operator==(const SerialsArgs&) const = default;
};
Parsed<SerialsArgs> ParseSerialsArgs(const QStringList& args);

struct InitArgs {
    QString order; // not empty
    QString serial; // 8 or 9 characters
    QString settingsFile;
    bool ov5x = false, keepLog = false, keepClock = false, testMemory = false;
    bool operator==(const InitArgs&) const = default;
};
Parsed<InitArgs> ParseInitArgs(const QStringList& args);

} // namespace myrk5::cli
