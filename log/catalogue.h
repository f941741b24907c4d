// The event catalogue: event codes to the texts the log grid shows.
#pragma once

#include <QLatin1StringView>
#include <QString>
#include <cstdint>
#include <string_view>

#include "log/codec.h"

namespace myrk5 {

struct LogRow;

// Event texts; the grid's colouring and the search recognise rows by them.
inline constexpr QLatin1StringView TURN_OFF {"Turn Off"};
inline constexpr QLatin1StringView TURN_ON {"Turn On"};
inline constexpr QLatin1StringView MANUAL_RESET {"Manual Reset via Side Buttons"};
inline constexpr QLatin1StringView LOG_ERASED {"Log Erased"};
inline constexpr QLatin1StringView SETUP_ENTERED {"Setup Entered"};
inline constexpr QLatin1StringView LOG_DOWNLOAD {"Log Download Requested"};
inline constexpr QLatin1StringView MYRK_READY {"MYRK Ready"};
inline constexpr QLatin1StringView CLOCK_SET {"Clock Set"};
inline constexpr QLatin1StringView RADIO_FAULT {"Radio Fault"};
inline constexpr QLatin1StringView ALARM_DELAY {"Alarm Delay Set"};
inline constexpr QLatin1StringView CLOCK_BEFORE_SET {"Clock Before Setting"};
inline constexpr QLatin1StringView BATTERY_INSERTED {"Battery Inserted"};
inline constexpr QLatin1StringView BATTERY_RECOVERED {"Battery Recovered"};
inline constexpr QLatin1StringView BATTERY_LOW {"Battery Low"};
inline constexpr QLatin1StringView BATTERY_VOLTAGE {"Battery Voltage"};
inline constexpr QLatin1StringView BATTERY_CHARGER {"Battery Charge Chip"};
inline constexpr QLatin1StringView STFAULT_ACCEL {"Self Test Fault Accel"};
inline constexpr QLatin1StringView STFAULT_LOG {"Log Pointer Reset"};
inline constexpr QLatin1StringView STFAULT_RTC_CHIP {"Self Test Fault RTC Chip"};
inline constexpr QLatin1StringView STFAULT_TEMP {"Self Test Fault TEMP"};
inline constexpr QLatin1StringView STBUILD_CHANGED {"Software Build Number xxx Installed"};
inline constexpr QLatin1StringView STFAULT_RTC_BAT {"Clock Needs Set"};
inline constexpr QLatin1StringView WATCHDOG {"Watchdog Reset"};
inline constexpr QLatin1StringView LOG_RESET_REASON {"Log Reset Reason"};
inline constexpr QLatin1StringView LOG_SYSTEM_STATE {"Log System State"};
inline constexpr QLatin1StringView STSETTINGS_CHANGED {"Settings Changed"};
inline constexpr QLatin1StringView ALARM_RESET {"Alarm Reset via Side Buttons"};
inline constexpr QLatin1StringView MANUAL_ACK {"Evac/RollCall/ParCheck Acknowledge"};
inline constexpr QLatin1StringView PAR_CHECK {"Par Check"};
inline constexpr QLatin1StringView ROLL_CALL {"Roll Call"};
inline constexpr QLatin1StringView EVACUATE {"Evacuate"};
inline constexpr QLatin1StringView OTHER_ALARM {"Other Unit in Alarm"};
inline constexpr QLatin1StringView PAR_ACK {"Par Ack"};
inline constexpr QLatin1StringView ROLL_CALL_ACK {"Roll Call Ack"};
inline constexpr QLatin1StringView EVAC_ACK {"Evac Ack"};
inline constexpr QLatin1StringView OTHER_ACK {"Other Unit Ack"};
inline constexpr QLatin1StringView LOG_SIGNAL_LOST {"RF Signaled Lost"};
inline constexpr QLatin1StringView LOG_SIGNAL_ACQUIRED {"RF Signaled Acquired"};
inline constexpr QLatin1StringView LOG_ABANDON {"Abandon"};
inline constexpr QLatin1StringView LOG_ABANDON_RESET {"Abandon Clear"};
inline constexpr QLatin1StringView LOG_WITHDRAW {"Voluntary Withdrawal"};
inline constexpr QLatin1StringView LOG_WITHDRAW_RESET {"Voluntary Withdrawal Reset"};
inline constexpr QLatin1StringView RTD_TEMP {"RTD Temp"};
inline constexpr QLatin1StringView INT_HEAT_ALARM {"Internal Heat Alarm Activated"};
inline constexpr QLatin1StringView INT_HEAT_COOLED {"Internal Heat Alarm cooled off"};
inline constexpr QLatin1StringView EXT_TEMP {"External Temp Value"};
inline constexpr QLatin1StringView INT_TEMP {"Internal Temp Value"};
inline constexpr QLatin1StringView HEAT_ALARM_RESET {"Heat Alarm Reset"};
inline constexpr QLatin1StringView PRE_ALARM_ALERT {"Pre-Alarm Alert"};
inline constexpr QLatin1StringView ALARM_AUTO_ACT {"Alarm Auto Activation"};
inline constexpr QLatin1StringView ALARM_MAN_ACT {"Alarm Manual Activation"};

// Whether an entry is shown at all: code 255 never is; codes for factory mode only are
// shown in user mode too when the entry carries the "BAD" mark.
bool IsEventShown(int EventType, std::uint32_t EventData, bool FactoryMode);

// Event text of a shown entry written as UTF-8 into a fixed buffer; the fast
// path of the loader and the command-line tool.
struct EventText {
    static constexpr int kCapacity = 96;
    char Text[kCapacity];
    int Length = 0;
    std::string_view View() const { return {Text, std::size_t(Length)}; }
};
// decimalSeparator is UTF-8 (at most 8 bytes are used). False when not shown.
bool FormatEventText(int EventType, std::uint32_t EventData, bool FactoryMode, std::string_view decimalSeparator,
                     EventText& out);

// The "BAD" mark: the download's failure marker, except where it is an ordinary value.
bool IsBadEvent(int EventType, std::uint32_t EventData);

// Fills the row's order number, event text, "BAD" mark and data value when the
// entry is shown and returns true; otherwise leaves the row as it was.
bool DisplayEventType(int EventType, std::uint32_t EventData, bool FactoryMode, const QString& DecimalSeparator,
                      int RowNumber, LogRow& Row);
// Splits the entry and asks DisplayEventType; false for code 255.
bool DecodeEvent(const TLogEntry& Entry, bool FactoryMode, const QString& DecimalSeparator, int RowNumber, LogRow& Row);

} // namespace myrk5
