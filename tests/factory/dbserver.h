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
    QString host, port, name, user, password, socket;
};

class MariaDbEnvironment : public ::testing::Environment {
public:
    void SetUp() override;
    void TearDown() override;
    static const DbLogin& login() { return login_; }
    // A root connection over the socket (the test user's over TCP on a caller's server),
    // for fixtures (emptying the table, odd schemas).
    static QSqlDatabase admin();
    // Runs SQL as root; fails the test on error.
    static void exec(const QString& sql);

private:
    static inline DbLogin login_;
    static inline bool external_ = false;  // MYRK5_TEST_DB_ENV names a running server
    QTemporaryDir* dir_ = nullptr;
};

}  // namespace myrk5::test
