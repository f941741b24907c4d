// The serial database against a real MariaDB server.
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

#include "factory/serialdb.h"
#include "tests/factory/dbserver.h"

using namespace myrk5;
using myrk5::test::MariaDbEnvironment;

namespace {

class SerialDbTest : public ::testing::Test {
protected:
    void SetUp() override { MariaDbEnvironment::exec("DELETE FROM zl5ov5x"); }
    bool connect(SerialDatabase& db, const QString& password = {}, const QString& name = {})
    {
        const auto& l = MariaDbEnvironment::login();
        return db.CreateConnection(l.host, l.port, name.isEmpty() ? l.name : name, l.user,
                                   password.isEmpty() ? l.password : password);
    }
    static QSqlQuery rows()
    {
        QSqlQuery q(MariaDbEnvironment::admin());
        q.exec("SELECT * FROM zl5ov5x ORDER BY id");
        return q;
    }
};

TEST_F(SerialDbTest, InsertStoresExactTextsAndTheViewShowsTheRow)
{
    SerialDatabase db;
    ASSERT_TRUE(connect(db)) << db.lastError().toStdString();
    EXPECT_EQ(db.databaseName(), MariaDbEnvironment::login().name);
    const QString order = QString::fromUtf8("O'Brien \"A\" \\ 50% _x_ Größe");
    const QString serial = QString::fromUtf8("1234567é");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    ASSERT_EQ(db.InsertRow({order, serial, "1.2.3", "R7"}), InsertResult::Stored) << db.lastError().toStdString();
    auto q = rows();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("order_number").toString(), order);
    EXPECT_EQ(q.value("serial_number").toString(), serial);
    EXPECT_EQ(q.value("paid").toInt(), 0);
    EXPECT_TRUE(q.value("paid_date").isNull());
    EXPECT_EQ(q.value("last_updated_by").toString(), MariaDbEnvironment::login().user);
    EXPECT_EQ(q.value("build_number").toString(), "1.2.3");
    EXPECT_EQ(q.value("radio_version").toString(), "R7");
    EXPECT_GE(q.value("mfg_date").toDateTime(), before);
    EXPECT_GE(q.value("last_updated").toDateTime(), q.value("mfg_date").toDateTime());
    EXPECT_EQ(q.value("id").toLongLong(), db.newId());
    ASSERT_EQ(db.tblSerials()->rowCount(), 1);
    EXPECT_EQ(db.tblSerials()->record(0).value("serial_number").toString(), serial);

    // Exact comparison: a pattern or another case does not match.
    EXPECT_EQ(db.CountSerial(serial), 1);
    EXPECT_EQ(db.CountSerial("1234567%"), 0);
    EXPECT_EQ(db.CountSerial("1234567_"), 0);
    EXPECT_EQ(db.CountSerial(QString::fromUtf8("1234567É")), 0);
    EXPECT_EQ(db.CountSerial("' OR '1'='1"), 0);
}

TEST_F(SerialDbTest, SecondInsertOfASerialIsRefusedByTheKeyAndLeavesNothingPending)
{
    SerialDatabase db;
    ASSERT_TRUE(connect(db));
    ASSERT_EQ(db.InsertRow({"SO1", "12345678", "", ""}), InsertResult::Stored);
    EXPECT_EQ(db.InsertRow({"SO2", "12345678", "", ""}), InsertResult::Duplicate);
    EXPECT_FALSE(db.lastError().isEmpty());
    ASSERT_EQ(db.InsertRow({"SO3", "12345679", "", ""}), InsertResult::Stored);
    auto q = rows();
    QStringList orders;
    while (q.next())
        orders << q.value("order_number").toString();
    EXPECT_EQ(orders, QStringList({"SO1", "SO3"}));
    EXPECT_EQ(db.tblSerials()->rowCount(), 2);
}

TEST_F(SerialDbTest, ViewIsOrderedByIdThenOrderThenSerialAndReReadOnReopen)
{
    SerialDatabase db;
    ASSERT_TRUE(connect(db));
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (id, order_number, serial_number) VALUES "
                             "(30, 'C', '00000003'), (10, 'A', '00000001'), (20, 'B', '00000002')");
    EXPECT_EQ(db.tblSerials()->rowCount(), 0); // rows from elsewhere appear at the next opening
    ASSERT_TRUE(connect(db));
    auto* m = db.tblSerials();
    ASSERT_EQ(m->rowCount(), 3);
    EXPECT_EQ(m->record(0).value("id").toInt(), 10);
    EXPECT_EQ(m->record(2).value("id").toInt(), 30);
}

