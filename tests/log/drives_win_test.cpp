// The drive letters as the drive search sees them on Windows.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <windows.h>

#include "log/drives.h"

using namespace myrk5;

namespace {

TEST(Drives, RealDriveLetters)
{
    const QStringList drives = GetDriveList();
    ASSERT_FALSE(drives.isEmpty());
    for (const QString& root : drives) {
        EXPECT_EQ(root.size(), 3) << root.toStdString();
        EXPECT_GT(DOSDrive(root), 0) << root.toStdString();
        EXPECT_TRUE(root.endsWith(QLatin1String(":/"))) << root.toStdString();
    }
    // The folder of the test run lies on a ready drive, which is listed.
    QTemporaryDir dir;
    const QString ownRoot = dir.path().left(3).toUpper();
    EXPECT_TRUE(drives.contains(ownRoot)) << ownRoot.toStdString();
    EXPECT_TRUE(DriveReady(dir.path()));
    // A letter that is no drive is not ready, and asks nothing.
    QString missing;
    for (char c = 'Z'; c >= 'D' && missing.isEmpty(); --c)
        if (!drives.contains(QStringLiteral("%1:/").arg(QChar::fromLatin1(c))))
            missing = QStringLiteral("%1:/").arg(QChar::fromLatin1(c));
    ASSERT_FALSE(missing.isEmpty());
    EXPECT_FALSE(DriveReady(missing));
    EXPECT_FALSE(DriveReady(QStringLiteral("/no/letter")));
}

TEST(Drives, ProbeRestoresTheErrorMode)
{
    // The critical-error dialogs are off only while a drive is probed.
    const UINT before = ::SetErrorMode(0);
    for (const QString& drive : {QStringLiteral("C:/"), QStringLiteral("Q:/")}) {
        DriveReady(drive);
        EXPECT_EQ(::GetErrorMode(), 0u) << drive.toStdString();
    }
    ::SetErrorMode(SEM_NOGPFAULTERRORBOX);
    DriveReady(QStringLiteral("Q:/"));
    EXPECT_EQ(::GetErrorMode(), UINT(SEM_NOGPFAULTERRORBOX));
    ::SetErrorMode(before);
}

} // namespace
