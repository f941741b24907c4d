// A throwaway MariaDB server for one test program: started before the first
// test, stopped and removed after the last, failed tests included. When
// MYRK5_TEST_DB_ENV names the env file of a server started by the caller
// (scripts/test-mariadb.sh), that one is used and left running.
#pragma once

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace myrk5::test {

struct DbLogin {
    QString host, port, name, user, password;
    QString adminUser, adminPassword; // the server's own administrator, not the program's account
};

class MariaDbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static const DbLogin& login() { return login_; }
    // A connection as the server's administrator, for fixtures (emptying the table, odd schemas).
    static QSqlDatabase admin();
    // Runs SQL as the administrator; fails the test on error.
    static void exec(const QString& sql);
    // Stops the server, and starts it again with the same data and port: only for a server
    // of our own (false with MYRK5_TEST_DB_ENV's).
    static bool stopServer();
    static bool restartServer();

private:
    static inline DbLogin login_;
    static inline QString serverDir_;
    QTemporaryDir* dir_ = nullptr;
};

} // namespace myrk5::test
