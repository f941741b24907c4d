#include "appdata.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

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

QString ProgramDataPath(const QString& commonFolder, const QString& documentsFolder)
{
    const QString folder = QDir(commonFolder).filePath(QLatin1String(DATA_SUBFOLDER));
    const QFileInfo info(folder);
    return info.isDir() && info.isWritable() ? folder : documentsFolder;
}

QString FirstWritableFolder(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        if (!folder.isEmpty() && info.isDir() && info.isWritable())
            return folder;
    }
    return QDir::tempPath();
}

QString DocumentsFolder()
{
    // A fresh account has no Documents folder yet: a dialog proposing it would fail on Save.
    return FirstWritableFolder({QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), QDir::homePath()});
}

QString ProgramDataPath() { return ProgramDataPath(CommonAppDataFolder(), DocumentsFolder()); }

} // namespace myrk5
