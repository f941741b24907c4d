// The Configure Device dialog offscreen against the simulator.
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <gtest/gtest.h>

#include "configui/setclockform.h"
#include "protocol/timetext.h"
#include "sim/sim_log.h"
#include "tests/common/fakeprompts.h"
#include "tests/common/testutil.h"
#include "tests/device/simfixture.h"

using namespace myrk5;
using namespace std::chrono_literals;
using myrk5::test::SimBus;
using myrk5::test::WaitUntil;

namespace {

struct LayoutCase {
    bool factory, allowReset, extended;
    int outerHeight;
    bool resetGroup, settingsGroup, tests;
    int settingsTop;
};

class DialogLayout : public ::testing::TestWithParam<LayoutCase> { };

TEST_P(DialogLayout, FollowsTheModes)
{
    const LayoutCase& c = GetParam();
    TformSetClock d;
    d.setModes(c.factory, c.allowReset, c.extended);
    EXPECT_EQ(d.height() + 39, c.outerHeight);
    EXPECT_EQ(d.width(), 359);
    EXPECT_EQ(d.findChild<QGroupBox*>("GroupBox3")->isVisibleTo(&d), c.resetGroup);
    auto* settings = d.findChild<QGroupBox*>("GroupBox4");
    EXPECT_EQ(settings->isVisibleTo(&d), c.settingsGroup);
    EXPECT_EQ(settings->y(), c.settingsTop);
    // A group that is shown is shown whole, above the bottom row of buttons.
    if (c.settingsGroup) {
        EXPECT_LE(settings->geometry().bottom(), d.findChild<QWidget*>("pnlSetClock")->height() - 1);
        EXPECT_LE(settings->geometry().bottom(), d.findChild<QWidget*>("pnlBottom")->y() - 1);
    }
    EXPECT_EQ(d.findChild<QComboBox*>("cbxMisc")->isVisibleTo(&d), c.tests);
    EXPECT_EQ(d.findChild<QPushButton*>("btnGo")->isVisibleTo(&d), c.tests);
}

INSTANTIATE_TEST_SUITE_P(
    Config, DialogLayout,
    ::testing::Values(LayoutCase {true, false, false, 656, true, true, true, 454},
                      // The heights of the modes leave the Settings group's bottom under the bottom row of
                      // buttons: the dialog grows until the group fits.
                      LayoutCase {false, true, true, 656, true, true, true, 454},
                      LayoutCase {false, true, false, 547, true, false, false, 454},
                      LayoutCase {false, false, true, 587, false, true, true, 385},
                      LayoutCase {false, false, false, 477, false, false, false, 385}));

// Each runs against a device that answers only the reads and one that answers every report.
class DialogTest : public ::testing::TestWithParam<sim::WriteAnswer> {
protected:
    void SetUp() override
    {
        sim::SimDevice dev;
        dev.state().writeAnswer = GetParam();
        dev.state().settings = {0xFB, 0xEF, 0x12, 0x34};
        dev.state().alarmDelay = 12;
        server_ = &bus_.add(PID_ZL5, "z", {}, dev);
        session_.setEnumerator(bus_.enumerator());
        ASSERT_TRUE(session_.Poll());
        dialog_.setSession(&session_);
        dialog_.setModes(true, false, false);
        prompts_->answer = true;
        dialog_.setPrompts(prompts_);
        dialog_.commands()->setTimings(20ms, 40ms, 500ms);
        dialog_.setDevice(session_.Z5Device());
    }
    template <class T> T* C(const char* name) { return dialog_.findChild<T*>(name); }
    void ShowAndRead()
    {
        dialog_.show();
        ASSERT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning() && session_.kind() == rtNone; }));
    }

    SimBus bus_;
    sim::VhidServer* server_ = nullptr;
    DeviceSession session_;
    TformSetClock dialog_;
    std::shared_ptr<test::FakePrompts> prompts_ = std::make_shared<test::FakePrompts>();
    QStringList& messages_ = prompts_->messages;
};

} // namespace

TEST_P(DialogTest, ShowingReadsAndDisplaysTheThreeValues)
{
    auto* setSettings = C<QPushButton>("btnSettings");
    EXPECT_FALSE(setSettings->isEnabled()) << "no setting bytes read yet";
    ShowAndRead();
    EXPECT_TRUE(C<QRadioButton>("rbnDelay2")->isChecked());
    EXPECT_FALSE(C<QPushButton>("btnSetAlarmDelay")->isEnabled());
    EXPECT_FALSE(C<QCheckBox>("cbManualActivation")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("cbClockNotify")->isChecked());
    EXPECT_EQ(dialog_.settingsBytes(), (std::array<std::uint8_t, 4> {0xFB, 0xEF, 0x12, 0x34}));
    EXPECT_TRUE(C<QLabel>("lblTime")->text().startsWith("Device Time: "));
    EXPECT_TRUE(setSettings->isEnabled());
    EXPECT_EQ(server_->counters().requests, 3u);
    // MYRK5_SHOTS=folder saves what the dialog looks like, for a person to check.
    if (const QByteArray dir = qgetenv("MYRK5_SHOTS"); !dir.isEmpty())
        dialog_.grab().save(QString::fromLocal8Bit(dir) + "/configure.png");

    C<QRadioButton>("rbnDelay1")->click();
    EXPECT_TRUE(C<QPushButton>("btnSetAlarmDelay")->isEnabled());
}

