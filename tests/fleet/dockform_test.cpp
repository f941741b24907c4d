// The Dock window, opened by the main window's "Dock", against simulated devices.
#include <QAbstractItemModelTester>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

#include "app/mainform.h"
#include "fleetui/dockform.h"
#include "sim/sim_log.h"
#include "tests/common/fakeprompts.h"
#include "tests/common/pdftext.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"
#include "ui/statuspanels.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

// Drives the Dock window through the buttons and fields a user would touch, found by their object
// names, with simulated devices behind it. A test puts devices on the bus, opens the window with
// Open, sets the archive folder and clicks the start button. Downloads and table loading then go
// on in the background, so the tests wait for a condition before they read a result. Questions,
// warnings, file names and printing go through FakePrompts, which holds the answers and keeps what
// was asked.
sim::SimDevice WindowDocked(std::size_t entries, const std::string& serial)
{
    sim::SimDevice d;
    d.setLog(sim::GenerateLog(entries, 31));
    d.setSerial(serial);
    return d;
}

class DockFormTest : public ::testing::Test {
protected:
    DockFormTest()
    {
        MainFormOptions o;
        o.programDir = progDir_.path();
        o.programDataPath = dataDir_.path();
        o.prompts = prompts_;
        // Each look at the bus is counted, so that "not downloaded again" is shown by later looks.
        o.enumerator = [this, e = bus_.enumerator()] {
            ++polls_;
            return e();
        };
        main_ = std::make_unique<TMainForm>(o);
        test::Control<QTimer>(main_.get(), "Z5WaitTimer")->stop(); // polled by hand
    }
    DockForm* Open()
    {
        test::Control<QPushButton>(main_.get(), "btnDock")->click();
        DockForm* dock = main_->dockForm();
        EXPECT_NE(dock, nullptr);
        EXPECT_TRUE(dock->isVisible());
        return dock;
    }
    // Docking into progDir_/archive, with every device attached downloading.
    void StartDocking(DockForm* dock, int devices)
    {
        test::Control<QLineEdit>(dock, "edtArchive")->setText(progDir_.filePath("archive"));
        test::Control<QPushButton>(dock, "btnStartDock")->click();
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto& jobs = dock->dock().jobs();
                return jobs.size() == devices &&
                    std::all_of(jobs.begin(), jobs.end(), [](const DockJob* j) { return j->blocks() > 5; });
            },
            test::Scaled(10s)));
    }
    std::vector<DownloadRecord> Records()
    {
        ArchiveIndex index;
        EXPECT_EQ(index.open(progDir_.filePath("archive")), QString());
        return index.records();
    }
    int Rows(DockForm* dock, const char* table) { return test::Control<QTableView>(dock, table)->model()->rowCount(); }
    QString Cell(DockForm* dock, const char* table, int row, int column)
    {
        const QAbstractItemModel* m = test::Control<QTableView>(dock, table)->model();
        return m->index(row, column).data().toString();
    }

    SimBus bus_;
    int polls_ = 0;
    QTemporaryDir progDir_, dataDir_;
    std::shared_ptr<test::FakePrompts> prompts_ = std::make_shared<test::FakePrompts>();
    // Declared last and so destroyed first, while the bus, folders and prompts it was given still
    // exist.
    std::unique_ptr<TMainForm> main_;
};

