// The data folder that the file dialogs start in.
#pragma once

#include <QString>
#include <QStringList>

namespace myrk5 {

// Below the common application-data folder.
inline constexpr char DATA_SUBFOLDER[] = "Quorvel Industries/HIDMyrk5Config";

// Test hook: when this environment variable is set and not empty, CommonAppDataFolder
// returns its value. Nothing else reads it.
inline constexpr char COMMON_APPDATA_ENV[] = "MYRK5_COMMON_APPDATA";

// The all-users folder for program data: %ProgramData% (C:/ProgramData) on Windows,
// /Library/Application Support on macOS, /var/lib on Linux and other Unix systems.
QString CommonAppDataFolder();

// Where the file dialogs start: commonFolder + "/" + DATA_SUBFOLDER when that folder
// exists and this user may write there, else the given documents folder. A dialog must
// never propose a folder the user cannot save in. The folder is never created.
QString ProgramDataPath(const QString& commonFolder, const QString& documentsFolder);
// With CommonAppDataFolder() and the user's documents folder.
QString ProgramDataPath();
// The user's documents folder (Qt's standard location) when it exists and the user may
// write there, else the home folder, else the temporary folder.
QString DocumentsFolder();
// The first of folders that exists and this user may write in; the temporary folder when none does.
QString FirstWritableFolder(const QStringList& folders);

} // namespace myrk5
