#include "appdata.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <shlobj.h>
#endif

namespace myrk5 {

QString CommonAppDataFolder()
{
    const QString overridden = qEnvironmentVariable(COMMON_APPDATA_ENV);
    if (!overridden.isEmpty())
        return overridden;
#if defined(Q_OS_WIN)
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_DEFAULT, nullptr, &path))) {
        const QString folder = QDir::fromNativeSeparators(QString::fromWCharArray(path));
        CoTaskMemFree(path);
        return folder;
    }
    CoTaskMemFree(path);
    return QDir::fromNativeSeparators(qEnvironmentVariable("ProgramData", QStringLiteral("C:/ProgramData")));
#elif defined(Q_OS_MACOS)
    return QStringLiteral("/Library/Application Support");
#else
    return QStringLiteral("/var/lib");
#endif
}

QString ProgramDataPath(const QString& programDir, const QString& commonFolder)
{
    const QString folder = QDir(commonFolder).filePath(QLatin1String(DATA_SUBFOLDER));
    return QFileInfo(folder).isDir() ? folder : programDir;
}

QString ProgramDataPath(const QString& programDir)
{
    return ProgramDataPath(programDir, CommonAppDataFolder());
}

}  // namespace myrk5
