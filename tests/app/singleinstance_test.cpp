#include "appcore/singleinstance.h"
#include "tests/common/testutil.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using myrk5::CreateSingleInstance;

constexpr char kChildEnv[] = "MYRK5_TEST_LOCK_NAME";

// Runs this test program as another copy that tries to take the lock `name`.
// It prints LOCKED and holds the lock until its stdin closes or it is killed,
// or prints BUSY and ends.
class OtherCopy {
public:
    explicit OtherCopy(const QString& name)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QLatin1String(kChildEnv), name);
        process_.setProcessEnvironment(env);
        process_.start(QCoreApplication::applicationFilePath(),
                       {QStringLiteral("--gtest_also_run_disabled_tests"),
                        QStringLiteral("--gtest_filter=OtherCopyMain.DISABLED_TakeLock")});
    }
    ~OtherCopy()
    {
        // A clean end removes its lock file; kill only a copy that hangs.
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000))
            Kill();
    }

    // "LOCKED", "BUSY", or "" when the copy said neither.
    QString Answer()
    {
        myrk5::test::WaitUntil(
            [&] {
                output_ += process_.readAllStandardOutput();
                output_.replace('\r', ""); // Windows writes CR LF
                return output_.contains("LOCKED\n") || output_.contains("BUSY\n") ||
                    process_.state() == QProcess::NotRunning;
            },
            std::chrono::seconds(30));
        output_ += process_.readAllStandardOutput();
        output_.replace('\r', "");
        if (output_.contains("LOCKED\n"))
            return QStringLiteral("LOCKED");
        return output_.contains("BUSY\n") ? QStringLiteral("BUSY") : QString();
    }

    void Kill()
    {
        process_.kill();
        process_.waitForFinished();
    }

private:
    QProcess process_;
    QByteArray output_;
};

TEST(OtherCopyMain, DISABLED_TakeLock)
{
    const QString name = qEnvironmentVariable(kChildEnv);
    if (name.isEmpty())
        GTEST_SKIP() << "started by the SingleInstance tests only";
    const bool locked = CreateSingleInstance(name);
    std::printf(locked ? "\nLOCKED\n" : "\nBUSY\n");
    std::fflush(stdout);
    if (locked)
        (void)std::getchar(); // hold the lock until killed or stdin closes
}

TEST(SingleInstance, SecondCallInSameProcessFails)
{
    const QString name = myrk5::test::UniqueName();
    EXPECT_TRUE(CreateSingleInstance(name));
    EXPECT_FALSE(CreateSingleInstance(name));
    EXPECT_TRUE(CreateSingleInstance(myrk5::test::UniqueName()));
}

TEST(SingleInstance, OtherCopyFailsWhileThisHoldsLock)
{
    const QString name = myrk5::test::UniqueName();
    ASSERT_TRUE(CreateSingleInstance(name));
    OtherCopy other(name);
    EXPECT_EQ(other.Answer(), QStringLiteral("BUSY"));
}

TEST(SingleInstance, ThisFailsWhileOtherCopyHoldsLock)
{
    const QString name = myrk5::test::UniqueName();
    OtherCopy other(name);
    ASSERT_EQ(other.Answer(), QStringLiteral("LOCKED"));
    EXPECT_FALSE(CreateSingleInstance(name));
}

TEST(SingleInstance, CrashedCopyDoesNotBlock)
{
    const QString name = myrk5::test::UniqueName();
    OtherCopy other(name);
    ASSERT_EQ(other.Answer(), QStringLiteral("LOCKED"));
    other.Kill();
#ifndef Q_OS_WIN // a named mutex goes with its last handle; a lock file stays
    ASSERT_TRUE(QFile::exists(myrk5::SingleInstanceLockPath(name))); // left behind by the crash
#endif
    EXPECT_TRUE(CreateSingleInstance(name));
}

// Copies started at once race for the lock: exactly one wins.
int CountWinners(std::vector<std::unique_ptr<OtherCopy>>& copies, OtherCopy** winner)
{
    int locked = 0, busy = 0;
    for (auto& c : copies) {
        const QString a = c->Answer();
        if (a == QStringLiteral("LOCKED")) {
            ++locked;
            *winner = c.get();
        } else if (a == QStringLiteral("BUSY")) {
            ++busy;
        }
    }
    EXPECT_EQ(locked + busy, int(copies.size())) << "every copy answers";
    return locked;
}

TEST(SingleInstance, ManyCopiesStartedAtOnceExactlyOneWins)
{
    const QString name = myrk5::test::UniqueName();
    std::vector<std::unique_ptr<OtherCopy>> copies;
    for (int i = 0; i < 20; ++i)
        copies.push_back(std::make_unique<OtherCopy>(name));
    OtherCopy* winner = nullptr;
    ASSERT_EQ(CountWinners(copies, &winner), 1);

    // The winner is killed and leaves its lock behind; the next race is won all the same.
    winner->Kill();
    copies.clear();
    for (int i = 0; i < 6; ++i)
        copies.push_back(std::make_unique<OtherCopy>(name));
    EXPECT_EQ(CountWinners(copies, &winner), 1);
}

} // namespace
