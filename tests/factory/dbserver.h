// A throwaway MariaDB server for one test program: started before the first
// test, stopped and removed after the last, failed tests included.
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
    // A root connection over the socket, for fixtures (emptying the table, odd schemas).
    static QSqlDatabase admin();
    // Runs SQL as root; fails the test on error.
    static void exec(const QString& sql);

private:
    static inline DbLogin login_;
    QTemporaryDir* dir_ = nullptr;
};

}  // namespace myrk5::test
