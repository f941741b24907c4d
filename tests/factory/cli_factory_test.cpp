// myrk5 serials and myrk5 init, run as a user would, against MariaDB and the simulator.
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "protocol/identity.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"
#include "tests/factory/dbserver.h"

using namespace myrk5;
using myrk5::test::MariaDbEnvironment;
using myrk5::test::SimBus;

namespace {

using Out = test::ProcessOut;

// Each test gets its own bus and folder, but the database outlives the tests, so SetUp empties the
// table and writes a Factory.ini with the working login. The program runs as a separate process,
// and its results are judged by exit status, output, table rows and the simulated device's memory.
class CliFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MariaDbEnvironment::exec("DELETE FROM zl5ov5x");
        WriteIni(MariaDbEnvironment::login().password);
    }
    // The password is passed in so that a test can store a wrong one while the other four settings
    // still lead to the server. The five values go into a single arg() call, which replaces them
    // in one pass, so a value that itself contains a percent sign and a digit is left alone.
    void WriteIni(const QString& password)
    {
        const auto& l = MariaDbEnvironment::login();
        test::WriteAll(ini_,
                       QString("Server=%1\nPort=%2\nDatabase=%3\nUserName=%4\nPassword=%5\n")
                           .arg(l.host, l.port, l.name, l.user, password)
                           .toUtf8());
    }
    Out Run(QStringList args)
    {
        args << "--settings" << ini_;
        return test::RunOnBus(bus_, MYRK5_BIN, args);
    }
    // Counts over the administrator's connection, so the result does not depend on the login a
    // test gave the program.
    static int Rows()
    {
        QSqlQuery q(MariaDbEnvironment::admin());
        q.exec("SELECT COUNT(*) FROM zl5ov5x");
        q.next();
        return q.value(0).toInt();
    }
    // True once identity slot 0 differs from four 0xFF bytes, the blank state. The other slots and
    // the test memory are not looked at, so a run that wrote only test memory counts as not
    // written.
    static bool Written(sim::VhidServer& dev)
    {
        return dev.withDevice([](sim::SimDevice& d) { return d.state().idSlots[0]; }) !=
            sim::Slot {0xFF, 0xFF, 0xFF, 0xFF};
    }

    QTemporaryDir dir_;
    // Built from dir_, so it has to stay declared after it.
    QString ini_ = dir_.filePath("Factory.ini");
    SimBus bus_;
};

TEST_F(CliFactoryTest, InitRecordsWritesAndVerifiesThenSerialsListsTheRow)
{
    auto& dev = bus_.add(PID_ZL5, "z");
    // The order number holds a tab, quotes and a non-ASCII letter: characters that could upset a
    // quoted SQL value or add a column to the tab-separated list.
    const Out o = Run({"init", "--order", QString::fromUtf8("SO\t\"ä\""), "--serial", "12345678", "--ov5x"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(Written(dev));
    EXPECT_EQ(dev.withDevice([](sim::SimDevice& d) { return d.state().idSlots[15][2]; }), 0x4F);
    EXPECT_FALSE(o.out.contains(MariaDbEnvironment::login().password));

    const Out tsv = Run({"serials"});
    EXPECT_EQ(tsv.status, 0) << tsv.err.toStdString();
    const QStringList lines = tsv.out.split('\n', Qt::SkipEmptyParts);
    // One title line and one row; the empty piece after the last newline has been dropped. It is
    // an ASSERT because lines[1] is read below.
    ASSERT_EQ(lines.size(), 2) << tsv.out.toStdString();
    EXPECT_EQ(lines[0],
              "id\torder_number\tserial_number\tmfg_date\tpaid\tpaid_date\tlast_updated\tlast_updated_by\t"
              "build_number\tradio_version");
    EXPECT_TRUE(lines[1].contains("\t12345678\t")) << lines[1].toStdString();
    // A full date and time, then paid as 0, then two tabs in a row: the paid date is NULL and
    // prints as an empty column. The JSON output shows the same value as null.
    EXPECT_TRUE(lines[1].contains(QRegularExpression("\\t\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\t0\\t\\t")))
        << lines[1].toStdString();
    const Out json = Run({"serials", "--format", "json"});
    EXPECT_TRUE(json.out.contains("\"paid_date\":null")) << json.out.toStdString();
}

TEST_F(CliFactoryTest, ExitCodesForRecordedBadInputNoDeviceAndDatabaseFaults)
{
    // This one row is there before the first case, and each case must leave the count at 1,
    // whatever the reason for its refusal.
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (order_number, serial_number) VALUES ('SO', '11111111')");
    struct Case {
        const char* what;
        QStringList args;
        int status;
        bool device;
        QString password; // empty: the right one
    };
    // Status 4 stands for a serial already in the table, 2 for input that is refused, and 1 for a
    // missing device or a failed login.
    const Case cases[] = {
        {"recorded", {"init", "--order", "SO", "--serial", "11111111"}, 4, true, {}},
        {"empty order", {"init", "--order", "", "--serial", "12345678"}, 2, true, {}},
        {"short serial", {"init", "--order", "SO", "--serial", "1234567"}, 2, true, {}},
        {"long serial", {"init", "--order", "SO", "--serial", "1234567890"}, 2, true, {}},
        // Serials the device would read back as another one, or as none.
        {"letters", {"init", "--order", "SO-X", "--serial", "ABCDEFGH"}, 2, true, {}},
        {"two letters", {"init", "--order", "SO-X", "--serial", "1234567AB"}, 2, true, {}},
        {"negative", {"init", "--order", "SO-X", "--serial", "-1234567"}, 2, true, {}},
        {"no device", {"init", "--order", "SO", "--serial", "12345678"}, 1, false, {}},
        {"wrong password", {"init", "--order", "SO", "--serial", "12345678"}, 1, true, "secret-wrong-pw"},
        {"wrong password serials", {"serials"}, 1, true, "secret-wrong-pw"},
    };
    for (const Case& c : cases) {
        // A new bus gives the case a blank device, so Written cannot see what an earlier case did.
        // It also ends the old servers, so dev must be taken afresh after it.
        bus_ = {};
        WriteIni(c.password.isEmpty() ? MariaDbEnvironment::login().password : c.password);
        sim::VhidServer* dev = c.device ? &bus_.add(PID_ZL5, "z") : nullptr;
        const Out o = Run(c.args);
        EXPECT_EQ(o.status, c.status) << c.what << ": " << o.err.toStdString();
        EXPECT_FALSE(o.err.isEmpty()) << c.what;
        EXPECT_FALSE(o.err.contains("secret-wrong-pw") || o.out.contains("secret-wrong-pw")) << c.what;
        if (dev) {
            EXPECT_FALSE(Written(*dev)) << c.what;
        }
        EXPECT_EQ(Rows(), 1) << c.what;
    }
}

TEST_F(CliFactoryTest, ReadBackMismatchAndSilenceExitThree)
{
    // Identity slot writes that do not stick: the device reads back another serial.
    auto& dev = bus_.add(PID_ZL5, "z", {.drops = {{sim::DropRule::Command, CMD_WRITE_ID_SLOT}}});
    // The row goes into the table before the device is written, so it stays when the read-back
    // fails, and Rows gives 1. The second run therefore needs a serial of its own, and ends with 2
    // rows.
    Out o = Run({"init", "--order", "SO", "--serial", "11111112", "--keep-log", "--keep-clock"});
    EXPECT_EQ(o.status, 3) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("reads back 00000000, not 11111112")) << o.err.toStdString();
    EXPECT_EQ(Rows(), 1);
    bus_ = {};
    auto& silent = bus_.add(PID_ZL5, "s");
    // Requests: version, serial, 16 test-memory clears, slots 0 and 1, then the read-back (index 20).
    silent.setFaults({.drops = {{sim::DropRule::From, 20}}});
    o = Run({"init", "--order", "SO", "--serial", "22222222", "--keep-log", "--keep-clock"});
    EXPECT_EQ(o.status, 3) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("did not answer the read-back")) << o.err.toStdString();
    // The slots did arrive; status 3 here means that the result could not be confirmed, not that
    // nothing was written.
    EXPECT_TRUE(Written(silent));
    EXPECT_EQ(Rows(), 2);
    (void)dev;
}

