// Settings files of the program folder and the operating modes they select.
#pragma once

#include "protocol/protocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace myrk5 {

inline constexpr char FACTORY_FILE[] = "Factory.ini";
inline constexpr char USER_FILE[] = "HIDMyrk5Config.ini";
inline constexpr char MANUAL_FILE[] = "Myrk5Manual.pdf";

// A settings file is a few hundred bytes; only this much of one is looked at, so a
// stray huge or endless file cannot stall the start. A cut file loses its last,
// possibly partial, line.
inline constexpr qsizetype kMaxSettingsFileBytes = 1024 * 1024;

// Bounds of readDelay in ms: below 0 reads as 0, above the maximum as the maximum
// (768 blocks at 10 s each already make a two-hour download).
inline constexpr int kMaxReadDelay = 10000;

enum class SettingsSource {
    None, // no file, or the factory file could not be opened
    Factory, // FACTORY_FILE was read
    User, // USER_FILE was read
};

struct Settings {
    SettingsSource source = SettingsSource::None;
    bool FactoryMode = false;
    bool DatabaseMode = false;
    bool TestMemoryMode = false;
    bool ExtendedConfig = false;
    bool AllowReset = false;
    QString dbServer;
    QString dbPort;
    QString dbName;
    QString dbUser;
    QString dbPassword;
    int readDelay = 0;
    ::myrk5::EraseGuard EraseGuard = kDefaultEraseGuard;
    // Set when the factory file has an EraseGuard value that is not six hex digits;
    // the default is kept and the window may show this text.
    QString EraseGuardWarning;

    bool operator==(const Settings&) const = default;
};

// File bytes -> lines. A BOM selects UTF-8/16/32; otherwise UTF-8 when the bytes are
// valid UTF-8, else Latin-1. Lines end at CR LF, CR or LF; any other byte, NUL
// included, is part of a line. Bytes past kMaxSettingsFileBytes are dropped together
// with the line they cut.
QStringList SettingsLines(const QByteArray& bytes);

// The file's lines, or nullopt when it cannot be opened.
std::optional<QStringList> ReadSettingsLines(const QString& path);

// Name/value lookup: the first line whose part before its first "=" equals key
// without regard to case; the value is the rest of that line. Missing key -> "".
QString SettingsValue(const QStringList& lines, const QString& key);

// Decimal integer with optional sign, blanks around it ignored; not a number -> 0;
// clamped to 0..kMaxReadDelay.
int ParseReadDelay(const QString& value);

Settings FactorySettings(const QStringList& lines);
Settings UserSettings(const QStringList& lines);

// FACTORY_FILE if it is a file, else USER_FILE, else no file: in the folder SettingsFolder
// picks from SettingsFolders(programDir).
Settings ReadSettings(const QString& programDir);

// Where the settings files are looked for: the program's folder, then, on Linux,
// /etc/myrk5 (where an installed program's administrator puts them).
QStringList SettingsFolders(const QString& programDir);
// The first folder of these that holds FACTORY_FILE or USER_FILE, or the first folder.
QString SettingsFolder(const QStringList& folders);
// The factory file of the folder SettingsFolder picks from SettingsFolders(programDir).
QString FactoryFilePath(const QString& programDir);

// Text of status panel 3 after the settings were read; never empty.
QString ModeText(const Settings& s);
// Text of status panel 3 after the factory key chord.
QString ChordModeText(const Settings& s);

} // namespace myrk5
