// The serial browser and the wizard, driven through the main window, against a
// real MariaDB server and the simulator.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include "ui/progressform.h"
#include "app/mainform.h"
#include "configui/setclockform.h"
#include "protocol/identity.h"
#include "factoryui/initserialsform.h"
#include "factoryui/initwizardform.h"
#include "factory/serialdb.h"
#include "tests/common/fakeprompts.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"
#include "tests/factory/dbserver.h"
#include "ui/statuspanels.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::MariaDbEnvironment;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

// Every question answered Yes unless a test says otherwise.
struct FakePrompts : test::FakePrompts {
    FakePrompts() { answer = true; }
};

template <class T> T* C(const QObject* window, const char* name) { return test::Control<T>(window, name); }

class FactoryFormsTest : public ::testing::Test {
protected:
    void SetUp() override { MariaDbEnvironment::exec("DELETE FROM zl5ov5x"); }
    QString ini(const QString& password = {}, bool testMemory = false) const
    {
        const auto& l = MariaDbEnvironment::login();
        return QString("Server=%1\nPort=%2\nDatabase=%3\nUserName=%4\nPassword=%5\nTestMemoryMode=%6\n")
            .arg(l.host, l.port, l.name, l.user, password.isEmpty() ? l.password : password,
                 testMemory ? "True" : "False");
    }
    void Make(const QString& factoryIni)
    {
        test::WriteAll(progDir_.filePath("Factory.ini"), factoryIni.toUtf8());
        MainFormOptions o;
        o.programDir = progDir_.path();
        o.programDataPath = dataDir_.path();
        o.prompts = prompts_;
        o.enumerator = bus_.enumerator();
        form_ = std::make_unique<TMainForm>(o);
        form_->findChild<QTimer*>("Z5WaitTimer")->stop();
        serials_ = new TfrmInitSerials(form_.get());
        wizard_ = new TfrmInitWizard(form_.get());
        form_->setForms(new TformSetClock(form_.get()), new TformProgress(form_.get()), serials_, wizard_);
        form_->show();
    }
    // The browser as the main window's "Initialize Serials" opens it, with the settings of
    // Factory.ini: it shows the browser modally; the test closes it at once and shows it again
    // without a modal loop, to use it. The button needs a device: one is attached for the
    // moment when none is.
    void OpenBrowser()
    {
        sim::VhidServer* temporary = nullptr;
        if (!form_->Z5Device()) {
            temporary = &bus_.add(PID_ZL5, "for-the-button");
            form_->Z5WaitTimerTimer();
            ASSERT_TRUE(WaitUntil([&] { return !form_->session().isReading() && form_->Z5Device(); }));
        }
        bool opened = false;
        QTimer::singleShot(0, serials_, [&] {
            opened = serials_->isVisible();
            serials_->done(QDialog::Accepted);
        });
        C<QPushButton>(form_.get(), "btnInitSerials")->click();
        ASSERT_TRUE(opened) << "the browser did not open";
        serials_->show();
        // Opening reads the serial again; the wizard's Go waits for a free device.
        ASSERT_TRUE(WaitUntil([&] { return !form_->session().isReading(); }));
        if (temporary) {
            temporary->unplug();
            ASSERT_TRUE(WaitUntil([&] { return form_->Z5Device() == nullptr; }));
        }
    }
    // A blank ZELTA 5 attached, its versions and serial read.
    sim::VhidServer& Attach(std::uint16_t pid = PID_ZL5, sim::WriteAnswer answer = sim::WriteAnswer::None)
    {
        sim::SimDevice device;
        device.state().writeAnswer = answer;
        auto& dev = bus_.add(pid, "z", {}, device);
        form_->Z5WaitTimerTimer();
        EXPECT_TRUE(WaitUntil([&] {
            return !C<QLineEdit>(wizard_, "edtBuildNumber")->text().isEmpty() &&
                !form_->session().LastSerialRead().isEmpty();
        }));
        return dev;
    }
    // The versions as the operator may type them.
    void SetVersion(const QString& build, const QString& radio)
    {
        C<QLineEdit>(wizard_, "edtBuildNumber")->setText(build);
        C<QLineEdit>(wizard_, "edtRadioVersion")->setText(radio);
    }
    void ToOptions(const QString& order, const QString& serial)
    {
        wizard_->Start();
        wizard_->show();
        C<QLineEdit>(wizard_, "edtInvoice")->setText(order);
        C<QPushButton>(wizard_, "btnNext")->click();
        C<QLineEdit>(wizard_, "edtSerial")->setText(serial);
        C<QPushButton>(wizard_, "btnNext")->click();
    }
    int Page() const { return C<QStackedWidget>(wizard_, "PageControl1")->currentIndex(); }
    QString Step(const char* name) const { return C<QLabel>(wizard_, name)->text(); }
    QTableView* Grid() const { return C<QTableView>(serials_, "dbgSerials"); }
    // Chooses an item of the browser's menu; it runs once the menu has closed.
    void Choose(const char* item)
    {
        C<QAction>(serials_, item)->trigger();
        QCoreApplication::sendPostedEvents();
    }
    void RightClick(int row)
    {
        auto* g = Grid();
        const QRect r = g->visualRect(g->model()->index(row, 2));
        // What a right click on the row sends the grid.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, r.center(), g->viewport()->mapToGlobal(r.center()));
        QApplication::sendEvent(g->viewport(), &menu);
        C<QMenu>(serials_, "pmOptions")->hide();
    }
    // A right click on a section of the title row or of the row indicator; true when the menu opened.
    bool HeaderRightClick(QHeaderView* header, int section)
    {
        const int mid = header->sectionViewportPosition(section) + header->sectionSize(section) / 2;
        const QPoint at = header->orientation() == Qt::Horizontal ? QPoint(mid, header->height() / 2)
                                                                  : QPoint(header->width() / 2, mid);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, header->viewport()->mapToGlobal(at));
        QApplication::sendEvent(header->viewport(), &menu);
        auto* popup = C<QMenu>(serials_, "pmOptions");
        const bool opened = WaitUntil([&] { return popup->isVisible(); });
        popup->hide();
        return opened;
    }
    static int Rows(const QString& where = "1")
    {
        QSqlQuery q(MariaDbEnvironment::admin());
        q.exec("SELECT COUNT(*) FROM zl5ov5x WHERE " + where);
        q.next();
        return q.value(0).toInt();
    }
    // The commands the device got since `before`, up to a serial read sent now as a marker:
    // the device takes reports in order, so anything sent earlier stands before it.
    std::vector<std::uint8_t> SentSince(const sim::VhidServer& dev, std::size_t before)
    {
        EXPECT_TRUE(WaitUntil([&] { return !form_->session().isReading(); }));
        QSignalSpy identity(&form_->session(), &DeviceSession::identityRead);
        form_->session().ReadSerial();
        EXPECT_TRUE(WaitUntil([&] { return identity.count() == 1; }));
        std::vector<std::uint8_t> out;
        const auto trace = dev.trace();
        for (std::size_t i = before; i < trace.size(); ++i)
            out.push_back(trace[i].command());
        return out;
    }
    static std::vector<std::uint8_t> Commands(const sim::VhidServer& dev)
    {
        std::vector<std::uint8_t> out;
        for (const auto& t : dev.trace())
            out.push_back(t.command());
        return out;
    }

    SimBus bus_;
    QTemporaryDir progDir_, dataDir_;
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<TMainForm> form_;
    TfrmInitSerials* serials_ = nullptr;
    TfrmInitWizard* wizard_ = nullptr;
};

