#include "appcore/manual.h"

#include <QDir>
#include <QFileInfo>

#include "appcore/settings.h"

namespace myrk5 {

QStringList ManualPlaces(const QString& programDir)
{
    const QDir dir(programDir);
    return {QDir::cleanPath(dir.filePath(QLatin1String(MANUAL_FILE))),
            QDir::cleanPath(dir.filePath(QStringLiteral("../share/doc/myrk5/") + QLatin1String(MANUAL_FILE)))};
}

QString FindManual(const QString& programDir)
{
    for (const QString& path : ManualPlaces(programDir))
        if (QFileInfo(path).isFile())
            return path;
    return {};
}

QStringList LicencePlaces(const QString& programDir)
{
    const QDir dir(programDir);
    return {QDir::cleanPath(dir.filePath(QStringLiteral("licenses/README.txt"))),
            QDir::cleanPath(dir.filePath(QStringLiteral("../share/doc/myrk5/licenses/README.txt")))};
}

} // namespace myrk5
