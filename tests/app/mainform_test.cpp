// The main window end to end, offscreen, against the simulator on a virtual bus.
#include <QAccessible>
#include <QCheckBox>
#include <QTimer>
#include <QTimeEdit>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDateEdit>
#include <QComboBox>
#include <QCryptographicHash>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <deque>
#include <stdexcept>

#include "app/aboutform.h"
#include "app/mainform.h"
#include "config/configcommands.h"
#include "fleet/archiveindex.h"
#include "configui/setclockform.h"
#include "factoryui/initserialsform.h"
#include "factoryui/initwizardform.h"
#include "logui/chartsform.h"
#include "logui/chartview.h"
#include "log/loader.h"
#include "logui/loggridview.h"
#include "ui/progressform.h"
#include "protocol/packedtime.h"
#include "sim/sim_log.h"
#include "tests/common/fakeprompts.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"
#include "ui/indicator.h"
#include "ui/statuspanels.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

using test::FakePrompts;

// A control of a window, by object name; a missing one fails the test.
template <class T> T* C(const QObject* window, const char* name) { return test::Control<T>(window, name); }

// Indicator colours, compared for exact equality by CountersFollowTheCheckBox: red after a
// download with a counted fault, lime when the check box is ticked and the labels stand at 0,
// silver while the box is off.
QColor Red() { return {255, 0, 0}; }
QColor Lime() { return {0, 255, 0}; }
QColor Silver() { return {192, 192, 192}; }

class MainFormTest : public ::testing::Test {
protected:
    // withForms: the other windows are given, as the tests reach into them; without,
    // the window makes them when first needed, as the program does.
    void Make(const QString& factoryIni = {}, int startTimerMs = 10000, bool withForms = true)
    {
        // A null string means no Factory.ini is written, which leaves in place one that an earlier
        // Make() of the same test wrote. The file has to be there before the window is constructed
        // from programDir.
        if (!factoryIni.isNull())
            test::WriteAll(progDir_.filePath("Factory.ini"), factoryIni.toUtf8());
        MainFormOptions o;
        o.programDir = progDir_.path();
        o.programDataPath = dataDir_.path();
        o.prompts = prompts_;
        o.enumerator = bus_.enumerator();
        // How long StartTimer runs, and with it the time in which the factory key chord is
        // accepted. The default of 10 seconds leaves a test room to press it; a short value lets a
        // test see the chord refused.
        o.startTimerMs = startTimerMs;
        form_ = std::make_unique<TMainForm>(o);
        // With the timer running, a device could be attached whenever events are processed.
        // RemovalAndTheNextDeviceInTableOrder, for one, reads "Device Removed" after an unplug,
        // and a poll at that moment would replace it with the next device found.
        C<QTimer>("Z5WaitTimer")->stop(); // the tests poll by hand
        // The progress dialog is made in both cases; the other three are passed on as null when
        // withForms is false. All are children of the window and are deleted with it, so these
        // pointers are stale after form_.reset() until Make() sets them again.
        progress_ = new TformProgress(form_.get());
        if (withForms) {
            setClock_ = new TformSetClock(form_.get());
            serials_ = new TfrmInitSerials(form_.get());
            wizard_ = new TfrmInitWizard(form_.get());
        }
        form_->setForms(setClock_, progress_, serials_, wizard_);
        form_->show();
    }
    // A control of the main window.
    template <class T> T* C(const char* name) const { return ::C<T>(form_.get(), name); }
    // Text of one status bar panel, as the tests use them: 0 the device status, 1 the name of the
    // loaded file, 2 the version and serial of the device, 3 the mode.
    QString Panel(int i) const { return C<StatusPanels>("sbMain")->panelText(i); }
    // Runs a download through the window into the temp folder; returns the file.
    QString DownloadViaWindow()
    {
        // The fake save dialog answers with this name. An empty name stands for a dialog the user
        // cancelled, so it must be set before the click.
        prompts_->saveName = dataDir_.filePath("dl.log");
        // The spy is connected before the click, so an end that comes while the click is still
        // being handled is counted too. The helper returns a value, which rules out the ASSERT
        // macros: a failed wait is recorded and the caller goes on.
        QSignalSpy finished(&form_->download(), &LogDownload::finished);
        C<QPushButton>("btnDownloadLog")->click();
        EXPECT_TRUE(WaitUntil([&] { return finished.count() == 1; }, 60s));
        // Done as the user sees it: the window unlocked (the download recorded) and the log read.
        EXPECT_TRUE(WaitUntil([&] { return C<QPushButton>("btnClose")->isEnabled() && !form_->isLoading(); }));
        return prompts_->saveName;
    }
    void Shot(const char* name)
    {
        // MYRK5_SHOTS=folder saves what the window looks like, for a person to check.
        const QByteArray dir = qgetenv("MYRK5_SHOTS");
        // An unset variable reads as an empty array, so a normal run saves no pictures.
        if (!dir.isEmpty())
            form_->grab().save(QString::fromLocal8Bit(dir) + "/" + name + ".png");
    }

    // Members are destroyed in reverse order, so form_ goes before prompts_, the folders and the
    // bus it was built on. Keep form_ declared after them.
    SimBus bus_;
    QTemporaryDir progDir_, dataDir_;
    // Shared with the window through its options, and it outlives form_.reset(). Messages and
    // answers therefore carry over to the next window of the same test unless the test clears
    // them.
    std::shared_ptr<FakePrompts> prompts_ = std::make_shared<FakePrompts>();
    std::unique_ptr<TMainForm> form_;
    // Not owned here: the window is the parent of these dialogs. They stay null when Make() is
    // called with withForms false.
    TformSetClock* setClock_ = nullptr;
    TformProgress* progress_ = nullptr;
    TfrmInitSerials* serials_ = nullptr;
    TfrmInitWizard* wizard_ = nullptr;
};

} // namespace

// With no device on the bus and no Factory.ini, the window starts in user mode with the device
// buttons disabled and the factory panels hidden. One poll that finds nothing then puts the
// waiting text in both the main window and the serials window.
TEST_F(MainFormTest, StartsWaitingWithModesOff)
{
    Make();
    EXPECT_EQ(form_->windowTitle(), "HID ORVEX 5(X) / ZELTA 5  Config (v2.29)");
    EXPECT_FALSE(C<QPushButton>("btnDownloadLog")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("btnConfigure")->isEnabled());
    EXPECT_EQ(C<QPushButton>("btnConfigure")->text(), "Configure MYRK");
    EXPECT_FALSE(C<QPushButton>("btnInitSerials")->isVisible());
    EXPECT_FALSE(C<QWidget>("Panel1")->isVisible());
    EXPECT_FALSE(C<QWidget>("pnlCounts")->isVisible());
    EXPECT_FALSE(C<QPushButton>("btnNext")->isEnabled());
    EXPECT_EQ(Panel(3), "User Mode");
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(Panel(0), "Waiting For MYRK to connect");
    EXPECT_EQ(::C<StatusPanels>(serials_, "sbInitSerials")->panelText(0), "Waiting For MYRK to connect");
}

TEST_F(MainFormTest, ZeltaAttachesAndShowsItsVersion)
{
    sim::SimDevice dev;
    dev.setSerial("12345678");
    bus_.add(PID_ZL5, "z", {}, dev);
    // Connection settings without ExtendedConfig give Database Mode. The serials button then
    // becomes visible, but it stays disabled until a device is attached, which the checks on
    // either side of the poll show.
    Make("UserName=u\nPassword=p\nServer=s\nPort=3306\nDatabase=d\n");
    EXPECT_EQ(Panel(3), "Database Mode");
    EXPECT_TRUE(C<QPushButton>("btnInitSerials")->isVisible());
    EXPECT_FALSE(C<QPushButton>("btnInitSerials")->isEnabled());
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(Panel(0), "ZELTA 5 - Status: Device Found");
    EXPECT_EQ(::C<StatusPanels>(serials_, "sbInitSerials")->panelText(0), "ZELTA 5 - Status: Device Found");
    EXPECT_EQ(C<QPushButton>("btnConfigure")->text(), "Configure ZELTA 5");
    EXPECT_EQ(C<QPushButton>("btnDownloadLog")->text(), "Download Log");
    EXPECT_TRUE(C<QPushButton>("btnDownloadLog")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnConfigure")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnInitSerials")->isEnabled());
    EXPECT_TRUE(::C<QPushButton>(serials_, "btnWizard")->isEnabled());
    EXPECT_EQ(setClock_->device(), form_->Z5Device());
    // The attach itself is complete when the poll returns, but the version and serial are read
    // from the device afterwards, so they have to be waited for.
    ASSERT_TRUE(WaitUntil([&] { return form_->session().LastSerialRead() == "12345678"; }));
    EXPECT_EQ(Panel(2), "v1.23 R1-10-31 7-45  Serial 12345678") << "the serial read at attach stands beside them";
    // The wizard gets the same version reply split in two: "v1.23" as the build number and the
    // rest, "R1-10-31 7-45", as the radio version.
    EXPECT_EQ(::C<QLineEdit>(wizard_, "edtBuildNumber")->text(), "v1.23");
    EXPECT_EQ(::C<QLineEdit>(wizard_, "edtRadioVersion")->text(), "R1-10-31 7-45");
    Shot("attached");
}

