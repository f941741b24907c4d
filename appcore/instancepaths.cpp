// The files beside a running copy, on every platform: the lock file (where a lock
// file is used) and the file a second copy writes to ask for the window.
#include "singleinstance.h"

#include <QDir>
#include <QFile>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace myrk5 {

QString SingleInstanceLockPath(const QString& InstanceName)
{
    QString name;
    for (const QChar c : InstanceName)
        name += c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_' ? c : QChar(u'_');
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // /tmp is shared by all users here.
    name += u'-' + QString::number(::getuid());
#endif
    return QDir(QDir::tempPath()).filePath(name + QStringLiteral(".lock"));
}

QString RaiseRequestPath(const QString& InstanceName)
{
    return SingleInstanceLockPath(InstanceName) + QStringLiteral(".raise");
}

bool RequestRaise(const QString& InstanceName)
{
    QFile f(RaiseRequestPath(InstanceName));
    return f.open(QIODevice::WriteOnly | QIODevice::Append) && f.write("\n", 1) == 1;
}

} // namespace myrk5