TEST_F(DockFormTest, DocksEveryDeviceShowsTheFleetAndOpensALogInTheMainWindow)
{
    bus_.add(PID_ZL5, "a", {}, WindowDocked(300, "91000001"));
    bus_.add(PID_OV5X, "b", {}, WindowDocked(120, "91000002"));
    // The main window takes the first, as it does alone.
    main_->Z5WaitTimerTimer();
    ASSERT_NE(main_->Z5Device(), nullptr);
    main_->show();
    DockForm* dock = Open();
    ASSERT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == dock->windowHandle(); }, test::Scaled(5s)));
    QAbstractItemModelTester devicesTester(test::Control<QTableView>(dock, "tblDevices")->model());
    QAbstractItemModelTester fleetTester(test::Control<QTableView>(dock, "tblFleet")->model());
    EXPECT_EQ(dock->archiveFolder(), dataDir_.filePath("Archive"));
    const QString archive = progDir_.filePath("archive");
    test::Control<QLineEdit>(dock, "edtArchive")->setText(archive);
    test::Control<QPushButton>(dock, "btnStartDock")->click();
    ASSERT_TRUE(dock->isDocking());
    EXPECT_EQ(test::Control<QPushButton>(dock, "btnStartDock")->text(), "Stop Docking");

    ASSERT_TRUE(
        WaitUntil([&] { return Rows(dock, "tblDevices") == 2 && dock->dock().endedJobs() == 2; }, test::Scaled(20s)));
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(Cell(dock, "tblDevices", r, DockDevicesModel::State), "Done");
    // The main window's device went through its own session: it never lost it.
    EXPECT_NE(main_->Z5Device(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return Rows(dock, "tblFleet") == 2 && !dock->isLoadingFleet(); }, test::Scaled(10s)));
    EXPECT_EQ(Cell(dock, "tblFleet", 0, FleetTableModel::Serial), "91000001");
    EXPECT_EQ(Cell(dock, "tblFleet", 1, FleetTableModel::Model), "ORVEX 5x");
    // Voltages line up: always two decimals.
    for (const int column : {FleetTableModel::BatteryLast, FleetTableModel::BatteryLow})
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d\\.\\d\\d V$")).match(Cell(dock, "tblFleet", 0, column)).hasMatch())
            << Cell(dock, "tblFleet", 0, column).toStdString();

    // Sorting by entries puts the shorter log first.
    auto* fleet = test::Control<QTableView>(dock, "tblFleet");
    fleet->sortByColumn(FleetTableModel::Entries, Qt::AscendingOrder);
    EXPECT_EQ(Cell(dock, "tblFleet", 0, FleetTableModel::Serial), "91000002");

    // A double click opens the row's latest log through the main window's road.
    QSignalSpy loaded(main_.get(), &TMainForm::logLoaded);
    const QPoint cell = fleet->visualRect(fleet->model()->index(0, 0)).center();
    QTest::mouseClick(fleet->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(fleet->viewport(), Qt::LeftButton, {}, cell);
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }, test::Scaled(10s)));
    EXPECT_TRUE(main_->loadedFileName().contains("/91000002/Z5 91000002 ")) << main_->loadedFileName().toStdString();
    // The main window comes to the front with it.
    EXPECT_TRUE(WaitUntil([&] { return QGuiApplication::focusWindow() == main_->windowHandle(); }, test::Scaled(5s)));

    // Export: the rows as shown, as CSV.
    prompts_->saveName = progDir_.filePath("fleet.csv");
    test::Control<QPushButton>(dock, "btnExportFleet")->click();
    const QList<QByteArray> csv = test::ReadAll(prompts_->saveName).split('\n');
    ASSERT_GE(csv.size(), 3);
    EXPECT_TRUE(csv[1].startsWith("91000002,ORVEX 5x,")) << csv[1].toStdString();

    // Printed: the titles, then the rows as shown.
    prompts_->pdf = progDir_.filePath("fleet.pdf");
    test::Control<QPushButton>(dock, "btnPrintFleet")->click();
    QString error;
    const QString printed = test::Poppler("pdftotext", {prompts_->pdf, "-"}, &error).simplified();
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const char* title : {"Serial", "Last Download", "Unanswered Roll Calls", "Clock Drift"})
        EXPECT_TRUE(printed.contains(title)) << title << " in " << printed.toStdString();
    EXPECT_LT(printed.indexOf("91000002"), printed.indexOf("91000001")) << printed.toStdString();
    EXPECT_GE(printed.indexOf("91000002"), 0);

    // Closing the window ends docking: the dock's own device is let go for the main window.
    test::Control<QPushButton>(dock, "btnCloseDock")->click();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(dock->isDocking());
    EXPECT_TRUE(prompts_->questions.isEmpty());
}