TEST_F(MainFormTest, RemovalAndTheNextDeviceInTableOrder)
{
    // The ORVEX is plugged in first and yet the ZELTA is taken, so the order on the bus does not
    // decide. Both stay plugged in, which leaves the ORVEX to be found once the ZELTA has gone.
    bus_.add(PID_OV5, "a");
    auto& zl5 = bus_.add(PID_ZL5, "b");
    Make();
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(Panel(0), "ZELTA 5 - Status: Device Found");
    // The version text shows that the first exchange with the device has been answered, so the
    // unplug does not cut it off.
    ASSERT_TRUE(WaitUntil([&] { return !Panel(2).isEmpty(); }));
    zl5.unplug();
    ASSERT_TRUE(WaitUntil([&] { return Panel(0) == "ZELTA 5 - Status: Device Removed"; }));
    EXPECT_FALSE(C<QPushButton>("btnDownloadLog")->isEnabled());
    EXPECT_FALSE(C<QPushButton>("btnConfigure")->isEnabled());
    EXPECT_EQ(setClock_->device(), nullptr);
    // The removal text stays until the next poll. That poll no longer finds the ZELTA and attaches
    // the ORVEX, with the button caption changed to match.
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(Panel(0), "ORVEX 5 - Status: Device Found");
    EXPECT_EQ(C<QPushButton>("btnConfigure")->text(), "Configure ORVEX 5");
}

// A device that cannot be opened is told (which, why, what to do), polled on quietly, and
// taken as soon as it opens.
TEST_F(MainFormTest, ADeviceThatCannotBeOpenedIsToldAndTakenOnceItOpens)
{
    auto& zelta = bus_.add(PID_ZL5, "z");
    // While a file exists at this path the simulated device refuses to be opened, and the file's
    // text is the reason given. The expected message has "Permission denied." with no line break,
    // so the newline written here is not shown.
    const QString refusal = QString::fromStdString(zelta.refusalPath());
    test::WriteAll(refusal, "Permission denied\n");
    Make();
    form_->Z5WaitTimerTimer();
    EXPECT_FALSE(form_->Z5Device());
    EXPECT_EQ(Panel(0), "Waiting For MYRK to connect");
    auto* problem = C<QLabel>("lblDeviceProblem");
    EXPECT_TRUE(problem->isVisible());
    // Only the start of the text is compared: which device, its path and the reason. What follows
    // it, the advice to the user, can be reworded without touching this test.
    EXPECT_TRUE(problem->text().startsWith("A ZELTA 5 is attached (" + QString::fromStdString(zelta.socketPath()) +
                                           "), but it could not be opened: Permission denied."))
        << problem->text().toStdString();
    // Created after the first poll, so the first report of the device is not counted and a count
    // of 0 means the second poll repeated nothing.
    QSignalSpy changes(&form_->session(), &DeviceSession::unopenedChanged);
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(changes.count(), 0) << "the next polls say nothing new";
    EXPECT_TRUE(prompts_->messages.isEmpty()) << "no box: the window goes on polling";
    // Removing the file lets the next open succeed. The same poll must attach the device and hide
    // the notice.
    QFile::remove(refusal);
    form_->Z5WaitTimerTimer();
    EXPECT_TRUE(form_->Z5Device());
    EXPECT_EQ(Panel(0), "ZELTA 5 - Status: Device Found");
    EXPECT_FALSE(problem->isVisible());
}

TEST_F(MainFormTest, LumedaKeepsTheDriveModelsDownloadCaption)
{
    // The download caption and the way the log is read are state that one attach leaves for the
    // next. A drive model sets "Read USB Log"; the LUMEDA attached after it changes the configure
    // caption but leaves that state alone, while a ZELTA 5 attached to a fresh window shows
    // "Download Log".
    auto& drive = bus_.add(PID_OV5X_DRIVE, "d");
    Make();
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(Panel(0), "ORVEX 5x - Status: Device Found");
    EXPECT_EQ(C<QPushButton>("btnDownloadLog")->text(), "Read USB Log");
    EXPECT_TRUE(form_->usesDriveLog());
    // Besides letting the read finish, this makes sure the version panel holds text, so finding it
    // empty under the LUMEDA later proves that it was cleared.
    ASSERT_TRUE(WaitUntil([&] { return !Panel(2).isEmpty(); }));
    drive.unplug();
    ASSERT_TRUE(WaitUntil([&] { return Panel(0) == "ORVEX 5x - Status: Device Removed"; }));
    EXPECT_EQ(C<QPushButton>("btnDownloadLog")->text(), "Read USB Log");
    EXPECT_FALSE(C<QPushButton>("btnDownloadLog")->isEnabled());

    auto& lm = bus_.add(PIDLM, "l");
    form_->Z5WaitTimerTimer();
    EXPECT_EQ(Panel(0), "LUMEDA X - Status: Device Found");
    EXPECT_EQ(C<QPushButton>("btnConfigure")->text(), "Configure LUMEDA X");
    EXPECT_EQ(C<QPushButton>("btnDownloadLog")->text(), "Read USB Log");
    EXPECT_TRUE(form_->usesDriveLog());
    EXPECT_TRUE(C<QPushButton>("btnDownloadLog")->isEnabled());
    EXPECT_EQ(Panel(2), "") << "no version request for the other family";
    lm.unplug();
    // The version panel stays empty for this device, so the test waits for the session to let go
    // of it instead.
    ASSERT_TRUE(WaitUntil([&] { return form_->Z5Device() == nullptr; }));
    EXPECT_EQ(Panel(0), "LUMEDA X - Status: Device Removed");
    EXPECT_FALSE(C<QPushButton>("btnConfigure")->isEnabled());
}

TEST_F(MainFormTest, FactoryKeyChordOnlyInTheFirstSeconds)
{
    Make({}, 10000);
    // Control and Shift with F1 is not the chord: the modifiers must match exactly. It is tried
    // first, while the timer still runs, so the refusal cannot be put down to the time.
    QTest::keyClick(C<QLineEdit>("Edit1"), Qt::Key_F1, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(form_->factoryMode());
    QTest::keyClick(C<QLineEdit>("Edit1"), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_TRUE(form_->factoryMode());
    EXPECT_EQ(Panel(3), "Factory Mode");
    EXPECT_TRUE(C<QWidget>("Panel1")->isVisible());
    EXPECT_TRUE(C<QWidget>("pnlCounts")->isVisible());
    // The chord changes the mode of the running window only; the setting read from Factory.ini
    // keeps its value. Code that asks about factory mode has to use factoryMode() and not this
    // field.
    EXPECT_FALSE(form_->settings().ExtendedConfig);

    // Assigning a new window to form_ would build it before the old one is deleted. Resetting
    // first keeps two windows from sharing the bus and the folders.
    form_.reset();
    Make({}, 50);
    // The result is not checked here. Were the timer still running after the wait, the chord would
    // be accepted and the checks below would fail.
    WaitUntil([&] { return !C<QTimer>("StartTimer")->isActive(); });
    QTest::keyClick(C<QLineEdit>("Edit1"), Qt::Key_F1, Qt::ControlModifier);
    EXPECT_FALSE(form_->factoryMode());
    EXPECT_EQ(Panel(3), "User Mode");
}

// On a device that answers only the reads and on one that answers every report.
TEST_F(MainFormTest, DownloadFillsTheGridAndUnlocksTheWindow)
{
    for (const auto answer : {sim::WriteAnswer::None, sim::WriteAnswer::Echo}) {
        SCOPED_TRACE(int(answer));
        // Replacing the bus unplugs the devices of the round before. No window may be using it at
        // that moment, which is why each round ends with form_.reset().
        bus_ = {};
        prompts_->messages.clear();
        auto log = sim::GenerateLog(200, 21);
        sim::SimDevice dev;
        dev.setLog(log);
        dev.setSerial("12345678");
        dev.state().writeAnswer = answer;
        bus_.add(PID_ZL5, "z", {}, dev);
        Make("ExtendedConfig=True\n");
        EXPECT_EQ(Panel(3), "Factory Mode");
        form_->Z5WaitTimerTimer();
        // Both conditions matter: the version has arrived and no request is running any more. A
        // download clicked earlier would meet the reads started by the attach.
        ASSERT_TRUE(WaitUntil([&] { return form_->session().kind() == rtNone && !Panel(2).isEmpty(); }));
        const QString file = DownloadViaWindow();
        // The save dialog starts in the data folder, as no folder has been chosen yet. The
        // proposed name begins with the model and the serial, so the serial must have been read
        // before the click.
        EXPECT_EQ(prompts_->lastDir, dataDir_.path());
        EXPECT_TRUE(prompts_->lastProposed.startsWith("Z5 12345678 ")) << "the device's serial names the log";
        EXPECT_TRUE(prompts_->messages.isEmpty()) << prompts_->messages.join("|").toStdString();
        ASSERT_TRUE(WaitUntil([&] { return C<QPushButton>("btnClose")->isEnabled(); }));
        for (auto* b : {C<QPushButton>("btnDownloadLog"), C<QPushButton>("btnOpenLogFile"),
                        C<QPushButton>("btnConfigure"), C<QPushButton>("btnPrintLog")})
            EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
        EXPECT_FALSE(progress_->isVisible());
        EXPECT_TRUE(C<QListWidget>("ListBox1")->isEnabled());
        EXPECT_EQ(form_->loadedFileName(), file);
        EXPECT_EQ(Panel(1), "dl.log");
        // The ini file switched on factory mode, which shows every entry, so the grid has exactly
        // as many rows as the generated log has entries.
        EXPECT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), 200);
        const QStringList traffic = form_->trafficLines();
        EXPECT_TRUE(traffic.contains("SentInit\r"));
        // A block carries 8 entries, so 200 entries make 25 full blocks, and one more reply brings
        // the end marker: 26 "Received" lines.
        EXPECT_EQ(traffic.count("Received\r"), 200 / 8 + 1); // the reply with the end marker too
        Shot("downloaded");

        // Its printout's PDF says which device the log came from.
        prompts_->pdf = dataDir_.filePath("printed.pdf");
        C<QPushButton>("btnPrintLog")->click();
        // The file can exist before the printing is over, so the test also waits for the window to
        // be unlocked before it reads the PDF.
        ASSERT_TRUE(
            WaitUntil([&] { return QFileInfo::exists(prompts_->pdf) && C<QPushButton>("btnClose")->isEnabled(); }));
        EXPECT_TRUE(test::ReadAll(prompts_->pdf).contains("Device serial 12345678"));
        // Without this the next round would find the old PDF and stop waiting before its own was
        // written.
        QFile::remove(prompts_->pdf);
        prompts_->pdf.clear();
        form_.reset();
    }
}

