#include "log/drives.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

namespace myrk5 {

QStringList GetDriveList()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        QString root = volume.rootPath();
        if (!root.endsWith(u'/')) root += u'/';
        roots << root;
    }
    return roots;
}

int DOSDrive(const QString& sDrive)
{
    if (sDrive.isEmpty()) return -1;
    const char16_t c = sDrive.front().unicode();
    if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
    if (c >= 'a' && c <= 'z') return c - 'a' + 1;
    return 0;
}

bool DriveReady(const QString& sDrive)
{
    // QStorageInfo asks the system without its critical-error prompts.
    const QStorageInfo volume(sDrive);
    return volume.isValid() && volume.isReady() && volume.bytesTotal() >= 0;
}

QString GetLogFromUSBDrive(const QStringList& drives,
                           const std::function<bool(const QString&)>& driveReady)
{
    QString result;
    for (const QString& drive : drives) {
        if (!driveReady(drive)) continue;
        const QDir root(drive);
        if (!QFileInfo(root.filePath(QStringLiteral("!README.TXT"))).isFile()) continue;
        const QString log = root.filePath(QStringLiteral("MYRK.LOG"));
        if (QFileInfo(log).isFile()) result = log;
    }
    return result;
}

QString GetLogFromUSBDrive()
{
    return GetLogFromUSBDrive(GetDriveList(), [](const QString& d) { return DriveReady(d); });
}

}  // namespace myrk5
