// Drives on Unix: the mounted volumes, asked through QStorageInfo.
#include "log/drives.h"

#include <QStorageInfo>

namespace myrk5 {

QStringList GetDriveList()
{
    QStringList roots;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        QString root = volume.rootPath();
        if (!root.endsWith(u'/'))
            root += u'/';
        roots << root;
    }
    return roots;
}

bool DriveReady(const QString& sDrive)
{
    // QStorageInfo asks the system without its critical-error prompts.
    const QStorageInfo volume(sDrive);
    return volume.isValid() && volume.isReady() && volume.bytesTotal() >= 0;
}

} // namespace myrk5