// The grid keeps a downloaded log: the end of its load reaches the window once, however
// the pool thread that read it and the UI thread are timed, and nothing later empties it.
TEST_F(MainFormTest, EveryDownloadStaysInTheGrid)
{
    sim::SimDevice dev;
    // A log this long keeps the pool thread busy for a while in each run, and twenty runs vary the
    // timing between it and the UI thread.
    dev.setLog(sim::GenerateLog(5000, 1));
    dev.setSerial("12345678");
    bus_.add(PID_ZL5, "z", {}, dev);
    Make();
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return form_->session().kind() == rtNone && !Panel(2).isEmpty(); }));
    QSignalSpy loaded(form_.get(), &TMainForm::logLoaded);
    prompts_->saveName = dataDir_.filePath("dl.log");
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        loaded.clear();
        // In an event loop, as the program runs: the end of the load is taken as soon as
        // it is posted, while the pool thread may still be finishing its task.
        QEventLoop wait;
        // The loop object is the receiver, so this connection and the timer below end with it at
        // the close of each run and cannot reach into the next.
        QObject::connect(form_.get(), &TMainForm::logLoaded, &wait, &QEventLoop::quit);
        // A way out if the signal does not come: the loop ends after 60 seconds and the count
        // below fails, where the test would otherwise hang.
        QTimer::singleShot(60s, &wait, &QEventLoop::quit);
        C<QPushButton>("btnDownloadLog")->click();
        wait.exec();
        ASSERT_EQ(loaded.count(), 1);
        // User mode leaves some entries out, so the expected number is not 5000. The file is
        // loaded again with default options to get it, and the lower bound guards against
        // comparing two nearly empty results.
        const auto shown = LoadLogFile(prompts_->saveName, {}).Rows.size(); // what the grid must show of it
        ASSERT_GT(shown, 4000u);
        // Whatever the pool thread posted while it finished comes before the marker.
        QThreadPool::globalInstance()->waitForDone();
        // Queued calls to the window are delivered in the order they were posted. Once the marker
        // has run, everything the finished pool thread sent before it has been handled, so a
        // second end of load would already show in the count.
        bool marker = false;
        QMetaObject::invokeMethod(
            form_.get(), [&] { marker = true; }, Qt::QueuedConnection);
        ASSERT_TRUE(WaitUntil([&] { return marker; }));
        EXPECT_EQ(loaded.count(), 1);
        ASSERT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), int(shown));
        ASSERT_TRUE(prompts_->messages.isEmpty()) << prompts_->messages.join("|").toStdString();
    }
}

TEST_F(MainFormTest, CountersFollowTheCheckBox)
{
    auto log = sim::GenerateLog(40, 5);
    sim::SimDevice dev;
    dev.setLog(log);
    sim::FaultPlan faults;
    // Three separate faults: an entry with a bad event, an entry with a bad date and a dropped
    // block request. Each should move its own counter and turn its own indicator red.
    faults.damages = {{sim::DamageRule::BadEvent, 1, 2, 1}, {sim::DamageRule::BadDate, 2, 3, 1}};
    faults.drops = {{sim::DropRule::Block, 3, 1}};
    auto& server = bus_.add(PID_ZL5, "z", faults, dev);
    Make("ExtendedConfig=True\n");
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return form_->session().kind() == rtNone && !Panel(2).isEmpty(); }));

    DownloadViaWindow();
    EXPECT_EQ(C<QLabel>("Label4")->text(), "1");
    EXPECT_EQ(C<QLabel>("Label5")->text(), "1");
    // The lost request costs two: a clock read that lets anything late come first, and a REPEAT,
    // whose answer shows the NEXT was lost.
    EXPECT_EQ(C<QLabel>("Label6")->text(), "2");
    for (auto* s : {C<Indicator>("Shape1"), C<Indicator>("Shape2"), C<Indicator>("Shape3")})
        EXPECT_EQ(s->color(), Red());

    C<QCheckBox>("cbUseFiltering")->click(); // off: indicators silver, counts kept
    for (auto* s : {C<Indicator>("Shape1"), C<Indicator>("Shape2"), C<Indicator>("Shape3")})
        EXPECT_EQ(s->color(), Silver());
    EXPECT_EQ(C<QLabel>("Label4")->text(), "1");

    // The plan is set again and the device's last block cleared, so the second download starts
    // from the same conditions as the first. A count of 0 in the labels then cannot come from a
    // clean transfer.
    server.setFaults(faults); // the same faults again
    server.withDevice([](sim::SimDevice& d) {
        d.state().lastBlock.reset();
        return 0;
    });
    DownloadViaWindow();
    // The download object counts whether or not the box is ticked; only the display follows the
    // box. That is why its counter says 1 while the labels say 0.
    EXPECT_EQ(form_->download().badEventCount(), 1) << "still counted";
    for (auto* l : {C<QLabel>("Label4"), C<QLabel>("Label5"), C<QLabel>("Label6")})
        EXPECT_EQ(l->text(), "0") << "reset at the start, not updated while unchecked";
    for (auto* s : {C<Indicator>("Shape1"), C<Indicator>("Shape2"), C<Indicator>("Shape3")})
        EXPECT_EQ(s->color(), Silver());

    // Ticking the box again colours the indicators by the counts on display, which are 0, and not
    // by what the last download counted. They turn lime although badEventCount() is 1.
    C<QCheckBox>("cbUseFiltering")->click();
    for (auto* s : {C<Indicator>("Shape1"), C<Indicator>("Shape2"), C<Indicator>("Shape3")})
        EXPECT_EQ(s->color(), Lime());
}

TEST_F(MainFormTest, RemovalDuringDownloadUnlocksAndTells)
{
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(sim::kLogCapacity, 3));
    // The device disappears after its 50th request. Two go to the version and the serial, which
    // leaves 48 blocks for the download: 48 * 64 = 3072 bytes in the file and 48 * 8 = 384 entries
    // in the grid.
    bus_.add(PID_ZL5, "z", {.unplugAfter = 50}, dev);
    Make("ExtendedConfig=True\n"); // factory mode shows every entry
    form_->Z5WaitTimerTimer();
    // Version and serial read use two requests; the download gets the rest.
    ASSERT_TRUE(
        WaitUntil([&] { return form_->session().kind() == rtNone && !form_->session().LastSerialRead().isEmpty(); }));
    // The helper works here too, because a download that breaks off still emits finished and still
    // loads what was received.
    const QString file = DownloadViaWindow();
    ASSERT_TRUE(WaitUntil([&] { return C<QPushButton>("btnClose")->isEnabled(); }));
    ASSERT_FALSE(prompts_->messages.isEmpty());
    EXPECT_TRUE(prompts_->messages.first().contains("removed"));
    // value(0) gives an empty string when there is no warning, so a missing one fails this check
    // where indexing an empty list would stop the program.
    EXPECT_EQ(prompts_->warnings.value(0), prompts_->messages.first()) << "a fault has the warning icon";
    EXPECT_FALSE(C<QPushButton>("btnDownloadLog")->isEnabled()) << "no device: download stays off";
    EXPECT_FALSE(C<QPushButton>("btnConfigure")->isEnabled());
    EXPECT_TRUE(C<QPushButton>("btnOpenLogFile")->isEnabled());
    EXPECT_EQ(QFileInfo(file).size(), 48 * 64);
    EXPECT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), 48 * 8);
}