TEST_F(FactoryFormsTest, WrongPasswordShowsTheDatabaseMessageOnceAndNoBrowser)
{
    Make(ini("not-the-password"));
    Attach();
    prompts_->messages.clear();
    C<QPushButton>(form_.get(), "btnInitSerials")->click();
    ASSERT_EQ(prompts_->messages.size(), 1);
    EXPECT_TRUE(prompts_->messages.first().contains("Access denied")) << prompts_->messages.first().toStdString();
    EXPECT_FALSE(prompts_->messages.first().contains("not-the-password"));
    EXPECT_FALSE(serials_->isVisible());
}

TEST_F(FactoryFormsTest, BrowserGridStatusAndNavigatorToggle)
{
    MariaDbEnvironment::exec(
        "INSERT INTO zl5ov5x (id, order_number, serial_number) VALUES (2, 'B', '00000002'), (1, 'A', '00000001')");
    Make(ini());
    OpenBrowser();
    EXPECT_EQ(serials_->windowTitle(), "Init Serials");
    auto* sb = C<StatusPanels>(serials_, "sbInitSerials");
    EXPECT_EQ(sb->panelText(0), "Waiting For MYRK to connect");
    EXPECT_EQ(sb->panelText(1), "");
    EXPECT_EQ(sb->panelText(2), "Database -> " + MariaDbEnvironment::login().name);
    auto* database = sb->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).last();
    EXPECT_EQ(database->toolTip(), sb->panelText(2));
    serials_->layout()->activate();
    EXPECT_GE(database->contentsRect().width(), database->fontMetrics().horizontalAdvance(database->text()))
        << "the database's name is shown whole at the browser's own size";
    EXPECT_FALSE(C<QPushButton>(serials_, "btnWizard")->isEnabled());
    auto* g = Grid();
    auto* m = static_cast<QSqlTableModel*>(g->model());
    ASSERT_EQ(m->rowCount(), 2);
    EXPECT_EQ(m->record(0).value("id").toInt(), 1);
    struct Col {
        const char* field;
        const char* title;
        int width; // 0 hidden, -1 any
    };
    const Col cols[] = {{"id", "", 0},
                        {"order_number", "Quorvel SO#", 105},
                        {"serial_number", "Serial Number", 114},
                        {"mfg_date", "MFG Date", 89},
                        {"paid", "", 0},
                        {"paid_date", "", 0},
                        {"last_updated", "", 0},
                        {"last_updated_by", "", 0},
                        {"build_number", "Build Number", 86},
                        {"radio_version", "Radio Version", -1}};
    for (const Col& c : cols) {
        const int i = m->fieldIndex(c.field);
        EXPECT_EQ(g->isColumnHidden(i), c.width == 0) << c.field;
        if (*c.title) {
            EXPECT_EQ(m->headerData(i, Qt::Horizontal).toString(), c.title);
        }
        if (c.width > 0) {
            EXPECT_EQ(g->columnWidth(i), c.width) << c.field;
        }
    }
    EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);

    auto* nav = C<QWidget>(serials_, "dbnSerials");
    EXPECT_FALSE(nav->isVisibleTo(serials_));
    QTest::keyClick(g, Qt::Key_F2);
    QTest::keyClick(g, Qt::Key_F2, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(nav->isVisibleTo(serials_));
    QTest::keyClick(g, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_TRUE(nav->isVisibleTo(serials_));
    QTest::keyClick(g, Qt::Key_F2, Qt::ControlModifier);
    EXPECT_FALSE(nav->isVisibleTo(serials_));
}

TEST_F(FactoryFormsTest, TestMemoryModeWarnsAtEveryWizardStart)
{
    Make(ini({}, true));
    OpenBrowser();
    serials_->setWizardEnabled(true);
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(0, wizard_, &QDialog::reject);
        C<QPushButton>(serials_, "btnWizard")->click();
    }
    const QString warning = "Warning... You are configured to write to Test Memory on the device.  To change this, "
                            "set [TestMemoryMode = False] in the factory.ini";
    EXPECT_EQ(prompts_->messages, QStringList({warning, warning}));
}