// The devices attached are listed as the window opens, before docking; each keeps its row as
// it is docked, and after Stop and Start a device served stays served while attached.
TEST_F(DockFormTest, TheAttachedDevicesAreListedBeforeDockingAndServedOncePerAttachment)
{
    bus_.add(PID_ZL5, "a", {}, WindowDocked(300, "97000001"));
    auto& b = bus_.add(PID_OV5X, "b", {}, WindowDocked(120, "97000002"));
    main_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return main_->session().identity().complete(); }, test::Scaled(10s)));
    DockForm* dock = Open();
    QAbstractItemModelTester tester(test::Control<QTableView>(dock, "tblDevices")->model());
    const auto column = [&](int c) {
        QStringList out;
        for (int r = 0; r < Rows(dock, "tblDevices"); ++r)
            out << Cell(dock, "tblDevices", r, c);
        return out;
    };
    EXPECT_EQ(column(DockDevicesModel::Model), QStringList({"ZELTA 5", "ORVEX 5x"}));
    EXPECT_EQ(column(DockDevicesModel::State), QStringList({"Attached", "Attached"}));
    // The main window's device is known already.
    EXPECT_EQ(column(DockDevicesModel::Serial), QStringList({"97000001", ""}));
    EXPECT_TRUE(test::Control<QLabel>(dock, "lblDockStatus")->text().startsWith("Not docking: 2 devices attached."));

    test::Control<QLineEdit>(dock, "edtArchive")->setText(progDir_.filePath("archive"));
    auto* startStop = test::Control<QPushButton>(dock, "btnStartDock");
    startStop->click();
    ASSERT_TRUE(WaitUntil([&] { return dock->dock().endedJobs() == 2; }, test::Scaled(20s)));
    EXPECT_EQ(column(DockDevicesModel::Serial), QStringList({"97000001", "97000002"}));
    EXPECT_EQ(column(DockDevicesModel::State), QStringList({"Done", "Done"}));

    startStop->click(); // nothing going on: no question
    ASSERT_TRUE(WaitUntil([&] { return !dock->isDocking(); }, test::Scaled(10s)));
    EXPECT_EQ(column(DockDevicesModel::State), QStringList({"Done", "Done"}));
    startStop->click();
    const int polled = polls_;
    ASSERT_TRUE(WaitUntil([&] { return polls_ >= polled + 3; }, test::Scaled(10s)));
    EXPECT_EQ(Records().size(), 2u);
    EXPECT_EQ(column(DockDevicesModel::State), QStringList({"Done", "Done"}));
    startStop->click();
    ASSERT_TRUE(WaitUntil([&] { return !dock->isDocking(); }, test::Scaled(10s)));

    // Unplugged while not docking: its row goes; back, it is listed as attached, to be docked again.
    b.unplug();
    ASSERT_TRUE(WaitUntil([&] { return Rows(dock, "tblDevices") == 1; }, test::Scaled(10s)));
    b.start();
    ASSERT_TRUE(WaitUntil([&] { return Rows(dock, "tblDevices") == 2; }, test::Scaled(10s)));
    EXPECT_EQ(column(DockDevicesModel::State), QStringList({"Done", "Attached"}));
    EXPECT_TRUE(prompts_->questions.isEmpty());
}