// The window's download records the hash of the file it wrote, with the device's serial, in an
// index beside the file (no archive holds the folder).
TEST_F(MainFormTest, DownloadRecordsTheHashOfTheFileOnDisk)
{
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(200, 9));
    dev.setSerial("86000001");
    bus_.add(PID_ZL5, "z", {}, dev);
    Make();
    form_->Z5WaitTimerTimer();
    // The record takes its serial from the session, so the download may start only after the
    // serial has been read.
    ASSERT_TRUE(WaitUntil([&] { return form_->session().deviceSerial() == "86000001"; }));
    const QString file = DownloadViaWindow();
    EXPECT_TRUE(prompts_->warnings.isEmpty()) << prompts_->warnings.join(u'\n').toStdString();
    ArchiveIndex index;
    // open() returns an error text; an empty one means success. The index is looked for in the
    // folder of the log itself, which is where a download outside an archive is recorded.
    ASSERT_EQ(index.open(QFileInfo(file).absolutePath()), QString());
    const std::vector<DownloadRecord> records = index.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].file, QFileInfo(file).fileName());
    EXPECT_EQ(records[0].serial, "86000001");
    EXPECT_EQ(records[0].outcome, "ok");
    // The hash is computed again from the bytes on disk, so the record must describe the finished
    // file. It is stored as lower-case hexadecimal, which is what toHex() gives.
    EXPECT_EQ(records[0].sha256,
              QString::fromLatin1(QCryptographicHash::hash(test::ReadAll(file), QCryptographicHash::Sha256).toHex()));
    // The device clock read after the download, and how far it was off, for the review.
    const sim::DeviceState state;
    // The test did not set the clock of its device, so a default state holds the same four bytes.
    // The simulated clock stands still, which lets the recorded time be compared to the second.
    const auto clock = DeviceClockTime(state.clock[0], state.clock[1], state.clock[2], state.clock[3]);
    ASSERT_TRUE(clock.has_value());
    EXPECT_EQ(records[0].deviceClock, clock->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    ASSERT_TRUE(records[0].clockDrift.has_value());
    // The drift is the device's time minus the computer's, in seconds: a device one hour behind
    // gives about -3600. The computer's clock has moved on since the download, hence the tolerance
    // of a minute.
    EXPECT_NEAR(double(*records[0].clockDrift), double(QDateTime::currentDateTime().secsTo(*clock)), 60.0);
}

// After a download the window says one thing, once the log is shown: the fault and why,
// with the entries kept; an empty log that it is empty; a whole log nothing.
struct DownloadMessageCase {
    // Names the case in the trace of a failing check.
    const char* what;
    std::size_t entries;
    sim::FaultPlan faults;
    // An empty text means that no message at all is expected.
    const char* told; // %1 the entries in the file, %2 the file
    // True if the message must also be shown with the warning icon.
    bool warning;
};
// The test parameter is an index into this table, and the suite takes its range from the table's
// size, so a new row is run without any other change.
const DownloadMessageCase kDownloadMessages[] = {
    {"a whole log", 30, {}, "", false},
    {"only the end marker", 0, {}, "The device's log is empty: it holds no entries.", false},
    // The identity read before takes some of the device's first requests.
    {"silent after some blocks",
     100,
     {.drops = {{sim::DropRule::From, 10, sim::kForever}}},
     "Data Transfer FAULT, Please Try Downloading Again\n\nThe device stopped answering. The %1 entries "
     "received before are kept in %2.",
     true},
};

// Adds a parameter to the window fixture, so these tests use Make(), Panel() and
// DownloadViaWindow() like the others.
class MainFormDownloadMessage : public MainFormTest, public ::testing::WithParamInterface<std::size_t> { };

TEST_P(MainFormDownloadMessage, OneMessageSaysWhatWasKept)
{
    const DownloadMessageCase& c = kDownloadMessages[GetParam()];
    SCOPED_TRACE(c.what);
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(c.entries, 4));
    bus_.add(PID_ZL5, "z", c.faults, dev);
    Make();
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return form_->session().kind() == rtNone && !Panel(2).isEmpty(); }));
    QSignalSpy loaded(form_.get(), &TMainForm::logLoaded);
    const QString file = DownloadViaWindow();
    // The message comes once the log is shown, so the lists of messages are compared only after
    // the load has been reported.
    ASSERT_TRUE(WaitUntil([&] { return loaded.count() == 1; }));
    const QString told = QString::fromUtf8(c.told);
    // An entry takes 8 bytes in the file. The expected count is read from what was written,
    // because how many blocks arrive before the silence depends on the requests spent on the
    // identity read.
    const qint64 entries = QFileInfo(file).size() / 8;
    // Only a text with placeholders is filled in. The first arg() replaces %1, the lowest marker,
    // with the number and the second replaces %2 with the file name, so their order matters.
    const QStringList want =
        told.isEmpty() ? QStringList() : QStringList {told.contains("%1") ? told.arg(entries).arg(file) : told};
    // The whole lists are compared, so a second message fails the test as much as a missing one. A
    // warning appears in both lists, a plain message in the first only.
    EXPECT_EQ(prompts_->messages, want) << prompts_->messages.join('|').toStdString();
    EXPECT_EQ(prompts_->warnings, c.warning ? want : QStringList()) << prompts_->warnings.join('|').toStdString();
}
INSTANTIATE_TEST_SUITE_P(Download, MainFormDownloadMessage,
                         ::testing::Range<std::size_t>(0, std::size(kDownloadMessages)));

// The damaged entry gets a code that only factory mode shows; the fault message must
// still point at a row the user can find.
TEST_F(MainFormTest, DamagedEntryIsShownMarkedBadInUserMode)
{
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(40, 5));
    bus_.add(PID_ZL5, "z", {.damages = {{sim::DamageRule::BadEvent, 2, 3, 1000}}}, dev);
    Make();
    // The case depends on user mode, which hides the code this damaged entry gets; in factory mode
    // the row would be shown in any case.
    ASSERT_FALSE(form_->factoryMode());
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(
        WaitUntil([&] { return form_->session().kind() == rtNone && !form_->session().LastSerialRead().isEmpty(); }));
    DownloadViaWindow();
    ASSERT_TRUE(WaitUntil([&] { return C<QPushButton>("btnClose")->isEnabled(); }));
    EXPECT_EQ(prompts_->warnings.value(0), "Data Transfer FAULT, Please Try Downloading Again");
    const LogModel* model = C<LogGridView>("sgLog")->logModel();
    QStringList bad;
    // Collects the event text of the rows marked bad. Comparing the full list proves that the
    // damaged entry is there and that no sound row is marked with it.
    for (int r = 0; r < model->rowCount(); ++r)
        if (model->index(r, 0).data(LogModel::BadRole).toBool())
            bad << model->CellText(r, colEvent);
    EXPECT_EQ(bad, QStringList {"11"}) << "code 0x0B, marked";
}

TEST_F(MainFormTest, ReadUsbLogFromTheDeviceDrive)
{
    bus_.add(PID_ZL5_DRIVE, "d");
    // The first folder stays empty and the second holds the files of a device drive, so the search
    // has to pass over a drive that does not fit and go on to the next.
    QTemporaryDir drive1, drive2;
    test::WriteAll(drive2.filePath("!README.TXT"), "x");
    test::WriteAll(drive2.filePath("MYRK.LOG"), test::LogBytes(sim::GenerateLog(10, 4)));
    Make();
    form_->Z5WaitTimerTimer();
    // The list function replaces the system's drives with the two folders. It refers to local
    // objects, so it can be used only until this test returns.
    form_->setDriveList([&] { return QStringList {drive1.path() + "/", drive2.path() + "/"}; });
    C<QPushButton>("btnDownloadLog")->click();
    // The wait relies on the click having started the load before it returns. If the load were put
    // off until later, "not loading" would be true at once and the grid would be checked too
    // early.
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    EXPECT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), 10);
    EXPECT_EQ(Panel(1), "MYRK.LOG");
    EXPECT_TRUE(prompts_->questions.isEmpty());

    // With only the empty drive left, the window offers a download over HID instead. The answer is
    // No, so the test can show that nothing more happens.
    form_->setDriveList([&] { return QStringList {drive1.path() + "/"}; });
    prompts_->answer = false;
    C<QPushButton>("btnDownloadLog")->click();
    ASSERT_EQ(prompts_->questions.size(), 1);
    EXPECT_EQ(prompts_->questions[0],
              "Device USB Drive could not be located.  Would you like to download the log usin HID?");
    EXPECT_EQ(prompts_->lastProposed, "") << "No: no save dialog";

    // The system could not list its drives: said with a warning, nothing downloaded.
    form_->setDriveList([]() -> QStringList { throw std::runtime_error("The drives could not be listed."); });
    C<QPushButton>("btnDownloadLog")->click();
    EXPECT_EQ(prompts_->warnings.value(0), "The drives could not be listed.");
    // A failure to list the drives is not treated as a drive that was not found: the offer to use
    // HID is not made a second time.
    EXPECT_EQ(prompts_->questions.size(), 1);
}