// The devices answer every report, writes included: no answer is taken for the read-back.
TEST_F(CliFactoryTest, InitVerifiesOnADeviceThatAnswersEveryReport)
{
    for (const auto answer : {sim::WriteAnswer::Echo, sim::WriteAnswer::Status}) {
        bus_ = {};
        // Both rounds use the same serial, so the second would be refused as recorded if the first
        // row stayed.
        MariaDbEnvironment::exec("DELETE FROM zl5ov5x");
        sim::SimDevice device;
        device.state().writeAnswer = answer;
        auto& dev = bus_.add(PID_ZL5, "z", {}, device);
        const Out o = Run({"init", "--order", "SO-1", "--serial", "12345679"});
        EXPECT_EQ(o.status, 0) << o.err.toStdString();
        EXPECT_TRUE(o.out.contains("written and read back: 12345679")) << o.out.toStdString();
        EXPECT_TRUE(Written(dev));
        EXPECT_EQ(Rows(), 1);
    }
}

TEST_F(CliFactoryTest, TestMemoryWritesOnlyTheTestMemory)
{
    auto& dev = bus_.add(PID_ZL5, "z");
    const Out o = Run({"init", "--order", "SO-T", "--serial", "23456789A", "--test-memory"});
    EXPECT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(o.out.contains("written and read back: 23456789A")) << o.out.toStdString();
    const auto state = dev.withDevice([](sim::SimDevice& d) { return d.state(); });
    // The digits are stored as a 32-bit number, high byte first: 23456789 is 0x0165EC15. The
    // letter does not fit in it and goes to the first byte of the next slot.
    EXPECT_EQ(state.testSlots[0], (sim::Slot {0x01, 0x65, 0xEC, 0x15})); // 23456789
    EXPECT_EQ(state.testSlots[1][0], 'A');
    EXPECT_FALSE(Written(dev)) << "the identity memory is left alone";
    EXPECT_EQ(Rows(), 1);
}

TEST_F(CliFactoryTest, DeviceRemovedDuringTheWritesExitsOneAndSaysWhatWasDone)
{
    // Version and serial reads, then three test-memory clears, then the device goes.
    auto& dev = bus_.add(PID_ZL5, "z");
    // Five requests end well within the 16 clears, so identity slot 0 is still blank when the
    // device goes. The row is already stored by then, which is why the error text has to mention
    // it.
    dev.setFaults({.unplugAfter = 5});
    const Out o = Run({"init", "--order", "SO", "--serial", "33333333", "--keep-log", "--keep-clock"});
    EXPECT_EQ(o.status, 1) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("removed during the writes")) << o.err.toStdString();
    EXPECT_TRUE(o.err.contains("row was stored")) << o.err.toStdString();
    EXPECT_EQ(Rows(), 1);
    EXPECT_FALSE(Written(dev));
}

} // namespace
