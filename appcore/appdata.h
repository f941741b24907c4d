// The data folder that the file dialogs start in.
#pragma once

#include <QString>

namespace myrk5 {

// Below the common application-data folder.
inline constexpr char DATA_SUBFOLDER[] = "Quorvel Industries/HIDMyrk5Config";

// Test hook: when this environment variable is set and not empty, CommonAppDataFolder
// returns its value. Nothing else reads it.
inline constexpr char COMMON_APPDATA_ENV[] = "MYRK5_COMMON_APPDATA";

// The all-users folder for program data: %ProgramData% (C:/ProgramData) on Windows,
// /Library/Application Support on macOS, /var/lib on Linux and other Unix systems.
QString CommonAppDataFolder();

// commonFolder + "/" + DATA_SUBFOLDER if that folder exists, else programDir.
// The folder is never created.
QString ProgramDataPath(const QString& programDir, const QString& commonFolder);
QString ProgramDataPath(const QString& programDir);  // with CommonAppDataFolder()

}  // namespace myrk5
