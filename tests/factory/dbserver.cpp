/*
 * Provides the database for the factory tests, either by starting a private MariaDB server in a
 * temporary folder through a shell script or by adopting one the caller has running. Both ways
 * lead to an env file of key=value lines, from which the login is filled and the environment set
 * for child processes. SetUp must have run before the login or the administrator's connection is
 * used, and that one named connection is shared by the callers. The folder's path is kept only for
 * a server started here, which is how stopping and restarting know to refuse another's.
 */
#include "tests/factory/dbserver.h"

#include <QFile>
#include <QSqlError>
#include <cstdlib>

namespace myrk5::test {

namespace {
QString Script() { return QStringLiteral(MYRK5_SOURCE_DIR "/scripts/test-mariadb.sh"); }
} // namespace

void MariaDbEnvironment::SetUp()
{
    // A server started by the caller (scripts/windows/test.sh: under Wine the script
    // cannot start one) is used as it is, and left running.
    QString envFile = qEnvironmentVariable("MYRK5_TEST_DB_ENV");
    if (envFile.isEmpty()) {
        dir_ = new QTemporaryDir();
        ASSERT_TRUE(dir_->isValid());
        QProcess p;
        // Puts the script's error output into the text that readAll gives the failure message
        // below.
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start("bash", {Script(), "start", dir_->path()});
        ASSERT_TRUE(p.waitForFinished(120000)) << "the test database server did not start in time";
        ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
        envFile = dir_->path() + "/env";
        serverDir_ = dir_->path();
    }
    QFile env(envFile);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    for (const QByteArray& line : env.readAll().split('\n')) {
        // Splits at the first equals sign, so a value may contain more of them: A=b=c gives the
        // key A and the value b=c. Lines without one, such as the empty piece at the end, are
        // skipped.
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq), value = line.mid(eq + 1);
        qputenv(key.constData(), value);
        const QString v = QString::fromUtf8(value);
        if (key == "MYRK5_TEST_DB_HOST")
            login_.host = v;
        if (key == "MYRK5_TEST_DB_PORT")
            login_.port = v;
        if (key == "MYRK5_TEST_DB_NAME")
            login_.name = v;
        if (key == "MYRK5_TEST_DB_USER")
            login_.user = v;
        if (key == "MYRK5_TEST_DB_PASSWORD")
            login_.password = v;
        if (key == "MYRK5_TEST_DB_ADMIN_USER")
            login_.adminUser = v;
        if (key == "MYRK5_TEST_DB_ADMIN_PASSWORD")
            login_.adminPassword = v;
    }
}

void MariaDbEnvironment::TearDown()
{
    if (!dir_)
        return;
    {
        // The inner block destroys this handle before removeDatabase, which Qt requires; false
        // keeps the lookup from opening a closed connection.
        QSqlDatabase::database("myrk5_test_admin", false).close();
    }
    QSqlDatabase::removeDatabase("myrk5_test_admin");
    QProcess::execute("bash", {Script(), "stop", dir_->path()});
    delete dir_; // removes the data folder
    dir_ = nullptr;
    serverDir_.clear();
}

bool MariaDbEnvironment::stopServer()
{
    if (serverDir_.isEmpty())
        return false;
    QSqlDatabase::database("myrk5_test_admin", false).close();
    return QProcess::execute("bash", {Script(), "stop", serverDir_}) == 0;
}

bool MariaDbEnvironment::restartServer()
{
    if (serverDir_.isEmpty())
        return false;
    const bool ok = QProcess::execute("bash", {Script(), "restart", serverDir_}) == 0;
    // Reopens the same named connection, so admin() goes on handing out a usable one.
    if (ok)
        QSqlDatabase::database("myrk5_test_admin", false).open();
    return ok;
}

QSqlDatabase MariaDbEnvironment::admin()
{
    if (QSqlDatabase::contains("myrk5_test_admin"))
        return QSqlDatabase::database("myrk5_test_admin");
    QSqlDatabase d = QSqlDatabase::addDatabase("QMYSQL", "myrk5_test_admin");
    // Over TCP, which a server on the other side of Wine also offers.
    d.setDatabaseName(login_.name);
    d.setHostName(login_.host);
    d.setPort(login_.port.toInt());
    d.setUserName(login_.adminUser);
    d.setPassword(login_.adminPassword);
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function.
    EXPECT_TRUE(d.open()) << d.lastError().text().toStdString();
    return d;
}

void MariaDbEnvironment::exec(const QString& sql)
{
    QSqlQuery q(admin());
    EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
}

} // namespace myrk5::test