TEST_F(SerialDbTest, FirmwareUpdateChangesTheTwoVersionColumnsOfOneRowOnly)
{
    SerialDatabase db;
    ASSERT_TRUE(connect(db));
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (id, order_number, serial_number, mfg_date, last_updated, "
                             "last_updated_by, build_number, radio_version) VALUES "
                             "(1, 'A', '00000001', '2020-01-02 03:04:05', '2020-01-02 03:04:05', 'x', 'b1', 'r1'),"
                             "(2, 'B', '00000002', '2020-01-02 03:04:05', '2020-01-02 03:04:05', 'x', 'b2', 'r2')");
    ASSERT_TRUE(db.UpdateFirmware(1, "b9", "r9")) << db.lastError().toStdString();
    auto q = rows();
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("build_number").toString(), "b9");
    EXPECT_EQ(q.value("radio_version").toString(), "r9");
    EXPECT_EQ(SqlValueText(q.value("last_updated")), "2020-01-02 03:04:05");
    EXPECT_EQ(q.value("last_updated_by").toString(), "x");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value("build_number").toString(), "b2");
}

TEST_F(SerialDbTest, SerialStandingTwiceInATableWithoutTheKeyCountsAsRecorded)
{
    MariaDbEnvironment::exec("CREATE TABLE nokey LIKE zl5ov5x");
    MariaDbEnvironment::exec("ALTER TABLE nokey DROP INDEX uq_serial_number");
    MariaDbEnvironment::exec("RENAME TABLE zl5ov5x TO keyed, nokey TO zl5ov5x");
    MariaDbEnvironment::exec(
        "INSERT INTO zl5ov5x (order_number, serial_number) VALUES ('A', '11111111'), ('B', '11111111')");
    SerialDatabase db;
    ASSERT_TRUE(connect(db));
    EXPECT_EQ(db.CountSerial("11111111"), 2);
    EXPECT_EQ(db.CountSerial("11111112"), 0);
    MariaDbEnvironment::exec("DROP TABLE zl5ov5x");
    MariaDbEnvironment::exec("RENAME TABLE keyed TO zl5ov5x");
}

struct BadLogin {
    const char* what;
    QString server, port, database, password;
};

TEST_F(SerialDbTest, FailedConnectionGivesTheDatabaseMessageWithoutThePassword)
{
    const auto& l = MariaDbEnvironment::login();
    const BadLogin cases[] = {
        {"wrong password", l.host, l.port, l.name, "wrong-" + l.password},
        {"missing database", l.host, l.port, "nosuchdb", l.password},
        {"server down", "127.0.0.1", "1", l.name, l.password},
    };
    for (const auto& c : cases) {
        SerialDatabase db;
        EXPECT_FALSE(db.CreateConnection(c.server, c.port, c.database, l.user, c.password)) << c.what;
        EXPECT_FALSE(db.lastError().isEmpty()) << c.what;
        EXPECT_FALSE(db.lastError().contains(l.password)) << c.what;
        EXPECT_EQ(db.tblSerials(), nullptr) << c.what;
    }
    // A database without the table: the view does not open.
    MariaDbEnvironment::exec("RENAME TABLE zl5ov5x TO moved");
    SerialDatabase db;
    EXPECT_FALSE(connect(db));
    EXPECT_TRUE(db.lastError().contains("zl5ov5x")) << db.lastError().toStdString();
    EXPECT_FALSE(db.CountSerial("12345678").has_value());
    EXPECT_EQ(db.InsertRow({"A", "12345678", "", ""}), InsertResult::Failed);
    MariaDbEnvironment::exec("RENAME TABLE moved TO zl5ov5x");
}

TEST_F(SerialDbTest, ValueTextFormatsTimesAndNull)
{
    EXPECT_EQ(SqlValueText(QVariant(QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6)))), "2024-02-03 04:05:06");
    EXPECT_EQ(SqlValueText(QVariant()), "");
    EXPECT_EQ(SqlValueText(QVariant(QMetaType(QMetaType::QString))), "");
}

} // namespace