TEST_F(MainFormTest, AFileThatIsNotALogIsOpenedOnlyWhenTheUserSaysSo)
{
    Make();
    const QString text = dataDir_.filePath("notes.txt");
    test::WriteAll(text, "A text file, opened by mistake. It has some lines.\nAnd more.\n");
    prompts_->openName = text;
    prompts_->answer = false;
    C<QPushButton>("btnOpenLogFile")->click();
    ASSERT_EQ(prompts_->questions.size(), 1);
    EXPECT_TRUE(
        prompts_->questions[0].startsWith(QDir::toNativeSeparators(text) + " does not look like a device log: "))
        << prompts_->questions[0].toStdString();
    // The question defaults to No, so pressing Enter without reading it does not load a file that
    // is not a log.
    EXPECT_EQ(prompts_->questionDefaults[0], Prompts::Default::No);
    EXPECT_FALSE(form_->isLoading());
    EXPECT_TRUE(form_->loadedFileName().isEmpty()) << "No leaves the grid as it was";
    prompts_->answer = true;
    C<QPushButton>("btnOpenLogFile")->click();
    // Waiting for the name as well as the end of loading tells this load from the refused one,
    // after which the window was not loading either.
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading() && form_->loadedFileName() == text; }));
    // A device log is opened without a question.
    test::WriteAll(dataDir_.filePath("a.log"), test::LogBytes(sim::GenerateLog(40, 2)));
    prompts_->openName = dataDir_.filePath("a.log");
    C<QPushButton>("btnOpenLogFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading() && form_->loadedFileName() == prompts_->openName; }));
    // Still the two questions about the text file: the device log added none.
    EXPECT_EQ(prompts_->questions.size(), 2);
}

TEST_F(MainFormTest, OpenLogFileAndLeftOutEntries)
{
    Make("ExtendedConfig=True\n"); // factory mode shows every entry
    const QByteArray once = test::LogBytes(sim::GenerateLog(6144, 9));
    const QString name = dataDir_.filePath("big.log");
    // Two copies of the same 6144 entries make 12288, more than the grid takes. It stops at 9999,
    // and the remaining 2289 are reported in the message, written with the separators of the
    // user's locale.
    test::WriteAll(name, once + once);
    prompts_->openName = name;
    C<QPushButton>("btnOpenLogFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    EXPECT_EQ(prompts_->lastDir, dataDir_.path());
    EXPECT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), 9999);
    // The loader's progress reaches the dialog (every thousand rows, at most the bar's end).
    const auto* bar = progress_->findChild<QProgressBar*>("ProgressBar1");
    ASSERT_TRUE(bar);
    EXPECT_GE(bar->value(), 1000);
    EXPECT_LE(bar->value(), 6500);
    ASSERT_EQ(prompts_->messages.size(), 1);
    // Reading stops at the cap: the rest of the file is counted, not decoded.
    EXPECT_TRUE(prompts_->messages[0].contains(QLocale().toString(2 * 6144 - 9999)))
        << prompts_->messages[0].toStdString();
    Shot("opened");

    // A file that is not there still replaces what was loaded: the grid is emptied, and one
    // message tells the user.
    prompts_->messages.clear();
    prompts_->openName = dataDir_.filePath("missing.log");
    C<QPushButton>("btnOpenLogFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    EXPECT_EQ(C<LogGridView>("sgLog")->logModel()->EntryCount(), 0);
    EXPECT_EQ(prompts_->messages.size(), 1);
}

// Screen readers reach the grid by its name, read its cells, and sort by pressing a title.
TEST_F(MainFormTest, GridTitlesSortThroughTheirAccessibleAction)
{
    Make();
    test::WriteAll(dataDir_.filePath("a.log"), test::LogBytes(sim::GenerateLog(40, 2)));
    prompts_->openName = dataDir_.filePath("a.log");
    C<QPushButton>("btnOpenLogFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    auto* grid = C<LogGridView>("sgLog");
    // The checks go through Qt's accessibility interfaces, the same ones a screen reader uses, and
    // are compared with the model behind the grid.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(grid);
    ASSERT_TRUE(a && a->tableInterface());
    EXPECT_EQ(a->text(QAccessible::Name), "Log");
    QAccessibleTableInterface* table = a->tableInterface();
    ASSERT_EQ(table->rowCount(), grid->logModel()->rowCount());
    EXPECT_EQ(table->cellAt(0, 2)->text(QAccessible::Name), grid->logModel()->index(0, 2).data().toString());
    // A reader finds the title by asking a cell for its column header. Column 1 is the time stamp,
    // and there must be exactly one title for it.
    const QList<QAccessibleInterface*> titles = table->cellAt(0, 1)->tableCellInterface()->columnHeaderCells();
    ASSERT_EQ(titles.size(), 1);
    EXPECT_EQ(titles[0]->text(QAccessible::Name), "Time Stamp");
    ASSERT_TRUE(titles[0]->actionInterface());
    // Pressing the title through its action sorts by that column, as a click on it would. The
    // sorted column is marked with "> " in front of its title, which the reader then hears as the
    // new name.
    titles[0]->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(WaitUntil([&] { return titles[0]->text(QAccessible::Name) == "> Time Stamp"; }))
        << "the title stays the same object across the sort it caused";
    // Choosing a cell makes its row the current one, as a click does.
    table->cellAt(5, 2)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    // The current row follows the choice, and the selection holds that row alone.
    ASSERT_TRUE(WaitUntil([&] { return grid->currentIndex().row() == 5; }));
    EXPECT_EQ(table->selectedRows(), QList<int> {5});
}

// Maximised, the grid's columns fill its width and the search row stays together.
TEST_F(MainFormTest, ALargeWindowWidensTheGridAndKeepsTheSearchRowTogether)
{
    Make("ExtendedConfig=True\n");
    test::WriteAll(dataDir_.filePath("a.log"), test::LogBytes(sim::GenerateLog(40, 2)));
    prompts_->openName = dataDir_.filePath("a.log");
    C<QPushButton>("btnOpenLogFile")->click();
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    form_->resize(1900, 1000);
    // A resize only posts its layout work. Delivering the posted events and activating the layout
    // puts every widget in its final place before the measurements below.
    QApplication::sendPostedEvents();
    form_->layout()->activate();
    Shot("large");
    auto* grid = C<LogGridView>("sgLog");
    int columns = 0;
    for (int c = 0; c < 3; ++c)
        columns += grid->columnWidth(c);
    // The first two columns keep fixed widths of 64 and 220 pixels, so the last one takes the
    // rest: in a grid 1500 pixels wide it would get 1216. Two pixels are allowed for rounding.
    EXPECT_GE(columns, grid->viewport()->width() - 2) << "the columns fill the grid";
    EXPECT_EQ(grid->columnWidth(0), 64);
    EXPECT_EQ(grid->columnWidth(1), 220);
    // Find, the search text, Previous and Next sit side by side as at the window's own size.
    auto* find = C<QPushButton>("btnFind");
    auto* text = C<QLineEdit>("Edit1");
    auto* previous = C<QPushButton>("btnPrevious");
    auto* next = C<QPushButton>("btnNext");
    const int spacing = 12;
    // QRect::right() is the last pixel inside the widget, so the difference is one more than the
    // gap: 11 empty pixels give 12, which still passes. The limit is on the distance only, so the
    // row may sit anywhere in the window.
    EXPECT_LE(text->x() - find->geometry().right(), spacing);
    EXPECT_LE(previous->x() - text->geometry().right(), spacing);
    EXPECT_LE(next->x() - previous->geometry().right(), spacing);
}

TEST_F(MainFormTest, SaveAndClearTheTrafficList)
{
    Make();
    // Saving an empty list is not refused: it produces a file of 0 bytes.
    prompts_->saveName = dataDir_.filePath("empty.txt");
    C<QPushButton>("btnSaveData")->click();
    EXPECT_TRUE(QFileInfo::exists(prompts_->saveName));
    EXPECT_EQ(QFileInfo(prompts_->saveName).size(), 0);
    EXPECT_EQ(prompts_->lastProposed, "Data");

    C<QListWidget>("ListBox1")->addItems({"< 80 00 00 00 FF FF FF FF | ........", "Sent\r"});
    prompts_->saveName = dataDir_.filePath("t.txt");
    C<QPushButton>("btnSaveData")->click();
    // One item per line, ended as text files are on the system: CR LF on Windows.
    const QByteArray eol = QSysInfo::productType() == QLatin1String("windows") ? "\r\n" : "\n";
    // The carriage return in "Sent\r" belongs to the item and is written as it stands, before the
    // line ending of the system. On Linux that line ends in CR LF, on Windows in CR CR LF.
    EXPECT_EQ(test::ReadAll(prompts_->saveName), "< 80 00 00 00 FF FF FF FF | ........" + eol + "Sent\r" + eol);
    C<QPushButton>("btnClear")->click();
    EXPECT_EQ(C<QListWidget>("ListBox1")->count(), 0);

    // The folder does not exist, so the file cannot be created. The user must be told which file
    // it was, with the separators of the system.
    prompts_->saveName = dataDir_.filePath("no/such/dir/t.txt");
    C<QPushButton>("btnSaveData")->click();
    ASSERT_EQ(prompts_->messages.size(), 1);
    EXPECT_TRUE(prompts_->messages[0].contains(QDir::toNativeSeparators(prompts_->saveName)))
        << "the fault names the file: " << prompts_->messages[0].toStdString();
}

TEST_F(MainFormTest, DownloadIntoAFolderThatIsNotThereNamesTheFile)
{
    sim::SimDevice dev;
    dev.setLog(sim::GenerateLog(16, 3));
    bus_.add(PID_ZL5, "z", {}, dev);
    Make();
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return form_->session().kind() == rtNone && !Panel(2).isEmpty(); }));
    // The folder "Documents" is not in the temporary folder and is not created.
    // DownloadViaWindow() is of no use here because it sets a save name of its own.
    prompts_->saveName = dataDir_.filePath("Documents/dl.log");
    QSignalSpy finished(&form_->download(), &LogDownload::finished);
    C<QPushButton>("btnDownloadLog")->click();
    // A download that cannot write its file ends through the same signal as any other, and the
    // window must be unlocked again afterwards.
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, 60s));
    ASSERT_EQ(prompts_->warnings.size(), 1);
    EXPECT_TRUE(prompts_->warnings[0].contains(QDir::toNativeSeparators(prompts_->saveName)))
        << prompts_->warnings[0].toStdString();
    EXPECT_TRUE(C<QPushButton>("btnClose")->isEnabled());
}