// A device another program holds shows in its row as in use and gets no record; once it is
// let go, docking serves it.
TEST_F(DockFormTest, ADeviceHeldByAnotherProgramIsInUseUntilItIsLetGo)
{
    auto& a = bus_.add(PID_ZL5, "a", {}, WindowDocked(40, "98000001"));
    bus_.add(PID_OV5X, "b", {}, WindowDocked(30, "98000002"));
    const std::vector<hid::DeviceInfo> listed = bus_.devices();
    const auto held =
        std::find_if(listed.begin(), listed.end(), [](const hid::DeviceInfo& d) { return d.pid == PID_ZL5; });
    ASSERT_NE(held, listed.end());
    auto holder = hid::Open(*held);
    ASSERT_TRUE(holder);
    ASSERT_TRUE(a.waitFor([](const sim::ServerCounters& c) { return c.connections == 1; }));
    DockForm* dock = Open();
    const auto rowOf = [&](const char* model) {
        for (int r = 0; r < Rows(dock, "tblDevices"); ++r)
            if (Cell(dock, "tblDevices", r, DockDevicesModel::Model) == model)
                return r;
        return -1;
    };
    test::Control<QLineEdit>(dock, "edtArchive")->setText(progDir_.filePath("archive"));
    test::Control<QPushButton>(dock, "btnStartDock")->click();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int r = rowOf("ZELTA 5"), o = rowOf("ORVEX 5x");
            return r >= 0 && o >= 0 && Cell(dock, "tblDevices", r, DockDevicesModel::State) == "In use" &&
                Cell(dock, "tblDevices", o, DockDevicesModel::State) == "Done";
        },
        test::Scaled(20s)));
    EXPECT_EQ(Cell(dock, "tblDevices", rowOf("ZELTA 5"), DockDevicesModel::Note), "in use by another program");
    std::vector<DownloadRecord> records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].serial, "98000002");

    holder.reset(); // the other program lets it go: tried again a few polls later
    ASSERT_TRUE(WaitUntil(
        [&] {
            const int r = rowOf("ZELTA 5");
            return r >= 0 && Cell(dock, "tblDevices", r, DockDevicesModel::State) == "Done";
        },
        test::Scaled(40s)));
    records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(std::any_of(records.begin(), records.end(),
                            [](const DownloadRecord& r) { return r.serial == "98000001" && r.outcome == "ok"; }));
    test::Control<QPushButton>(dock, "btnStartDock")->click();
    ASSERT_TRUE(WaitUntil([&] { return !dock->isDocking(); }, test::Scaled(10s)));
}

// Six devices at once are all in sight, listed and while they download.
TEST_F(DockFormTest, EveryAttachedDeviceIsInSight)
{
    for (int d = 0; d < 6; ++d)
        bus_.add(PID_ZL5, "d" + std::to_string(d), {.latency = 20ms},
                 WindowDocked(3000, "9800000" + std::to_string(d)));
    DockForm* dock = Open();
    auto* view = test::Control<QTableView>(dock, "tblDevices");
    // The rows out of sight, and the cells cut short (a device's name and state are read whole).
    const auto hidden = [&] {
        QStringList out;
        for (int r = 0; r < view->model()->rowCount(); ++r) {
            if (!view->viewport()->rect().contains(view->visualRect(view->model()->index(r, DockDevicesModel::State))))
                out << QString::number(r);
            for (const int c : {DockDevicesModel::Device, DockDevicesModel::State})
                if (const QString text = view->model()->index(r, c).data().toString();
                    view->columnWidth(c) < view->fontMetrics().horizontalAdvance(text))
                    out << text;
        }
        return out.join(u' ').toStdString();
    };
    ASSERT_TRUE(WaitUntil([&] { return view->model()->rowCount() == 6; }, test::Scaled(5s)));
    QCoreApplication::processEvents(); // the layout follows the rows
    EXPECT_EQ(hidden(), "");
    StartDocking(dock, 6);
    EXPECT_EQ(view->model()->rowCount(), 6);
    EXPECT_EQ(hidden(), "");
    prompts_->answer = true;
    dock->close();
}