TEST_F(FactoryFormsTest, ContextMenuIsEnabledByTheRowAndTheAttachedDevice)
{
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (id, order_number, serial_number) VALUES "
                             "(1, '', '00000001'), (2, 'SO', '00000002'), (3, 'SO', '00000003')");
    Make(ini());
    OpenBrowser();
    form_->session().setLastSerialRead("00000003");
    SetVersion("B1", "R1");
    struct Case {
        int row;
        QString build;
        bool resend, firmware;
    };
    const Case cases[] = {
        {0, "B1", false, false},
        {1, "B1", true, false},
        {2, "B1", true, true},
        {2, "", true, false},
    };
    auto* miResend = C<QAction>(serials_, "miResend");
    auto* miFirmware = C<QAction>(serials_, "miFirmware");
    for (const Case& c : cases) {
        SetVersion(c.build, "R1");
        RightClick(c.row);
        EXPECT_EQ(Grid()->currentIndex().row(), c.row);
        EXPECT_EQ(miResend->isEnabled(), c.resend) << c.row;
        EXPECT_EQ(miFirmware->isEnabled(), c.firmware) << c.row << c.build.toStdString();
    }
    // The title row opens the menu of the row that was current; the row indicator, its row's.
    SetVersion("B1", "R1");
    RightClick(1);
    EXPECT_TRUE(HeaderRightClick(Grid()->horizontalHeader(), 2));
    EXPECT_EQ(Grid()->currentIndex().row(), 1);
    EXPECT_TRUE(miResend->isEnabled());
    EXPECT_FALSE(miFirmware->isEnabled());
    EXPECT_TRUE(HeaderRightClick(Grid()->verticalHeader(), 2));
    EXPECT_EQ(Grid()->currentIndex().row(), 2);
    EXPECT_TRUE(miFirmware->isEnabled());
    // The firmware update rewrites the current row's versions after a Yes.
    SetVersion("B9", "R9");
    RightClick(2);
    Choose("miFirmware");
    EXPECT_EQ(prompts_->questions.last(),
              "Are You Sure You Want To Update The Database With The Current Firmware Versions?");
    EXPECT_EQ(Rows("id = 3 AND build_number = 'B9' AND radio_version = 'R9'"), 1);
    EXPECT_EQ(Rows("build_number IS NULL"), 2);
    EXPECT_EQ(prompts_->messages.last(), "The firmware versions of serial 00000003 are now B9 R9.");

    // The menu is the grid's accessible "ShowMenu" action too, as the menu key opens it.
    QAccessibleInterface* grid = QAccessible::queryAccessibleInterface(Grid());
    ASSERT_TRUE(grid && grid->actionInterface());
    EXPECT_EQ(grid->text(QAccessible::Name), "Serial Database");
    grid->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    auto* menu = C<QMenu>(serials_, "pmOptions");
    EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
    menu->hide();
}

