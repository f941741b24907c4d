// The lock file behind the single-instance check where it is one (not on Windows).
#include "appcore/singleinstance.h"
#include "tests/common/testutil.h"

#include <QDateTime>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using myrk5::CreateSingleInstance;

TEST(SingleInstance, OldUnreadableLockFileDoesNotBlock)
{
    const QString name = myrk5::test::UniqueName();
    const QString path = myrk5::SingleInstanceLockPath(name);
    myrk5::test::WriteAll(path, QByteArray("\x00\xFF garbage", 10));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    file.close();
    EXPECT_TRUE(CreateSingleInstance(name));
}

struct PathCase {
    const char* label;
    const char* name;
    const char* fileNameStart;
};

class LockPath : public testing::TestWithParam<PathCase> { };

TEST_P(LockPath, NameIsSafeForFileSystem)
{
    const QString path = myrk5::SingleInstanceLockPath(QString::fromUtf8(GetParam().name));
    const QString fileName = path.mid(path.lastIndexOf(u'/') + 1);
    EXPECT_TRUE(fileName.startsWith(QLatin1String(GetParam().fileNameStart))) << fileName.toStdString();
    EXPECT_TRUE(fileName.endsWith(QLatin1String(".lock")));
}

INSTANTIATE_TEST_SUITE_P(Cases, LockPath,
                         testing::Values(PathCase {"Plain", "HIDMyrk5Config", "HIDMyrk5Config"},
                                         PathCase {"Separators", "a/b\\c:d", "a_b_c_d"},
                                         PathCase {"ParentDir", "../x", ".._x"}),
                         [](const testing::TestParamInfo<PathCase>& p) { return std::string(p.param.label); });

} // namespace