TEST_P(DialogTest, UpdateRules)
{
    dialog_.UpdateFlags(0x04, 0x10, 0x00, 0x00);
    EXPECT_TRUE(C<QCheckBox>("cbManualActivation")->isChecked());
    EXPECT_TRUE(C<QCheckBox>("cbClockNotify")->isChecked());
    dialog_.UpdateAlarmDelay("0032");
    EXPECT_TRUE(C<QRadioButton>("rbnDelay4")->isChecked());
    dialog_.UpdateAlarmDelay("01F4");
    EXPECT_TRUE(C<QRadioButton>("rbnDelay4")->isChecked()) << "an unknown value changes nothing";
    EXPECT_FALSE(C<QPushButton>("btnSetAlarmDelay")->isEnabled());

    std::uint8_t b[4];
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, 3, 15, 0, 0, 0);
    dialog_.UpdateClock(b[0], b[1], b[2], b[3]);
    const QString midnight = C<QLabel>("lblTime")->text();
    EXPECT_EQ(midnight, "Device Time: 03/15/2021") << "the date picker's form";
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, 13, 15, 0, 0, 0);
    dialog_.UpdateClock(b[0], b[1], b[2], b[3]);
    EXPECT_EQ(C<QLabel>("lblTime")->text(), midnight) << "an invalid clock keeps the text";

    // A full date and time is shown whole, inside its group box.
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, 12, 28, 23, 58, 59);
    dialog_.UpdateClock(b[0], b[1], b[2], b[3]);
    auto* time = C<QLabel>("lblTime");
    // The time picker's form: 12 hours, no time zone.
    EXPECT_EQ(time->text(), "Device Time: 12/28/2021 11:58:59 " + C<QTimeEdit>("dtpTime")->locale().pmText());
    EXPECT_LE(time->fontMetrics().horizontalAdvance(time->text()), time->width()) << time->text().toStdString();
    EXPECT_LE(time->geometry().right(), C<QGroupBox>("GroupBox2")->width());
    EXPECT_TRUE(WaitUntil([&] { return messages_.size() == 1; })) << "told once the reply is dealt with";
}

TEST_P(DialogTest, CommandsShowTheirCompletionAndHoldTheButtons)
{
    ShowAndRead();
    C<QCheckBox>("cbManualActivation")->setChecked(true);
    C<QPushButton>("btnSettings")->click();
    ASSERT_TRUE(WaitUntil([&] { return dialog_.statusText() == "Update Settings Complete."; }));

    C<QPushButton>("btnReset")->click();
    EXPECT_FALSE(C<QPushButton>("btnClose")->isEnabled()) << "busy while the reset pauses";
    EXPECT_FALSE(C<QPushButton>("btnGo")->isEnabled());
    ASSERT_TRUE(WaitUntil([&] { return dialog_.statusText() == "Radio Reset Complete."; }));
    EXPECT_TRUE(C<QPushButton>("btnClose")->isEnabled());

    C<QPushButton>("btnGo")->click(); // nothing chosen: Erase Log
    ASSERT_TRUE(WaitUntil([&] { return dialog_.statusText() == "Erase Log Complete."; }));
    EXPECT_EQ(C<QComboBox>("cbxMisc")->currentIndex(), 0);
    EXPECT_EQ(server_->withDevice([](sim::SimDevice& d) { return d.state().settings[0]; }), 0xFF);
}

TEST_P(DialogTest, CustomDatesOutsideTheClockRangeAreRefused)
{
    dialog_.show();
    auto* date = C<QDateEdit>("dtpDate");
    date->setDate(QDate(2015, 12, 31));
    EXPECT_EQ(messages_, QStringList {"Device Date must be greater then 2015"});
    EXPECT_EQ(date->date(), QDate(2016, 1, 1));
    date->setDate(QDate(2016, 1, 1));
    date->setDate(QDate(2064, 1, 1));
    EXPECT_EQ(messages_.size(), 2);
    EXPECT_EQ(date->date(), QDate(2063, 12, 31));
}