TEST_F(MainFormTest, ResendShowsTheSerialReadBack)
{
    // The result of sending a serial is judged by reading it back. In the second case the device
    // does not get the slot write, so the read returns the old serial, "00000000", and the error
    // is shown.
    struct Case {
        bool slotWritesLost;
        QString message;
    };
    for (const Case& c : {Case {false, "Serial Successfully Sent"}, Case {true, "Error Sending Serial!"}}) {
        bus_ = {};
        sim::FaultPlan faults;
        if (c.slotWritesLost)
            faults.drops = {{sim::DropRule::Command, CMD_WRITE_ID_SLOT}};
        bus_.add(PID_ZL5, "z", faults);
        Make();
        form_->Z5WaitTimerTimer();
        ASSERT_TRUE(WaitUntil([&] { return !form_->session().LastSerialRead().isEmpty(); }));
        // prompts_ lives through both rounds, so the messages of the first are dropped before the
        // second is compared.
        prompts_->messages.clear();
        wizard_->setOrderAndSerial("SO", "12345678");
        ASSERT_TRUE(wizard_->WriteSerialToDevice());
        ASSERT_TRUE(WaitUntil([&] { return !prompts_->messages.isEmpty(); }, 10s));
        EXPECT_EQ(prompts_->messages, QStringList {c.message});
        // Only the error carries the warning icon.
        EXPECT_EQ(prompts_->warnings.isEmpty(), !c.slotWritesLost);
        EXPECT_EQ(::C<QLabel>(wizard_, "lblStep3")->text(), "Processing") << "a resend leaves the wizard's steps";
        // The wizard is not on screen in this test, so isVisible() would be false for any of its
        // buttons. isVisibleTo() tells whether the button would show if the wizard did.
        EXPECT_FALSE(::C<QPushButton>(wizard_, "btnAgain")->isVisibleTo(wizard_));
        EXPECT_EQ(form_->session().LastSerialRead(), c.slotWritesLost ? "00000000" : "12345678");
        form_.reset();
    }
}

TEST_F(MainFormTest, ConfigureDialogClosesWhenItsDeviceGoes)
{
    // The dialog works on the device held by the session. When that goes away, the dialog must
    // both close and drop its pointer, or a later command would use a device that no longer
    // exists.
    auto& zl5 = bus_.add(PID_ZL5, "z");
    Make();
    form_->Z5WaitTimerTimer();
    ASSERT_NE(setClock_->device(), nullptr);
    setClock_->show();
    zl5.unplug();
    ASSERT_TRUE(WaitUntil([&] { return form_->Z5Device() == nullptr; }));
    EXPECT_FALSE(setClock_->isVisible());
    EXPECT_EQ(setClock_->device(), nullptr);
}

TEST_F(MainFormTest, ProgressCloseBoxCancelsTheDownload)
{
    sim::SimDevice dev;
    // A full log makes the download long enough to be still running when the dialog is closed.
    dev.setLog(sim::GenerateLog(sim::kLogCapacity, 3));
    bus_.add(PID_ZL5, "z", {}, dev);
    Make();
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return form_->session().kind() == rtNone && !Panel(2).isEmpty(); }));
    prompts_->saveName = dataDir_.filePath("dl.log");
    QSignalSpy steps(&form_->download(), &LogDownload::progressStep);
    QSignalSpy finished(&form_->download(), &LogDownload::finished);
    C<QPushButton>("btnDownloadLog")->click();
    // The first progress step proves that data is coming in, so the cancel falls in the middle of
    // the transfer.
    ASSERT_TRUE(WaitUntil([&] { return steps.count() > 0; }));
    EXPECT_TRUE(progress_->isVisible());
    // Closing the dialog by its close box has to stop the download, not just hide the dialog. The
    // result then says Cancelled, which is kept apart from a fault.
    progress_->close();
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }));
    EXPECT_EQ(finished[0][0].value<OpResult>().outcome, Outcome::Cancelled);
    // What came in is loaded next, with the same dialog, and the user is told it is not all.
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    EXPECT_FALSE(progress_->isVisible());
    // How far the download got depends on timing, so the expected number is taken from the file: 8
    // bytes for each entry.
    const qint64 entries = QFileInfo(prompts_->saveName).size() / 8;
    EXPECT_GT(entries, 0);
    EXPECT_TRUE(prompts_->messages.contains(
        QString("Download cancelled: %1 holds only the %2 entries received before the cancel.")
            .arg(prompts_->saveName)
            .arg(entries)))
        << prompts_->messages.join('|').toStdString();
}

TEST_F(MainFormTest, ChartsButtonOpensTheChartsOfTheLoadedLog)
{
    Make();
    auto* charts = C<QPushButton>("btnCharts");
    EXPECT_TRUE(charts->isVisibleTo(form_.get()));
    // Without a log the charts window still opens and shows its "no data" label in place of a
    // chart.
    charts->click(); // nothing loaded yet
    auto* window = form_->findChild<ChartsForm*>("formCharts");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<QLabel*>("lblNoData0")->isVisible());

    const QString name = dataDir_.filePath("unit.log");
    test::WriteAll(name, test::LogBytes(sim::GenerateLog(500, 3)));
    prompts_->openName = name;
    // The charts window is left open while a log is loaded. Its summary and charts must change
    // with the grid, without a second click on the button.
    C<QPushButton>("btnOpenLogFile")->click(); // the open window follows the new log
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    const int entries = C<LogGridView>("sgLog")->logModel()->EntryCount();
    EXPECT_GT(entries, 0);
    EXPECT_TRUE(window->findChild<QLabel*>("lblSummary")
                    ->text()
                    .startsWith(QStringLiteral("unit.log: %1 entries").arg(entries)));
    EXPECT_FALSE(window->chartView(ChartsForm::chBattery)->chart().empty());

    // Closing only hides the window. The button brings back the same one, so the pointer stays
    // valid and no second window is made.
    window->close();
    charts->click();
    EXPECT_EQ(form_->findChildren<ChartsForm*>().size(), 1);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(prompts_->warnings.empty());
}