TEST_F(FactoryFormsTest, WizardPagesAndGoCheck)
{
    Make(ini());
    OpenBrowser();
    form_->session().setLastSerialRead("00000000");
    struct Case {
        QString order, serial;
        bool go;
        QString why; // what the page says beside a disabled Go
    };
    const QString noOrder = "Go needs the sales order number: go Back to the first page.";
    const QString cannotHold = " is not one the device can hold: it must be a number above zero of at least 8 "
                               "digits, optionally followed by one letter.";
    // Eight or nine characters, and a serial the device reads back as itself.
    const Case cases[] = {
        {"SO1", "1234567", false, "Go needs a serial number of 8 or 9 characters; \"1234567\" has 7."},
        {"SO1", "12345678", true, ""},
        {"SO1", "12345678B", true, ""},
        {"SO1", "1234567890", false, "Go needs a serial number of 8 or 9 characters; \"1234567890\" has 10."},
        {"", "12345678", false, noOrder},
        {"", "0000", false, noOrder + "\nGo needs a serial number of 8 or 9 characters; \"0000\" has 4."},
        {"SO1", "", false, "Go needs the serial number: go Back one page."},
        {"SO1", "ABCDEFGHI", false, "The serial ABCDEFGHI" + cannotHold},
        {"SO1", "1234567AB", false, "The serial 1234567AB" + cannotHold},
        {"SO1", "-1234567", false, "The serial -1234567" + cannotHold}};
    for (const Case& c : cases) {
        prompts_->messages.clear();
        ToOptions(c.order, c.serial);
        EXPECT_EQ(Page(), 2);
        EXPECT_TRUE(C<QPushButton>(wizard_, "btnBack")->isEnabled());
        EXPECT_FALSE(C<QPushButton>(wizard_, "btnNext")->isEnabled());
        EXPECT_EQ(C<QPushButton>(wizard_, "btnGo")->isEnabled(), c.go) << c.serial.toStdString();
        const auto* why = C<QLabel>(wizard_, "lblGoProblem");
        EXPECT_EQ(why->text(), c.why) << c.serial.toStdString();
        EXPECT_TRUE(why->isVisible());
        EXPECT_EQ(C<QPushButton>(wizard_, "btnGo")->accessibleDescription(), c.why) << "read out on the button";
        // Only a refused serial of the right length is explained.
        const bool explained = c.serial.size() >= 8 && c.serial.size() <= 9 && !c.go && !c.order.isEmpty();
        EXPECT_EQ(prompts_->messages.size(), explained ? 1 : 0) << c.serial.toStdString();
        if (explained) {
            EXPECT_TRUE(prompts_->messages.first().contains("is not one the device can hold"));
        }
    }
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnBack")->click();
    EXPECT_EQ(Page(), 1);
    C<QPushButton>(wizard_, "btnBack")->click();
    EXPECT_EQ(Page(), 0);
    EXPECT_FALSE(C<QPushButton>(wizard_, "btnBack")->isEnabled());
    EXPECT_EQ(C<QLabel>(wizard_, "lblSerial")->text(), "Scan Device Serial");
    // A device that holds a serial: a warning, Go still usable.
    form_->session().setLastSerialRead("");
    ToOptions("SO1", "12345678");
    EXPECT_EQ(prompts_->messages,
              QStringList {"WARNING!... This Device Already Has A Serial Assigned! You Should Not "
                           "Continue Unless You Know What You Are Doing. ()"});
    EXPECT_TRUE(C<QPushButton>(wizard_, "btnGo")->isEnabled());
}