TEST_P(DialogTest, UnplugClosesTheDialog)
{
    ShowAndRead();
    dialog_.setDevice(nullptr);
    EXPECT_FALSE(dialog_.isVisible());
}

TEST_P(DialogTest, UnplugDuringACommandThatHoldsTheDialogEndsItAndCloses)
{
    for (const char* button : {"btnSetAlarmDelay", "btnReset"}) {
        SCOPED_TRACE(button);
        if (!session_.Z5Device()) {
            server_->start();
            ASSERT_TRUE(WaitUntil([&] { return session_.Poll().has_value(); }));
            dialog_.setDevice(session_.Z5Device());
        }
        dialog_.commands()->setTimings(5s, 5s, 500ms);
        ShowAndRead();
        C<QRadioButton>("rbnDelay3")->click();
        C<QPushButton>(button)->click();
        ASSERT_FALSE(C<QPushButton>("btnClose")->isEnabled()) << "the command holds the dialog";
        server_->unplug();
        ASSERT_TRUE(WaitUntil([&] { return !dialog_.isVisible(); }, 2s)) << "closed as when idle";
        EXPECT_EQ(dialog_.statusText(), "The device was removed.");
        EXPECT_TRUE(C<QPushButton>("btnClose")->isEnabled());
        EXPECT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning(); }));
        dialog_.setDevice(nullptr);
    }
}

TEST_P(DialogTest, SettingBytesAreForgottenWhenTheDeviceChangesAndAtEachShowing)
{
    ShowAndRead();
    EXPECT_EQ(dialog_.settingsBytes(), (Bytes4 {0xFB, 0xEF, 0x12, 0x34}));
    dialog_.hide();
    // The next showing reads them anew; until the reply, Set has nothing to write.
    server_->setFaults({.drops = {{sim::DropRule::Command, CMD_READ_FLAGS, sim::kForever}}});
    dialog_.show();
    EXPECT_FALSE(C<QPushButton>("btnSettings")->isEnabled());
    EXPECT_EQ(dialog_.settingsBytes(), (Bytes4 {0, 0, 0, 0}));
    ASSERT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning(); }));
    EXPECT_FALSE(C<QPushButton>("btnSettings")->isEnabled()) << "no flags reply: Set stays off";

    server_->setFaults({});
    dialog_.hide();
    ShowAndRead();
    ASSERT_TRUE(C<QPushButton>("btnSettings")->isEnabled());
    auto& other = bus_.add(PID_OV5X, "other");
    dialog_.setDevice(nullptr);
    server_->unplug();
    ASSERT_TRUE(WaitUntil([&] { return session_.Poll().has_value(); }));
    dialog_.setDevice(session_.Z5Device());
    EXPECT_EQ(dialog_.settingsBytes(), (Bytes4 {0, 0, 0, 0})) << "another device's bytes are never written back";
    EXPECT_FALSE(C<QPushButton>("btnSettings")->isEnabled());
    (void)other;
}

TEST_P(DialogTest, ShowingWhileACommandRunsReadsOnceItEnds)
{
    ShowAndRead();
    dialog_.hide();
    dialog_.commands()->setTimings(300ms, 40ms, 500ms);
    C<QRadioButton>("rbnCurrent")->setChecked(true);
    ASSERT_TRUE(dialog_.commands()->setClock(QDateTime::currentDateTime()));
    dialog_.show();
    EXPECT_FALSE(C<QPushButton>("btnSettings")->isEnabled());
    // Set only once the settings have been read again, after the clock command.
    ASSERT_TRUE(WaitUntil([&] { return C<QPushButton>("btnSettings")->isEnabled(); }));
    ASSERT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning() && server_->trace().size() >= 5; }));
    std::vector<std::uint8_t> commands;
    for (const auto& t : server_->trace())
        commands.push_back(t.command());
    const std::vector<std::uint8_t> tail(commands.end() - 5, commands.end());
    EXPECT_EQ(tail,
              (std::vector<std::uint8_t> {CMD_SET_CLOCK, CMD_READ_CLOCK, CMD_READ_FLAGS, CMD_READ_ALARM_DELAY,
                                          CMD_READ_CLOCK}));
    EXPECT_TRUE(C<QPushButton>("btnSettings")->isEnabled());
}