TEST_F(MainFormTest, VersionFieldOpensTheAboutBox)
{
    // The licence texts are looked for beside the program, so the folder has to exist before the
    // About box is opened.
    QDir(progDir_.path()).mkpath("licenses");
    test::WriteAll(progDir_.filePath("licenses/README.txt"), "texts");
    Make();
    auto* version = C<QToolButton>("btnAbout");
    EXPECT_EQ(version->text(), "v2.29");
    EXPECT_TRUE(version->isVisibleTo(form_.get()));
    version->click();
    auto* about = form_->findChild<AboutForm*>("formAbout");
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(::C<QLabel>(about, "lblProgram")->text(), "HIDMyrk5Config 2.29");
    EXPECT_TRUE(::C<QLabel>(about, "lblBuild")->text().startsWith("Build: "));
    EXPECT_EQ(::C<QLabel>(about, "lblQt")->text(),
              QStringLiteral("Qt %1 (built with Qt %2)").arg(qVersion(), QT_VERSION_STR));
    // Every component with its licence; Qt's and hidapi's versions are those running.
    auto* table = ::C<QTreeWidget>(about, "tblComponents");
    const QList<Component> components = Components();
    // The table on screen is checked against Components(), the list behind it: a component added
    // there must appear here, and with a licence in column 2.
    ASSERT_EQ(table->topLevelItemCount(), components.size());
    QStringList names;
    for (int i = 0; i < table->topLevelItemCount(); ++i) {
        names << table->topLevelItem(i)->text(0);
        EXPECT_FALSE(table->topLevelItem(i)->text(2).isEmpty()) << names.last().toStdString();
    }
    EXPECT_TRUE(names.first().startsWith("Qt (Core, Gui, Widgets, Sql, PrintSupport, Svg)"));
    EXPECT_EQ(table->topLevelItem(0)->text(1), QString::fromLatin1(qVersion()));
    EXPECT_EQ(table->topLevelItem(0)->text(2), "GNU LGPL version 3");
    EXPECT_EQ(table->topLevelItem(1)->text(0), "hidapi");
    EXPECT_TRUE(table->topLevelItem(1)->text(1).startsWith("0.")) << table->topLevelItem(1)->text(1).toStdString();
    EXPECT_TRUE(names.filter("MariaDB Connector/C").size() == 1);
    EXPECT_TRUE(names.filter("SQLite").size() == 1);
    // The licence texts beside the program, and Qt's own About box.
    EXPECT_EQ(about->licencesFile(), QDir::cleanPath(progDir_.filePath("licenses/README.txt")));
    EXPECT_TRUE(::C<QPushButton>(about, "btnLicences")->isEnabled());
    EXPECT_TRUE(::C<QLabel>(about, "lblLicences")->text().contains(QDir::toNativeSeparators(about->licencesFile())));
    EXPECT_TRUE(::C<QPushButton>(about, "btnAboutQt")->isVisible());
    ::C<QPushButton>(about, "btnClose")->click();
    EXPECT_FALSE(about->isVisible());
    // As with the charts window, a second click shows the existing box again.
    version->click();
    EXPECT_EQ(form_->findChildren<AboutForm*>().size(), 1);
}

TEST_F(MainFormTest, StatusTextsAreShownWhole)
{
    Make();
    auto* bar = C<StatusPanels>("sbMain");
    // The first label directly inside the bar is the one that shows panel 0.
    QLabel* status = bar->findChildren<QLabel*>(Qt::FindDirectChildrenOnly).first();
    // Goes through both status texts of every model in the table, so a new model with a longer
    // name is covered. After the layout has been brought up to date, the label must be at least as
    // wide as its text, or the end would be cut off.
    for (const ModelInfo& m : ModelTable())
        for (const std::string& text : {FoundStatusText(m), RemovedStatusText(m)}) {
            bar->setPanelText(0, QString::fromStdString(text));
            bar->layout()->activate();
            EXPECT_GE(status->contentsRect().width(), status->fontMetrics().horizontalAdvance(status->text())) << text;
        }
}

TEST_F(MainFormTest, DialogsAreMadeWhenFirstOpened)
{
    Make({}, 10000, false);
    // The checks by type prove that the constructor and show() made none of these dialogs.
    EXPECT_EQ(form_->findChild<TformSetClock*>(), nullptr);
    EXPECT_EQ(form_->findChild<TfrmInitSerials*>(), nullptr);
    EXPECT_EQ(form_->findChild<TfrmInitWizard*>(), nullptr);
    // The device is attached before any Set Clock dialog exists. The dialog made later has to take
    // the device from the window, having missed the attach itself.
    bus_.add(PID_ZL5, "lazy");
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return !form_->session().isReading() && form_->Z5Device(); }));

    // Clicks "Configure" and closes the dialog it opens once its read is done; a dialog
    // made after the attachment reads the attached device.
    const auto configure = [&] {
        TformSetClock* shown = nullptr;
        // The click does not return while the modal dialog is open. The timer is therefore set
        // first and fires inside the dialog's own event loop, where it can look at the dialog and
        // close it.
        QTimer::singleShot(0, form_.get(), [&] {
            auto* d = form_->findChild<TformSetClock*>();
            // No visible dialog means that nothing opened; shown stays null and the caller reports
            // it.
            if (!d || !d->isVisible())
                return;
            shown = d;
            EXPECT_TRUE(
                WaitUntil([&] { return d->findChild<QLabel*>("lblTime")->text().startsWith("Device Time: "); }));
            // The dialog is closed only when its commands are done, so that the next opening does
            // not find one still running.
            EXPECT_TRUE(WaitUntil([&] { return !d->commands()->isRunning(); }));
            d->reject();
        });
        C<QPushButton>("btnConfigure")->click();
        return shown;
    };
    TformSetClock* first = configure();
    ASSERT_NE(first, nullptr) << "the Set Clock dialog did not open";
    EXPECT_EQ(configure(), first) << "the same dialog opens again";
    EXPECT_EQ(form_->findChildren<TformSetClock*>().size(), 1);
}

TEST_F(MainFormTest, MissingManualSaysWhereItLooked)
{
    Make();
    C<QPushButton>("btnHelp")->click();
    ASSERT_EQ(prompts_->messages.size(), 1);
    // The message names both places in order: beside the program, then the share folder next to
    // the program's own. cleanPath resolves the "..", so for a program in /opt/bin the second is
    // /opt/share/doc/myrk5/Myrk5Manual.pdf.
    const QString dir = QDir::cleanPath(progDir_.path());
    EXPECT_EQ(prompts_->messages[0],
              "The user manual was not found. Looked for: " + dir + "/Myrk5Manual.pdf, " +
                  QDir::cleanPath(dir + "/../share/doc/myrk5/Myrk5Manual.pdf"));
}

#ifndef Q_OS_WIN
// Without a program for PDF files, "User Manual" says so and where the file is; the opener
// (xdg-open) tells by its exit status, a while after the click.
TEST_F(MainFormTest, ManualWithoutAViewerSaysWhereTheFileIs)
{
    Make();
    test::WriteAll(progDir_.filePath("Myrk5Manual.pdf"), "%PDF-1.4\n");
    QTemporaryDir bin;
    const QString opener = bin.filePath("xdg-open");
    const auto exitWith = [&](int status) {
        // A script that does nothing but return the wanted status stands in for xdg-open. It needs
        // the execute permission set below to be started.
        test::WriteAll(opener, QStringLiteral("#!/bin/sh\nexit %1\n").arg(status).toUtf8());
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    };
    const QByteArray path = qgetenv("PATH");
    // PATH is replaced, not extended, so the real xdg-open cannot be found and no viewer opens on
    // the machine running the tests.
    qputenv("PATH", bin.path().toLocal8Bit());
    // The opener runs as a child process of the window and is removed when it has ended, so an
    // empty list means its exit status has been handled.
    const auto openerRuns = [&] { return !form_->findChildren<QProcess*>().isEmpty(); };
    exitWith(3); // xdg-open: no program for this kind of file
    C<QPushButton>("btnHelp")->click();
    EXPECT_TRUE(WaitUntil([&] { return prompts_->warnings.size() == 1 && !openerRuns(); }));
    exitWith(0);
    C<QPushButton>("btnHelp")->click();
    EXPECT_TRUE(WaitUntil([&] { return !openerRuns(); }));
    // Restored before the next ASSERT, which would leave the test on failure and keep the changed
    // PATH for the tests that follow in the same process.
    qputenv("PATH", path);
    ASSERT_EQ(prompts_->warnings.size(), 1) << "a viewer that opened the manual is not reported";
    EXPECT_TRUE(
        prompts_->warnings[0].contains(QDir::toNativeSeparators(QDir::cleanPath(progDir_.filePath("Myrk5Manual.pdf")))))
        << prompts_->warnings[0].toStdString();
}
#endif

namespace {

// Runs a dialog-opening click and tells which folder the dialog started in.
template <class Click> QString StartFolder(FakePrompts& prompts, Click click)
{
    // Cleared first, so that an empty result means no dialog was opened, and a folder left from an
    // earlier dialog is not mistaken for this one's.
    prompts.lastDir.clear();
    click();
    return prompts.lastDir;
}

} // namespace