TEST_F(FactoryFormsTest, GoRecordsAndWritesTheDeviceAndVerifiesTheSerial)
{
    struct Case {
        bool testMemory, ov5x;
        const char* serial;
        sim::WriteAnswer answer;
    };
    for (const Case c : {Case {false, true, "12345678", sim::WriteAnswer::None},
                         Case {true, false, "12345678A", sim::WriteAnswer::None},
                         Case {false, false, "12345679", sim::WriteAnswer::Echo},
                         Case {false, true, "12345670C", sim::WriteAnswer::Status}}) {
        SCOPED_TRACE(c.serial);
        bus_ = {};
        MariaDbEnvironment::exec("DELETE FROM zl5ov5x");
        Make(ini({}, c.testMemory)); // test-memory mode comes from Factory.ini
        auto& dev = Attach(PID_ZL5, c.answer);
        OpenBrowser();
        prompts_->messages.clear();
        ToOptions(QString::fromUtf8("SO-ä'1"), c.serial);
        C<QCheckBox>(wizard_, "cbOV5x")->setChecked(c.ov5x);
        C<QPushButton>(wizard_, "btnGo")->click();
        EXPECT_EQ(Page(), 3);
        EXPECT_EQ(Step("lblStep1"), "Success");
        EXPECT_FALSE(C<QPushButton>(wizard_, "btnGo")->isVisibleTo(wizard_));
        ASSERT_TRUE(WaitUntil([&] { return Step("lblStep3") != "Processing"; }, 10s));
        EXPECT_EQ(Step("lblStep2"), "Success");
        EXPECT_EQ(Step("lblStep3"), "Success") << form_->session().LastSerialRead().toStdString();
        EXPECT_EQ(C<QLabel>(wizard_, "lblStep3")->palette().color(QPalette::WindowText), QColor(0, 128, 0));
        EXPECT_TRUE(C<QPushButton>(wizard_, "btnAgain")->isVisibleTo(wizard_));
        EXPECT_EQ(Rows(QString("serial_number = '%1' AND build_number <> ''").arg(c.serial)), 1);
        EXPECT_EQ(Grid()->model()->rowCount(), 1);
        const auto state = dev.withDevice([](sim::SimDevice& d) { return d.state(); });
        const auto& written = c.testMemory ? state.testSlots : state.idSlots;
        EXPECT_NE(written[0], (sim::Slot {0xFF, 0xFF, 0xFF, 0xFF}));
        EXPECT_EQ(state.idSlots[15][3], c.ov5x ? 0x35 : 0xFF);
        if (c.testMemory) {
            EXPECT_EQ(state.idSlots[0], (sim::Slot {0xFF, 0xFF, 0xFF, 0xFF}));
        }
        EXPECT_TRUE(prompts_->messages.isEmpty()) << prompts_->messages.join("|").toStdString();

        C<QPushButton>(wizard_, "btnAgain")->click();
        EXPECT_EQ(Page(), 1);
        EXPECT_EQ(C<QLineEdit>(wizard_, "edtSerial")->text(), "");
        EXPECT_EQ(C<QLineEdit>(wizard_, "edtInvoice")->text(), QString::fromUtf8("SO-ä'1"));
        EXPECT_EQ(C<QLabel>(wizard_, "lblSerial")->text(), "Scan Another Device");
        form_.reset();
    }
}

