#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include "log/drives.h"
#include "tests/common/testutil.h"

using namespace myrk5;

namespace {

TEST(DOSDrive, LettersToNumbers)
{
    const struct {
        const char* drive;
        int number;
    } cases[] = {{"A:\\", 1}, {"a:\\", 1}, {"C:\\", 3}, {"z:/", 26}, {"Z", 26}, {"", -1}, {"/media/usb/", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(DOSDrive(QString::fromLatin1(c.drive)), c.number) << c.drive;
}

// A fake set of volumes: folders standing for drive roots.
class UsbDriveSearch : public ::testing::Test {
protected:
    QString Volume(const QString& name, bool readme, bool log)
    {
        const QString root = dir_.filePath(name) + u'/';
        QDir().mkpath(root);
        if (readme)
            test::WriteAll(root + QStringLiteral("!README.TXT"), "readme");
        if (log)
            test::WriteAll(root + QStringLiteral("MYRK.LOG"), QByteArray(64, '\xFF'));
        return root;
    }
    QTemporaryDir dir_;
};

TEST_F(UsbDriveSearch, LastQualifyingReadyDriveWins)
{
    const QString c = Volume("C", false, false);
    const QString d = Volume("D", true, true);
    const QString e = Volume("E", false, true); // no marker file
    const QString f = Volume("F", true, true);
    const QString g = Volume("G", true, true); // not ready
    const QString h = Volume("H", true, false); // no log
    const QSet<QString> notReady {g};
    const auto ready = [&](const QString& drive) { return !notReady.contains(drive); };

    EXPECT_EQ(GetLogFromUSBDrive({c, d, e, f, g, h}, ready), f + QStringLiteral("MYRK.LOG"));
    EXPECT_EQ(GetLogFromUSBDrive({f, d}, ready), d + QStringLiteral("MYRK.LOG"));
    EXPECT_EQ(GetLogFromUSBDrive({c, e, g, h}, ready), QString());
    EXPECT_EQ(GetLogFromUSBDrive({}, ready), QString());
}

} // namespace
