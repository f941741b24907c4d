// The Configure Device dialog offscreen against the simulator.
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "config/setclockform.h"
#include "log/codec.h"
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

class DialogLayout : public ::testing::TestWithParam<LayoutCase> {};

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
    EXPECT_EQ(d.findChild<QComboBox*>("cbxMisc")->isVisibleTo(&d), c.tests);
    EXPECT_EQ(d.findChild<QPushButton*>("btnGo")->isVisibleTo(&d), c.tests);
}

INSTANTIATE_TEST_SUITE_P(Config, DialogLayout, ::testing::Values(
    LayoutCase{true, false, false, 656, true, true, true, 454},
    LayoutCase{false, true, true, 635, true, true, true, 454},
    LayoutCase{false, true, false, 547, true, false, false, 454},
    LayoutCase{false, false, true, 565, false, true, true, 385},
    LayoutCase{false, false, false, 477, false, false, false, 385}));

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sim::SimDevice dev;
        dev.state().settings = {0xFB, 0xEF, 0x12, 0x34};
        dev.state().alarmDelay = 12;
        server_ = &bus_.add(PID_ZL5, "z", {}, dev);
        session_.setEnumerator(bus_.enumerator());
        ASSERT_TRUE(session_.Poll());
        dialog_.setSession(&session_);
        dialog_.setModes(true, false, false);
        dialog_.message = [this](QWidget*, const QString& t) { messages_ << t; };
        QObject::connect(&session_, &DeviceSession::flagsRead, &dialog_, &TformSetClock::UpdateFlags);
        QObject::connect(&session_, &DeviceSession::alarmDelayRead, &dialog_, &TformSetClock::UpdateAlarmDelay);
        QObject::connect(&session_, &DeviceSession::clockRead, &dialog_, &TformSetClock::UpdateClock);
        QObject::connect(&dialog_, &TformSetClock::errorMessage, [this](const QString& t) { messages_ << t; });
        dialog_.commands()->setTimings(20ms, 40ms, 500ms);
        dialog_.setDevice(session_.Z5Device());
    }
    template <class T>
    T* C(const char* name)
    {
        return dialog_.findChild<T*>(name);
    }
    void ShowAndRead()
    {
        dialog_.show();
        ASSERT_TRUE(WaitUntil([&] { return !dialog_.commands()->isRunning() && session_.kind() == rtNone; }));
    }

    SimBus bus_;
    sim::VhidServer* server_ = nullptr;
    DeviceSession session_;
    TformSetClock dialog_;
    QStringList messages_;
};

}  // namespace

TEST_F(DialogTest, ShowingReadsAndDisplaysTheThreeValues)
{
    auto* setSettings = C<QPushButton>("btnSettings");
    EXPECT_FALSE(setSettings->isEnabled()) << "no setting bytes read yet";
    ShowAndRead();
    EXPECT_TRUE(C<QRadioButton>("rbnDelay2")->isChecked());
    EXPECT_FALSE(C<QPushButton>("btnSetAlarmDelay")->isEnabled());
    EXPECT_FALSE(C<QCheckBox>("cbManualActivation")->isChecked());
    EXPECT_FALSE(C<QCheckBox>("cbClockNotify")->isChecked());
    EXPECT_EQ(dialog_.settingsBytes(), (std::array<std::uint8_t, 4>{0xFB, 0xEF, 0x12, 0x34}));
    EXPECT_TRUE(C<QLabel>("lblTime")->text().startsWith("Device Time: "));
    EXPECT_TRUE(setSettings->isEnabled());
    EXPECT_EQ(server_->counters().requests, 3u);
    // MYRK5_SHOTS=folder saves what the dialog looks like, for a person to check.
    if (const QByteArray dir = qgetenv("MYRK5_SHOTS"); !dir.isEmpty())
        dialog_.grab().save(QString::fromLocal8Bit(dir) + "/configure.png");

    C<QRadioButton>("rbnDelay1")->click();
    EXPECT_TRUE(C<QPushButton>("btnSetAlarmDelay")->isEnabled());
}

TEST_F(DialogTest, UpdateRules)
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
    EXPECT_EQ(midnight, "Device Time: " + QLocale::system().toString(QDate(2021, 3, 15), QLocale::ShortFormat));
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, 13, 15, 0, 0, 0);
    dialog_.UpdateClock(b[0], b[1], b[2], b[3]);
    EXPECT_EQ(C<QLabel>("lblTime")->text(), midnight) << "an invalid clock keeps the text";

    // A full date and time is shown whole, inside its group box.
    EncodeDateTimeToHexBytesStr(b[0], b[1], b[2], b[3], 2021, 12, 28, 23, 58, 59);
    dialog_.UpdateClock(b[0], b[1], b[2], b[3]);
    auto* time = C<QLabel>("lblTime");
    EXPECT_LE(time->fontMetrics().horizontalAdvance(time->text()), time->width()) << time->text().toStdString();
    EXPECT_LE(time->geometry().right(), C<QGroupBox>("GroupBox2")->width());
    EXPECT_EQ(messages_.size(), 1);
}

TEST_F(DialogTest, CommandsShowTheirCompletionAndHoldTheButtons)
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

    C<QPushButton>("btnGo")->click();  // nothing chosen: Erase Log
    ASSERT_TRUE(WaitUntil([&] { return dialog_.statusText() == "Erase Log Complete."; }));
    EXPECT_EQ(C<QComboBox>("cbxMisc")->currentIndex(), 0);
    EXPECT_EQ(server_->withDevice([](sim::SimDevice& d) { return d.state().settings[0]; }), 0xFF);
}

TEST_F(DialogTest, CustomDatesOutsideTheClockRangeAreRefused)
{
    dialog_.show();
    auto* date = C<QDateEdit>("dtpDate");
    date->setDate(QDate(2015, 12, 31));
    EXPECT_EQ(messages_, QStringList{"Device Date must be greater then 2015"});
    EXPECT_EQ(date->date(), QDate(2016, 1, 1));
    date->setDate(QDate(2016, 1, 1));
    date->setDate(QDate(2064, 1, 1));
    EXPECT_EQ(messages_.size(), 2);
    EXPECT_EQ(date->date(), QDate(2063, 12, 31));
}

TEST_F(DialogTest, UnplugClosesTheDialog)
{
    ShowAndRead();
    dialog_.setDevice(nullptr);
    EXPECT_FALSE(dialog_.isVisible());
}