TEST_F(DockFormTest, AnArchiveThatCannotBeWrittenIsToldAndNothingStarts)
{
    auto& device = bus_.add(PID_ZL5, "a", {}, WindowDocked(10, "92000001"));
    DockForm* dock = Open();
    test::WriteAll(progDir_.filePath("file"), "x");
    test::Control<QLineEdit>(dock, "edtArchive")->setText(progDir_.filePath("file/archive"));
    test::Control<QPushButton>(dock, "btnStartDock")->click();
    EXPECT_FALSE(dock->isDocking());
    ASSERT_EQ(prompts_->warnings.size(), 1);
    EXPECT_TRUE(prompts_->warnings[0].contains("cannot be written")) << prompts_->warnings[0].toStdString();
    EXPECT_EQ(test::Control<QListWidget>(dock, "lbxDockMessages")->count(), 1);
    EXPECT_EQ(device.counters().connections, 0u);
}

// Stop Docking and closing the window are one road: with downloads going on they ask first,
// and No keeps them going.
TEST_F(DockFormTest, StoppingOrClosingWhileDownloadsRunAsksAndKeepsThemOnNo)
{
    bus_.add(PID_ZL5, "slow", {.latency = 20ms}, WindowDocked(3000, "93000001"));
    DockForm* dock = Open();
    auto* startStop = test::Control<QPushButton>(dock, "btnStartDock");
    struct Road {
        const char* what;
        std::function<void()> take;
        bool windowStays;
    };
    const Road roads[] = {{"Stop Docking", [&] { startStop->click(); }, true},
                          {"closing", [&] { dock->close(); }, false}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        const QString archive = progDir_.filePath(QStringLiteral("archive %1").arg(road.what));
        if (!dock->isVisible())
            Open();
        test::Control<QLineEdit>(dock, "edtArchive")->setText(archive);
        prompts_->questions.clear();
        startStop->click();
        ASSERT_TRUE(WaitUntil([&] { return !dock->dock().jobs().isEmpty() && dock->dock().jobs()[0]->blocks() > 5; },
                              test::Scaled(10s)));
        prompts_->answer = false;
        road.take();
        ASSERT_EQ(prompts_->questions.size(), 1);
        EXPECT_TRUE(prompts_->questions[0].contains("A download is going on. Stop it?"))
            << prompts_->questions[0].toStdString();
        EXPECT_TRUE(dock->isVisible());
        EXPECT_TRUE(dock->isDocking());
        EXPECT_EQ(startStop->text(), "Stop Docking");
        EXPECT_EQ(dock->dock().runningJobs(), 1);
        prompts_->answer = true;
        road.take();
        EXPECT_EQ(prompts_->questions.size(), 2);
        EXPECT_EQ(dock->isVisible(), road.windowStays);
        // The download ends as cancelled and is recorded with what came.
        ASSERT_TRUE(WaitUntil([&] { return !dock->isDocking(); }, test::Scaled(10s)));
        EXPECT_EQ(startStop->text(), "Start Docking");
        ArchiveIndex index;
        ASSERT_EQ(index.open(archive), QString());
        const auto records = index.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].outcome, "cancelled");
        EXPECT_TRUE(records[0].partial);
    }
}

// Destroyed while shown, with a fleet load going on: idle with the archive field focused
// (its focus loss as the window goes reaches neither the dock nor a new load), and docking
// (every download going on is recorded).
TEST_F(DockFormTest, DestroyingAShownDockWindowFreesNothingInUse)
{
    bus_.add(PID_ZL5, "a", {.latency = 20ms}, WindowDocked(3000, "94000001"));
    bus_.add(PID_OV5X, "b", {.latency = 20ms}, WindowDocked(3000, "94000002"));
    const QString archive = progDir_.filePath("archive");
    ASSERT_TRUE(QDir().mkpath(archive));
    {
        ArchiveIndex index; // so that there is a fleet to load
        ASSERT_EQ(index.open(archive), QString());
    }
    for (const bool docking : {false, true}) {
        SCOPED_TRACE(docking ? "docking" : "idle");
        DockForm* dock = Open();
        auto* field = test::Control<QLineEdit>(dock, "edtArchive");
        field->setText(archive);
        if (docking) {
            StartDocking(dock, 2);
        } else {
            dock->activateWindow();
            field->setFocus();
            ASSERT_TRUE(WaitUntil([&] { return field->hasFocus(); }, test::Scaled(5s)));
        }
        dock->refreshFleet();
        ASSERT_TRUE(dock->isLoadingFleet());
        delete dock;
        EXPECT_EQ(main_->dockForm(), nullptr);
    }
    const auto records = Records();
    ASSERT_EQ(records.size(), 2u);
    for (const DownloadRecord& r : records)
        EXPECT_EQ(r.outcome, "cancelled") << r.serial.toStdString();
}

