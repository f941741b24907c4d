// The drive search; listing the drives and probing one are per platform
// (drives_unix.cpp, drives_win.cpp).
#include "log/drives.h"

#include <QDir>
#include <QFileInfo>

namespace myrk5 {

int DOSDrive(const QString& sDrive)
{
    if (sDrive.isEmpty())
        return -1;
    const char16_t c = sDrive.front().unicode();
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 1;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 1;
    return 0;
}

QString GetLogFromUSBDrive(const QStringList& drives, const std::function<bool(const QString&)>& driveReady)
{
    QString result;
    for (const QString& drive : drives) {
        if (!driveReady(drive))
            continue;
        const QDir root(drive);
        if (!QFileInfo(root.filePath(QStringLiteral("!README.TXT"))).isFile())
            continue;
        const QString log = root.filePath(QStringLiteral("MYRK.LOG"));
        if (QFileInfo(log).isFile())
            result = log;
    }
    return result;
}

QString GetLogFromUSBDrive()
{
    return GetLogFromUSBDrive(GetDriveList(), [](const QString& d) { return DriveReady(d); });
}

} // namespace myrk5