TEST_F(FactoryFormsTest, RecordedSerialIsRefusedAndNothingIsWritten)
{
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (order_number, serial_number) VALUES ('SO', '12345678')");
    Make(ini());
    auto& dev = Attach();
    OpenBrowser();
    const auto before = dev.trace().size();
    ToOptions("SO2", "12345678");
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnGo")->click();
    EXPECT_EQ(prompts_->messages, QStringList {"Serial number 12345678 already exist in the database."});
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(SentSince(dev, before), std::vector<std::uint8_t> {CMD_READ_SERIAL}) << "nothing was written";
    EXPECT_EQ(Rows(), 1);
}

TEST_F(FactoryFormsTest, SerialRecordedByAnotherStationMeanwhileIsRefusedByTheKey)
{
    // A key the existence check does not see stands in for a row another station
    // added between the check and the insert.
    MariaDbEnvironment::exec("ALTER TABLE zl5ov5x ADD COLUMN s_ci VARCHAR(16) AS (LOWER(serial_number)) PERSISTENT, "
                             "ADD UNIQUE KEY uq_ci (s_ci)");
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (order_number, serial_number) VALUES ('SO', '12345678b')");
    Make(ini());
    auto& dev = Attach();
    OpenBrowser();
    const auto before = dev.trace().size();
    ToOptions("SO2", "12345678B");
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnGo")->click();
    MariaDbEnvironment::exec("ALTER TABLE zl5ov5x DROP KEY uq_ci, DROP COLUMN s_ci");
    EXPECT_EQ(prompts_->messages, QStringList {"Serial number 12345678B already exist in the database."});
    EXPECT_EQ(Page(), 2);
    EXPECT_TRUE(C<QPushButton>(wizard_, "btnGo")->isVisibleTo(wizard_));
    EXPECT_EQ(SentSince(dev, before), std::vector<std::uint8_t> {CMD_READ_SERIAL}) << "nothing was written";
    EXPECT_EQ(Rows(), 1);
}

TEST_F(FactoryFormsTest, RemovalAndSilenceEndStepThree)
{
    struct Case {
        bool unplug;
        const char* step3;
    };
    for (const Case c : {Case {true, "Device Removed"}, Case {false, "No Reply From Device"}}) {
        bus_ = {};
        MariaDbEnvironment::exec("DELETE FROM zl5ov5x");
        Make(ini());
        auto& dev = Attach();
        OpenBrowser();
        if (!c.unplug)
            dev.setFaults({.drops = {{sim::DropRule::Command, CMD_READ_SERIAL}}});
        ToOptions("SO", "12345678");
        C<QCheckBox>(wizard_, "cbClearLog")->setChecked(false);
        C<QPushButton>(wizard_, "btnGo")->click();
        if (c.unplug) {
            ASSERT_TRUE(WaitUntil([&] { return Step("lblStep2") == "Success"; }, 5s));
            dev.unplug();
        }
        ASSERT_TRUE(WaitUntil([&] { return Step("lblStep3") != "Processing"; }, 15s));
        EXPECT_EQ(Step("lblStep3"), c.step3);
        EXPECT_FALSE(C<QPushButton>(wizard_, "btnAgain")->isVisibleTo(wizard_));
        if (c.unplug) {
            const auto state = dev.withDevice([](sim::SimDevice& d) { return d.state(); });
            EXPECT_EQ(state.idSlots[0], (sim::Slot {0xFF, 0xFF, 0xFF, 0xFF}));
        }
        form_.reset();
    }
}

TEST_F(FactoryFormsTest, ResendWritesTheRowSerialAndIsRefusedWhileARunGoesOn)
{
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (id, order_number, serial_number) VALUES (1, 'SO7', '87654321')");
    Make(ini());
    auto& dev = Attach();
    OpenBrowser();
    RightClick(0);
    prompts_->messages.clear();
    Choose("miResend");
    EXPECT_EQ(prompts_->questions.last(), "Are You Sure You Want To Resend The Serial To The Device?");
    EXPECT_TRUE(wizard_->isWriting());
    Choose("miResend"); // while the first still runs
    ASSERT_EQ(prompts_->messages.size(), 1);
    EXPECT_TRUE(prompts_->messages.first().contains("still being written"));
    ASSERT_TRUE(WaitUntil([&] { return prompts_->messages.size() == 2; }, 10s));
    EXPECT_EQ(prompts_->messages.last(), "Serial Successfully Sent");
    EXPECT_EQ(C<QLineEdit>(wizard_, "edtInvoice")->text(), "SO7");
    EXPECT_EQ(C<QLineEdit>(wizard_, "edtSerial")->text(), "87654321");
    EXPECT_EQ(form_->session().LastSerialRead(), "87654321");
    EXPECT_EQ(Step("lblStep3"), "Processing");
    EXPECT_EQ(Rows(), 1);
    (void)dev;
}

