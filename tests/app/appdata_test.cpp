#include "appcore/appdata.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#if defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

struct DataPathCase {
    const char* name;
    bool makeFolder; // create <common>/Quorvel Industries/HIDMyrk5Config
    bool makeFile; // a file of that name instead
    bool useEnv; // pass the common folder through COMMON_APPDATA_ENV
};

class ProgramDataFolder : public testing::TestWithParam<DataPathCase> { };

TEST_P(ProgramDataFolder, ExistingFolderOrDocuments)
{
    QTemporaryDir common;
    ASSERT_TRUE(common.isValid());
    const QString folder = QDir(common.path()).filePath(QLatin1String(myrk5::DATA_SUBFOLDER));
    if (GetParam().makeFolder) {
        ASSERT_TRUE(QDir().mkpath(folder));
    }
    if (GetParam().makeFile) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        QFile f(folder);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString documents = myrk5::DocumentsFolder();
    QString path;
    if (GetParam().useEnv) {
        qputenv(myrk5::COMMON_APPDATA_ENV, common.path().toLocal8Bit());
        EXPECT_EQ(myrk5::CommonAppDataFolder(), common.path());
        path = myrk5::ProgramDataPath();
        qunsetenv(myrk5::COMMON_APPDATA_ENV);
    } else {
        path = myrk5::ProgramDataPath(common.path(), documents);
    }
    EXPECT_EQ(path, GetParam().makeFolder ? folder : documents);
    EXPECT_EQ(QFileInfo(folder).isDir(), GetParam().makeFolder); // never created
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramDataFolder,
                         testing::Values(DataPathCase {"Exists", true, false, false},
                                         DataPathCase {"Missing", false, false, false},
                                         DataPathCase {"FileNotFolder", false, true, false},
                                         DataPathCase {"ExistsViaEnv", true, false, true},
                                         DataPathCase {"MissingViaEnv", false, false, true}),
                         [](const testing::TestParamInfo<DataPathCase>& p) { return std::string(p.param.name); });

// A data folder the user may not write in is never proposed.
TEST(ProgramDataFolderAccess, ReadOnlyFolderGivesTheDocumentsFolder)
{
#if defined(Q_OS_UNIX)
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write in any folder; the permission check cannot be seen";
#elif defined(Q_OS_WIN)
    GTEST_SKIP() << "a folder's read-only attribute does not stop writing into it on Windows";
#endif
    QTemporaryDir common;
    const QString folder = QDir(common.path()).filePath(QLatin1String(myrk5::DATA_SUBFOLDER));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
    EXPECT_EQ(myrk5::ProgramDataPath(common.path(), QStringLiteral("/docs")), QStringLiteral("/docs"));
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(CommonAppData, PlatformFolderWithoutOverride)
{
    const QByteArray saved = qgetenv(myrk5::COMMON_APPDATA_ENV);
    qunsetenv(myrk5::COMMON_APPDATA_ENV);
    const QString folder = myrk5::CommonAppDataFolder();
    if (!saved.isEmpty())
        qputenv(myrk5::COMMON_APPDATA_ENV, saved);
#if defined(Q_OS_WIN)
    EXPECT_EQ(
        QDir::cleanPath(folder).compare(QDir::cleanPath(qEnvironmentVariable("ProgramData")), Qt::CaseInsensitive), 0);
#elif defined(Q_OS_MACOS)
    EXPECT_EQ(folder, QStringLiteral("/Library/Application Support"));
#else
    EXPECT_EQ(folder, QStringLiteral("/var/lib"));
#endif
}

} // namespace

// A fresh account has no Documents folder: the dialogs must not propose one that is not there.
TEST(DocumentsFolder, ExistingWritableFolderOnly)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_CONFIG_HOME");
    const QString withoutDocuments = myrk5::DocumentsFolder();
    ASSERT_TRUE(QDir(home.path()).mkdir(QStringLiteral("Documents")));
    const QString withDocuments = myrk5::DocumentsFolder();
    qputenv("HOME", savedHome);
    if (!savedConfig.isEmpty())
        qputenv("XDG_CONFIG_HOME", savedConfig);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    EXPECT_EQ(withoutDocuments, home.path());
    EXPECT_EQ(withDocuments, QDir(home.path()).filePath(QStringLiteral("Documents")));
#else
    EXPECT_TRUE(QFileInfo(withoutDocuments).isDir());
    EXPECT_TRUE(QFileInfo(withDocuments).isDir());
#endif
}

TEST(DocumentsFolder, FirstWritableOfTheCandidates)
{
    QTemporaryDir dir;
    const QString missing = QDir(dir.path()).filePath(QStringLiteral("missing"));
    EXPECT_EQ(myrk5::FirstWritableFolder({missing, dir.path()}), dir.path());
    EXPECT_EQ(myrk5::FirstWritableFolder({QString(), missing}), QDir::tempPath());
}