TEST_F(MainFormTest, FileDialogsStartWhereTheUserLastChose)
{
    // A device is needed only because the download button is disabled without one.
    auto& zl5 = bus_.add(PID_ZL5, "z");
    (void)zl5;
    Make();
    form_->Z5WaitTimerTimer();
    QTemporaryDir elsewhere, other;
    test::WriteAll(elsewhere.filePath("a.log"), test::LogBytes(sim::GenerateLog(8, 1)));
    // First in the data folder; then the log dialogs share the folder chosen last.
    prompts_->openName = elsewhere.filePath("a.log");
    EXPECT_EQ(StartFolder(*prompts_, [&] { C<QPushButton>("btnOpenLogFile")->click(); }), dataDir_.path());
    ASSERT_TRUE(WaitUntil([&] { return !form_->isLoading(); }));
    // The download dialog is cancelled, but it has already opened in the folder where the log was
    // chosen: opening and downloading share one remembered folder.
    prompts_->saveName.clear(); // cancelled
    EXPECT_EQ(StartFolder(*prompts_, [&] { C<QPushButton>("btnDownloadLog")->click(); }), elsewhere.path());
    prompts_->openName.clear();
    EXPECT_EQ(StartFolder(*prompts_, [&] { C<QPushButton>("btnOpenLogFile")->click(); }), elsewhere.path())
        << "a cancelled dialog changes nothing";

    // The traffic list's Save Data keeps a folder of its own.
    prompts_->saveName = other.filePath("traffic.txt");
    // The first save starts in the data folder although a log was chosen elsewhere, and the second
    // starts where the first one went. The open dialog afterwards still starts in the log folder,
    // so neither changes the other.
    EXPECT_EQ(StartFolder(*prompts_, [&] { C<QPushButton>("btnSaveData")->click(); }), dataDir_.path());
    EXPECT_EQ(StartFolder(*prompts_, [&] { C<QPushButton>("btnSaveData")->click(); }), other.path());
    prompts_->openName.clear();
    EXPECT_EQ(StartFolder(*prompts_, [&] { C<QPushButton>("btnOpenLogFile")->click(); }), elsewhere.path());

    // The print dialog proposes a PDF where the logs were chosen, then where the last PDF went.
    C<QPushButton>("btnPrintLog")->click();
    // The name comes from the loaded log, a.log giving a.pdf. With no PDF name set the fake dialog
    // counts as cancelled, so this first click only records the proposal.
    EXPECT_EQ(prompts_->proposedPdf, QDir(elsewhere.path()).filePath("a.pdf"));
    prompts_->pdf = other.filePath("printed.pdf");
    C<QPushButton>("btnPrintLog")->click();
    // The folder is remembered from a PDF that was really printed, so the job has to finish before
    // the next proposal is checked.
    ASSERT_TRUE(WaitUntil([&] { return QFileInfo::exists(prompts_->pdf) && C<QPushButton>("btnClose")->isEnabled(); }));
    prompts_->pdf.clear();
    C<QPushButton>("btnPrintLog")->click();
    EXPECT_EQ(prompts_->proposedPdf, QDir(other.path()).filePath("a.pdf"));
}

namespace {

// Runs body inside the modal loop of the dialog that click opens, then closes the dialog.
void InsideModal(QDialog* dialog, const std::function<void()>& click, const std::function<void()>& body)
{
    bool ran = false;
    // Queued before the click, so it runs once the dialog's modal loop starts. The references stay
    // valid because the click returns only after reject() ends that loop. A failing ASSERT in body
    // leaves body alone, so the dialog is still closed.
    QTimer::singleShot(0, dialog, [&] {
        ran = true;
        EXPECT_TRUE(dialog->isVisible());
        body();
        dialog->reject();
    });
    click();
    EXPECT_TRUE(ran) << "the dialog did not open";
}

} // namespace

// The configuration dialog as "Configure" opens it, with Factory.ini's settings: every
// button's command reaches the simulated device, which holds the values afterwards.
TEST_F(MainFormTest, ConfigureSetsTheDelayAndTheClockAndErasesWithTheGuardOfTheSettings)
{
    for (const bool rightGuard : {true, false}) {
        SCOPED_TRACE(rightGuard ? "the device's guard" : "another guard");
        bus_ = {};
        sim::SimDevice device;
        // The bytes 0x12, 0x34, 0x56 are what EraseGuard=123456 in the ini file stands for, read
        // as hexadecimal. In the other round the device keeps its default guard, which does not
        // match.
        device.state().eraseGuard = rightGuard ? EraseGuard {0x12, 0x34, 0x56} : kDefaultEraseGuard;
        device.setLog(sim::GenerateLog(40, 2));
        auto& dev = bus_.add(PID_ZL5, "z", {}, device);
        Make("ExtendedConfig=True\nEraseGuard=123456\n");
        prompts_->answer = true;
        form_->Z5WaitTimerTimer();
        ASSERT_TRUE(WaitUntil([&] { return !form_->session().isReading(); }));
        // Takes a new copy of the device's state at each call, so the checks see what the device
        // holds at that moment and not what the dialog believes it sent.
        const auto state = [&] { return dev.withDevice([](sim::SimDevice& d) { return d.state(); }); };
        const auto status = [&] { return setClock_->statusText(); };
        InsideModal(
            setClock_, [&] { C<QPushButton>("btnConfigure")->click(); },
            [&] {
                // The buttons become usable only after the dialog has finished its own first read
                // of the device; a click before that would do nothing.
                ASSERT_TRUE(WaitUntil([&] { return ::C<QPushButton>(setClock_, "btnSettings")->isEnabled(); }));
                ::C<QRadioButton>(setClock_, "rbnDelay4")->click();
                ::C<QPushButton>(setClock_, "btnSetAlarmDelay")->click();
                ASSERT_TRUE(WaitUntil([&] { return status() == "Set Alarm Delay Complete."; }));
                EXPECT_EQ(state().alarmDelay, 50) << "500 ms, kept in tens";

                ::C<QRadioButton>(setClock_, "rbnCustom")->click();
                ::C<QDateEdit>(setClock_, "dtpDate")->setDate(QDate(2031, 7, 9));
                ::C<QTimeEdit>(setClock_, "dtpTime")->setTime(QTime(17, 45, 3));
                ::C<QPushButton>(setClock_, "btnSetTime")->click();
                ASSERT_TRUE(WaitUntil([&] { return status() == "Set Clock Complete."; }));
                // The time is compared through its four packed bytes. An exact match is possible
                // because the simulated clock does not run on.
                EXPECT_EQ(PackedTime::FromBytes(state().clock[0], state().clock[1], state().clock[2], state().clock[3]),
                          PackedTime::FromFields(2031, 7, 9, 17, 45, 3));

                ::C<QRadioButton>(setClock_, "rbnCurrent")->click();
                const QDateTime before = QDateTime::currentDateTime();
                ::C<QPushButton>(setClock_, "btnSetTime")->click();
                // The status text is no use for this wait: it already says "Set Clock Complete."
                // from the command before. The end of the running command is what counts.
                ASSERT_TRUE(WaitUntil([&] { return !setClock_->commands()->isRunning(); }));
                const auto set =
                    PackedTime::FromBytes(state().clock[0], state().clock[1], state().clock[2], state().clock[3]);
                const QDateTime onDevice(QDate(set.Year(), set.Month(), set.Day()),
                                         QTime(set.Hour(), set.Minute(), set.Second()));
                // Setting the clock takes a moment, and the device keeps whole seconds, so a
                // difference of up to 2 seconds either way is accepted.
                EXPECT_LE(std::abs(onDevice.secsTo(before)), 2) << "the computer's time";

                ::C<QComboBox>(setClock_, "cbxMisc")->setCurrentIndex(0); // Erase Log
                ::C<QPushButton>(setClock_, "btnGo")->click();
                // With another guard the device keeps its log, and the window says so.
                ASSERT_TRUE(WaitUntil(
                    [&] {
                        return status() ==
                            (rightGuard ? QString("Erase Log Complete.")
                                        : QString("The log was not erased: the device still holds its "
                                                  "entries (is the EraseGuard right?)."));
                    },
                    15s));
            });
        // Read from the device after the dialog has closed: either nothing is left or all 40
        // entries are, so a wrong guard does not erase a part.
        EXPECT_EQ(state().log.size(), rightGuard ? 0u : 40u) << "erased only with the device's guard";
        form_.reset();
    }
}

// ReadDelay of Factory.ini paces the window's download: every block waits that long.
TEST_F(MainFormTest, ReadDelayOfTheSettingsPacesTheDownload)
{
    sim::SimDevice device;
    // 72 entries fill nine blocks of 8.
    device.setLog(sim::GenerateLog(9 * 8, 3)); // ten blocks with the end marker
    bus_.add(PID_ZL5, "z", {}, device);
    Make("ExtendedConfig=True\nReadDelay=40\n");
    form_->Z5WaitTimerTimer();
    ASSERT_TRUE(WaitUntil([&] { return !form_->session().isReading(); }));
    QElapsedTimer elapsed;
    // Started after the identity reads have ended, so only the download is measured. Nine pauses
    // of 40 ms give at least 360 ms.
    elapsed.start();
    const QString file = DownloadViaWindow();
    EXPECT_GE(elapsed.elapsed(), 9 * 40) << "a pause of the read delay after each block but the last";
    // Ten blocks of 64 bytes, 640 in all: the pauses must not cost any data, and the block with
    // the end marker is written too.
    EXPECT_EQ(QFileInfo(file).size(), 10 * 64);
}
