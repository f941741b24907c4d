// The system's volumes as the drive search sees them on Unix.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "log/drives.h"

using namespace myrk5;

namespace {

TEST(Drives, RealVolumes)
{
    QTemporaryDir dir;
    // The folder of the test run lies on a mounted, ready volume; a missing
    // path is not ready and asks nothing.
    EXPECT_TRUE(DriveReady(dir.path()));
    EXPECT_FALSE(DriveReady(dir.filePath(QStringLiteral("no/such/volume"))));
    const QStringList drives = GetDriveList();
    ASSERT_FALSE(drives.isEmpty());
    for (const QString& root : drives)
        EXPECT_TRUE(root.endsWith(u'/')) << root.toStdString();
    EXPECT_TRUE(drives.contains(QStringLiteral("/")));
}

} // namespace