// Closing the main window while docking asks as the Dock window does: No keeps the program
// open and docking; Yes ends the downloads as closing the Dock window does, each recorded
// with the blocks it kept, and the window closes once they have.
TEST_F(DockFormTest, ClosingTheMainWindowWhileDockingAsksAndEndsAsTheDockWindowDoes)
{
    bus_.add(PID_ZL5, "slow", {.latency = 20ms}, WindowDocked(3000, "95000001"));
    main_->show();
    DockForm* dock = Open();
    StartDocking(dock, 1);
    prompts_->answer = false;
    EXPECT_FALSE(main_->close());
    ASSERT_EQ(prompts_->questions.size(), 1);
    EXPECT_TRUE(prompts_->questions[0].contains("What was received is kept and recorded as cancelled"));
    EXPECT_TRUE(main_->isVisible());
    EXPECT_TRUE(dock->isDocking());
    EXPECT_EQ(dock->dock().runningJobs(), 1);

    prompts_->answer = true;
    main_->close();
    ASSERT_TRUE(WaitUntil([&] { return !main_->isVisible(); }, test::Scaled(10s)));
    EXPECT_EQ(prompts_->questions.size(), 2);
    EXPECT_FALSE(dock->isDocking());
    EXPECT_FALSE(dock->isVisible()) << "the Dock window stays after the main window";
    const auto records = Records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].outcome, "cancelled");
    EXPECT_TRUE(records[0].partial);
    EXPECT_GT(records[0].blocks, 5);
    ASSERT_TRUE(records[0].hasLog());
    EXPECT_EQ(QFileInfo(QDir(progDir_.filePath("archive")).filePath(records[0].file)).size(), records[0].blocks * 64);
}

// A fleet load going on when the window closes is stopped and joined; the window shown
// again reads the archive anew.
TEST_F(DockFormTest, ClosingStopsAFleetLoadAndShowingAgainReadsTheFleet)
{
    // Enough logs not analysed yet that the load is still going on when the window closes.
    const QString archive = progDir_.filePath("archive");
    ASSERT_TRUE(QDir().mkpath(archive));
    {
        ArchiveIndex index;
        ASSERT_EQ(index.open(archive), QString());
        const QByteArray log = test::DownloadedBytes(sim::GenerateLog(200, 5));
        for (int d = 0; d < 400; ++d) {
            DownloadRecord r;
            r.serial = r.deviceKey = QString::number(96000000 + d);
            r.outcome = QStringLiteral("ok");
            r.file = r.serial + QStringLiteral("/Z5 ") + r.serial + QStringLiteral(".log");
            QDir(archive).mkpath(r.serial);
            test::WriteAll(QDir(archive).filePath(r.file), log);
            ASSERT_EQ(index.add(r), QString());
        }
    }
    DockForm* dock = Open();
    QSignalSpy shown(dock, &DockForm::fleetShown);
    dock->setArchiveFolder(archive);
    ASSERT_TRUE(dock->isLoadingFleet());
    dock->close();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(dock->isLoadingFleet());
    QCoreApplication::processEvents();
    EXPECT_EQ(shown.count(), 0) << "the load ended before the window closed";
    EXPECT_EQ(dock->fleetModel().rowCount(), 0);

    Open();
    ASSERT_TRUE(WaitUntil([&] { return shown.count() == 1; }, test::Scaled(20s)));
    EXPECT_EQ(dock->fleetModel().rowCount(), 400);
}

} // namespace
