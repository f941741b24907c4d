// Finding the log file on the USB drive of a drive model.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace myrk5 {

// Root paths of the drives, in the order the system lists them, with "/" separators:
// the drive letters' roots on Windows ("C:/"); elsewhere the mounted volumes' roots,
// each standing for a drive root. Throws std::runtime_error with the system's message
// when the system cannot list them.
QStringList GetDriveList();

// Drive number of a root path: 1 for A up to 26 for Z (either case); -1 for an
// empty text; 0 when the path does not start with a drive letter.
int DOSDrive(const QString& sDrive);

// Whether the volume has a medium that can be read (its total size is known); on
// Windows the drive of the path's letter (DOSDrive). Never prompts the user about an
// empty slot.
bool DriveReady(const QString& sDrive);

// Full path of "MYRK.LOG" on the device's drive, or "" when none is found. A
// drive qualifies when it is ready and holds "!README.TXT" and "MYRK.LOG" in its
// root; when several qualify the last one in the list wins.
QString GetLogFromUSBDrive();
QString GetLogFromUSBDrive(const QStringList& drives, const std::function<bool(const QString&)>& driveReady);

} // namespace myrk5