TEST_F(FactoryFormsTest, FailedInsertLeavesTheDeviceUntouched)
{
    Make(ini());
    auto& dev = Attach();
    OpenBrowser();
    const auto before = dev.trace().size();
    ToOptions(QString(80, 'S'), "12345678"); // longer than the column: the server refuses the row
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnGo")->click();
    EXPECT_EQ(Page(), 3);
    EXPECT_EQ(Step("lblStep1"), "Failed");
    EXPECT_EQ(C<QLabel>(wizard_, "lblStep1")->palette().color(QPalette::WindowText), QColor(Qt::red));
    ASSERT_EQ(prompts_->messages.size(), 1);
    EXPECT_TRUE(prompts_->messages.first().contains("order_number")) << prompts_->messages.first().toStdString();
    EXPECT_EQ(C<QLabel>(wizard_, "lblStep1")->toolTip(), prompts_->messages.first());
    EXPECT_EQ(Step("lblStep3"), "Not Written");
    EXPECT_EQ(SentSince(dev, before), std::vector<std::uint8_t> {CMD_READ_SERIAL})
        << "nothing written to a device without its row";
    EXPECT_EQ(Rows(), 0);
}

TEST_F(FactoryFormsTest, NoDeviceOrABusyOneLeavesNoRow)
{
    Make(ini());
    auto& dev = Attach();
    OpenBrowser();
    dev.unplug();
    ASSERT_TRUE(WaitUntil([&] { return form_->session().Z5Device() == nullptr; }));
    ToOptions("SO", "12345678");
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnGo")->click();
    EXPECT_EQ(prompts_->messages, QStringList {"The device is not connected."});
    EXPECT_EQ(Page(), 2);
    EXPECT_EQ(Rows(), 0) << "no row that would block the retry";

    dev.start();
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return !form_->session().isReading() && form_->session().Z5Device(); }));
    auto other = std::make_unique<test::UnansweredRequest>(form_->session().Z5Device()); // another request pending
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnGo")->click();
    EXPECT_EQ(prompts_->messages, QStringList {"The device is busy with another operation. Please try again."});
    EXPECT_EQ(Rows(), 0);
    other.reset();
    prompts_->messages.clear();
    C<QPushButton>(wizard_, "btnGo")->click();
    ASSERT_TRUE(WaitUntil([&] { return Step("lblStep3") != "Processing"; }, 10s));
    EXPECT_EQ(Step("lblStep3"), "Success");
    EXPECT_EQ(Rows(), 1);
}

TEST_F(FactoryFormsTest, ResendWithoutADeviceSaysSo)
{
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (id, order_number, serial_number) VALUES (1, 'SO7', '87654321')");
    Make(ini());
    OpenBrowser();
    RightClick(0);
    prompts_->messages.clear();
    Choose("miResend");
    EXPECT_EQ(prompts_->messages, QStringList {"The device is not connected."});
    EXPECT_FALSE(wizard_->isWriting());
}

TEST_F(FactoryFormsTest, TheNewRowBecomesCurrentWhereverItStands)
{
    // More rows than the view fetches at once, and than the last hundred.
    QStringList values;
    for (int i = 1; i <= 600; ++i)
        values << QString("(%1, 'SO', '%2')").arg(i).arg(10000000 + i);
    MariaDbEnvironment::exec("INSERT INTO zl5ov5x (id, order_number, serial_number) VALUES " + values.join(','));
    Make(ini());
    Attach();
    OpenBrowser();
    ToOptions("SO-NEW", "22345678");
    C<QPushButton>(wizard_, "btnGo")->click();
    ASSERT_TRUE(WaitUntil([&] { return Step("lblStep3") != "Processing"; }, 10s));
    const QModelIndex current = Grid()->currentIndex();
    ASSERT_TRUE(current.isValid());
    EXPECT_EQ(current.row(), 600);
    EXPECT_EQ(current.data().toString(), "22345678");
}

} // namespace
