#include <gtest/gtest.h>

#include "log/catalogue.h"
#include "log/logrow.h"

using namespace myrk5;

namespace {

struct EventCase {
    int code;
    std::uint32_t data;
    bool factory;
    const char* text; // nullptr: not shown
    bool bad;
};

void PrintTo(const EventCase& c, std::ostream* os)
{
    *os << c.code << " data " << c.data << (c.factory ? " factory" : " user");
}

class Catalogue : public ::testing::TestWithParam<EventCase> { };

TEST_P(Catalogue, GivesTextAndMarks)
{
    const EventCase& c = GetParam();
    LogRow row;
    const bool shown = DisplayEventType(c.code, c.data, c.factory, QStringLiteral("."), 7, row);
    ASSERT_EQ(shown, c.text != nullptr);
    if (!shown)
        return;
    EXPECT_EQ(row.Event, QString::fromUtf8(c.text));
    EXPECT_EQ(row.Bad, c.bad);
    EXPECT_EQ(row.Data, c.data);
    EXPECT_EQ(row.Order, 7);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Catalogue,
    ::testing::Values(
        // rule N
        EventCase {0, 0x000000, false, "Turn Off", false}, EventCase {0, 0xFFFFFF, false, "Turn Off", false},
        EventCase {0, 0xFA0000, false, "Turn Off", true}, EventCase {0, 300, false, "Turn Off 300", false},
        EventCase {196, 0, false, "Evacuate", false},
        EventCase {193, 12, false, "Evac/RollCall/ParCheck Acknowledge 12", false},
        EventCase {203, 0xFA0000, false, "RF Signaled Acquired", true},
        // 204 to 207 take the failure marker as an ordinary value
        EventCase {204, 0xFA0000, false, "Abandon", false},
        EventCase {207, 0xFA0000, false, "Voluntary Withdrawal Reset", false},
        EventCase {208, 0xFA0001, false, "RTD Temp 16384001", false},
        // heat alarm gets a "c"
        EventCase {209, 65, false, "Internal Heat Alarm Activated 65c", false},
        EventCase {209, 0, false, "Internal Heat Alarm Activated", false},
        // rule V
        EventCase {6, 0x323130, false, "MYRK Ready V2.1.0", false}, EventCase {6, 0, false, "MYRK Ready", false},
        EventCase {6, 0xFA0000, false, "MYRK Ready", true},
        EventCase {6, 0x41E942, false, "MYRK Ready VA.\u00e9.B", false},
        // rule T
        EventCase {7, 0x1CD149, false, "Clock Set 14 1:05:09 PM", false},
        EventCase {7, 0xFFFFFF, false, "Clock Set", false},
        EventCase {10, 0, false, "Clock Before Setting 01 12:00:00 AM", false},
        EventCase {7, 0xFA0000, false, "Clock Set 29 12:00:00 AM", true},
        // rule H, factory only
        EventCase {183, 0x00A1F3, true, "Log Reset Reason 00A1F3", false},
        EventCase {183, 0x00A1F3, false, nullptr, false}, EventCase {8, 0, true, "Radio Fault 000000", false},
        EventCase {8, 0xFFFFFF, true, "Radio Fault", false},
        EventCase {184, 0xABCDEF, true, "Log System State ABCDEF", false},
        EventCase {8, 0x123456, false, nullptr, false},
        // a damaged entry is never hidden: user mode shows it, marked, as factory mode does
        EventCase {183, 0xFA0000, false, "Log Reset Reason FA0000", true},
        EventCase {8, 0xFA0000, false, "Radio Fault FA0000", true},
        // rule M
        EventCase {9, 250, false, "Alarm Delay Set 250ms", false},
        EventCase {9, 0, false, "Alarm Delay Set 0ms", false}, EventCase {9, 0xFFFFFF, false, "Alarm Delay Set", false},
        // rule C
        EventCase {18, 345, false, "Battery Low 3.45", false},
        EventCase {17, 410, false, "Battery Recovered 4.1", false},
        EventCase {16, 400, false, "Battery Inserted 4", false}, EventCase {16, 0, false, "Battery Inserted 0", false},
        EventCase {16, 5, false, "Battery Inserted 0.05", false},
        EventCase {19, 0xFFFFFF, false, "Battery Voltage?", false},
        EventCase {20, 0xFFFFFF, false, "Battery Charge Chip?", false},
        EventCase {20, 0xFFFFFE, false, "Battery Charge Chip 167772.14", false},
        EventCase {19, 0xFA0000, false, "Battery Voltage 163840", true},
        // rule D
        EventCase {211, 25, false, "External Temp Value 25", false},
        EventCase {212, 0, false, "Internal Temp Value 0", false},
        EventCase {212, 0xFFFFFF, false, "Internal Temp Value", false},
        // rule B
        EventCase {180, 1234, false, "Software Build Number 1234 Installed", false},
        EventCase {180, 0xFFFFFF, false, "Software Build Number ? Installed", false},
        EventCase {180, 0, false, "Software Build Number 0 Installed", false},
        // fixed texts
        EventCase {181, 99, false, "Clock Needs Set", false}, EventCase {185, 0, false, "Settings Changed", false},
        EventCase {182, 5, true, "Watchdog Reset", false}, EventCase {182, 0, false, nullptr, false},
        EventCase {182, 0xFFFFFF, false, nullptr, false}, EventCase {182, 0xFA0000, false, "Watchdog Reset", true},
        // rule U: codes outside the table
        EventCase {100, 7, true, "100 7", false}, EventCase {100, 0, true, "100", false},
        EventCase {100, 0xFA0000, true, "100", true}, EventCase {11, 1, true, "11 1", false},
        EventCase {254, 0xFFFFFF, true, "254", false}, EventCase {100, 7, false, nullptr, false},
        EventCase {100, 0xFA0000, false, "100", true}));

TEST(Catalogue, EveryCodeHasItsText)
{
    const struct {
        int code;
        QLatin1StringView constant;
        const char* text;
    } table[] = {
        {0, TURN_OFF, "Turn Off"},
        {1, TURN_ON, "Turn On"},
        {2, MANUAL_RESET, "Manual Reset via Side Buttons"},
        {3, LOG_ERASED, "Log Erased"},
        {4, SETUP_ENTERED, "Setup Entered"},
        {5, LOG_DOWNLOAD, "Log Download Requested"},
        {6, MYRK_READY, "MYRK Ready"},
        {7, CLOCK_SET, "Clock Set"},
        {8, RADIO_FAULT, "Radio Fault"},
        {9, ALARM_DELAY, "Alarm Delay Set"},
        {10, CLOCK_BEFORE_SET, "Clock Before Setting"},
        {16, BATTERY_INSERTED, "Battery Inserted"},
        {17, BATTERY_RECOVERED, "Battery Recovered"},
        {18, BATTERY_LOW, "Battery Low"},
        {19, BATTERY_VOLTAGE, "Battery Voltage"},
        {20, BATTERY_CHARGER, "Battery Charge Chip"},
        {176, STFAULT_ACCEL, "Self Test Fault Accel"},
        {177, STFAULT_LOG, "Log Pointer Reset"},
        {178, STFAULT_RTC_CHIP, "Self Test Fault RTC Chip"},
        {179, STFAULT_TEMP, "Self Test Fault TEMP"},
        {180, STBUILD_CHANGED, "Software Build Number xxx Installed"},
        {181, STFAULT_RTC_BAT, "Clock Needs Set"},
        {182, WATCHDOG, "Watchdog Reset"},
        {183, LOG_RESET_REASON, "Log Reset Reason"},
        {184, LOG_SYSTEM_STATE, "Log System State"},
        {185, STSETTINGS_CHANGED, "Settings Changed"},
        {192, ALARM_RESET, "Alarm Reset via Side Buttons"},
        {193, MANUAL_ACK, "Evac/RollCall/ParCheck Acknowledge"},
        {194, PAR_CHECK, "Par Check"},
        {195, ROLL_CALL, "Roll Call"},
        {196, EVACUATE, "Evacuate"},
        {197, OTHER_ALARM, "Other Unit in Alarm"},
        {198, PAR_ACK, "Par Ack"},
        {199, ROLL_CALL_ACK, "Roll Call Ack"},
        {200, EVAC_ACK, "Evac Ack"},
        {201, OTHER_ACK, "Other Unit Ack"},
        {202, LOG_SIGNAL_LOST, "RF Signaled Lost"},
        {203, LOG_SIGNAL_ACQUIRED, "RF Signaled Acquired"},
        {204, LOG_ABANDON, "Abandon"},
        {205, LOG_ABANDON_RESET, "Abandon Clear"},
        {206, LOG_WITHDRAW, "Voluntary Withdrawal"},
        {207, LOG_WITHDRAW_RESET, "Voluntary Withdrawal Reset"},
        {208, RTD_TEMP, "RTD Temp"},
        {209, INT_HEAT_ALARM, "Internal Heat Alarm Activated"},
        {210, INT_HEAT_COOLED, "Internal Heat Alarm cooled off"},
        {211, EXT_TEMP, "External Temp Value"},
        {212, INT_TEMP, "Internal Temp Value"},
        {213, HEAT_ALARM_RESET, "Heat Alarm Reset"},
        {224, PRE_ALARM_ALERT, "Pre-Alarm Alert"},
        {225, ALARM_AUTO_ACT, "Alarm Auto Activation"},
        {226, ALARM_MAN_ACT, "Alarm Manual Activation"},
    };
    ASSERT_EQ(std::size(table), 51u);
    for (const auto& t : table) {
        EXPECT_EQ(t.constant, QLatin1StringView(t.text)) << t.code;
        LogRow row;
        ASSERT_TRUE(DisplayEventType(t.code, 0xFFFFFF, true, QStringLiteral("."), 1, row)) << t.code;
        // Bare text for "no data", apart from the rules that add a marker.
        if (t.code == 180)
            EXPECT_EQ(row.Event, QStringLiteral("Software Build Number ? Installed"));
        else if (t.code >= 16 && t.code <= 20)
            EXPECT_EQ(row.Event, QString(t.constant) + u'?');
        else
            EXPECT_EQ(row.Event, t.constant) << t.code;
    }
    // Every other code is a number, shown in factory mode only.
    int outside = 0;
    for (int code = 0; code < 255; ++code) {
        LogRow row;
        if (DisplayEventType(code, 0, true, QStringLiteral("."), 1, row) && row.Event == QString::number(code))
            ++outside;
    }
    EXPECT_EQ(outside, 255 - 51);
}

TEST(Catalogue, HundredthsUseTheGivenSeparator)
{
    LogRow row;
    ASSERT_TRUE(DisplayEventType(18, 345, false, QStringLiteral(","), 1, row));
    EXPECT_EQ(row.Event, QStringLiteral("Battery Low 3,45"));
    ASSERT_TRUE(DisplayEventType(18, 345, false, QString(QChar(0x066B)), 1, row));
    EXPECT_EQ(row.Event, QStringLiteral("Battery Low 3\u066B45"));
}

TEST(Catalogue, HiddenEntryLeavesTheRowAsItWas)
{
    LogRow row;
    row.Order = 3;
    row.Event = QStringLiteral("Turn On");
    row.Data = 12;
    EXPECT_FALSE(DisplayEventType(182, 5, false, QStringLiteral("."), 4, row));
    EXPECT_EQ(row.Order, 3);
    EXPECT_EQ(row.Event, QStringLiteral("Turn On"));
    EXPECT_FALSE(row.Bad);
    EXPECT_EQ(row.Data, 12u);
}

TEST(DecodeEvent, SplitsTheEntryAndNeverShowsCode255)
{
    const std::uint8_t evac[8] = {0xC4, 0x00, 0x01, 0x2C, 0x57, 0x1C, 0xD1, 0x49};
    LogRow row;
    ASSERT_TRUE(DecodeEvent(TLogEntry::FromBytes(evac), false, QStringLiteral("."), 1, row));
    EXPECT_EQ(row.Event, QStringLiteral("Evacuate 300"));
    EXPECT_EQ(row.Data, 300u);

    const std::uint8_t end[8] = {0xFF, 0xAD, 0xBE, 0xEF, 0, 0, 0, 0};
    LogRow untouched;
    EXPECT_FALSE(DecodeEvent(TLogEntry::FromBytes(end), true, QStringLiteral("."), 1, untouched));
    EXPECT_TRUE(untouched.Event.isEmpty());
}

} // namespace