// What a screen reader's "toggle" does works as a click does: no click comes with it.
TEST_P(DialogTest, AccessibleTogglesWorkAsClicks)
{
    ShowAndRead();
    const auto toggle = [](QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(a && a->actionInterface());
        ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        a->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    };
    auto* setDelay = C<QPushButton>("btnSetAlarmDelay");
    ASSERT_TRUE(C<QRadioButton>("rbnDelay2")->isChecked());
    ASSERT_FALSE(setDelay->isEnabled());
    toggle(C<QRadioButton>("rbnDelay4"));
    EXPECT_TRUE(C<QRadioButton>("rbnDelay4")->isChecked());
    EXPECT_TRUE(setDelay->isEnabled());
    toggle(C<QRadioButton>("rbnCustom"));
    EXPECT_TRUE(C<QDateEdit>("dtpDate")->isEnabled());
    EXPECT_TRUE(C<QTimeEdit>("dtpTime")->isEnabled());
    toggle(C<QRadioButton>("rbnCurrent"));
    EXPECT_FALSE(C<QDateEdit>("dtpDate")->isEnabled());
}

TEST_P(DialogTest, EscDoesNotCloseWhileCloseIsDisabled)
{
    ShowAndRead();
    dialog_.commands()->setTimings(400ms, 400ms, 500ms);
    C<QRadioButton>("rbnDelay2")->click();
    C<QPushButton>("btnSetAlarmDelay")->click();
    ASSERT_FALSE(C<QPushButton>("btnClose")->isEnabled());
    QTest::keyClick(&dialog_, Qt::Key_Escape);
    EXPECT_TRUE(dialog_.isVisible());
    ASSERT_TRUE(WaitUntil([&] { return C<QPushButton>("btnClose")->isEnabled(); }));
    QTest::keyClick(&dialog_, Qt::Key_Escape);
    EXPECT_FALSE(dialog_.isVisible());
}

TEST_P(DialogTest, InvalidClockIsToldAfterTheReplyWasDealtWith)
{
    server_->withDevice([](sim::SimDevice& d) {
        EncodeDateTimeToHexBytesStr(d.state().clock[0], d.state().clock[1], d.state().clock[2], d.state().clock[3],
                                    2021, 13, 15, 0, 0, 0);
        return 0;
    });
    ShowAndRead();
    ASSERT_TRUE(WaitUntil([&] { return !messages_.isEmpty(); }));
    EXPECT_TRUE(messages_.first().endsWith("is not a valid date and time")) << messages_.first().toStdString();
    EXPECT_EQ(session_.kind(), rtNone);
    // A read afterwards goes through; the message came once and no reply was missed.
    ASSERT_TRUE(dialog_.commands()->readFlags());
    ASSERT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning(); }));
    EXPECT_EQ(messages_.size(), 1);
    EXPECT_FALSE(dialog_.statusText().contains("did not answer"));
}

TEST_P(DialogTest, EraseAndRadioResetAreAskedFirst)
{
    server_->withDevice([](sim::SimDevice& d) {
        d.setLog(sim::GenerateLog(20, 5));
        return 0;
    });
    ShowAndRead();
    const auto before = server_->counters().requests;
    prompts_->answer = false;
    C<QPushButton>("btnGo")->click(); // Erase Log
    C<QPushButton>("btnReset")->click();
    C<QComboBox>("cbxMisc")->setCurrentIndex(1); // Fill Log
    C<QPushButton>("btnGo")->click();
    EXPECT_EQ(prompts_->questions.size(), 3);
    // Enter does not erase: No is the default answer of each.
    EXPECT_EQ(prompts_->questionDefaults, QList<Prompts::Default>(3, Prompts::Default::No));
    // A read sent now is the next request the device gets: the No's sent nothing.
    ASSERT_TRUE(dialog_.commands()->readFlags());
    ASSERT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning(); }));
    ASSERT_EQ(server_->counters().requests, before + 1);
    EXPECT_EQ(server_->trace().back().command(), CMD_READ_FLAGS) << "No sends nothing";
    EXPECT_EQ(server_->withDevice([](sim::SimDevice& d) { return d.state().log.size(); }), 20u);

    prompts_->answer = true;
    C<QComboBox>("cbxMisc")->setCurrentIndex(0);
    C<QPushButton>("btnGo")->click();
    ASSERT_TRUE(WaitUntil([&] { return dialog_.statusText() == "Erase Log Complete."; }));
    EXPECT_EQ(server_->withDevice([](sim::SimDevice& d) { return d.state().log.size(); }), 0u);
    C<QComboBox>("cbxMisc")->setCurrentIndex(2); // Motion Off: nothing to lose, nothing asked
    C<QPushButton>("btnGo")->click();
    EXPECT_EQ(prompts_->questions.size(), 4);
}

INSTANTIATE_TEST_SUITE_P(Devices, DialogTest, ::testing::Values(sim::WriteAnswer::None, sim::WriteAnswer::Echo),
                         [](const ::testing::TestParamInfo<sim::WriteAnswer>& p) {
                             return p.param == sim::WriteAnswer::None ? "ReadsOnly" : "EveryReport";
                         });
