#include "protocol/reports.h"

#include <algorithm>

#include "protocol/timetext.h"

namespace myrk5 {

TReport ReadFlagsReport()
{
    TReport r; // zero-filled
    r.Data[0] = CMD_READ_FLAGS;
    return r;
}

TReport ReadAlarmDelayReport() { return MakeReport(CMD_READ_ALARM_DELAY); }
TReport ReadClockReport() { return MakeReport(CMD_READ_CLOCK); }

TReport SetClockReport(const QDateTime& time)
{
    TReport r = MakeReport(CMD_SET_CLOCK);
    EncodeDateTimeToHexBytesStr(r.Data[4], r.Data[5], r.Data[6], r.Data[7], time);
    return r;
}

TReport SetAlarmDelayReport(std::optional<std::uint16_t> value)
{
    TReport r = MakeReport(CMD_SET_ALARM_DELAY);
    if (value) {
        r.Data[2] = std::uint8_t(*value >> 8);
        r.Data[3] = std::uint8_t(*value);
    }
    return r;
}

TReport WriteFlagsReport(const Bytes4& s, bool manualActivation, bool clockNotifyOff)
{
    TReport r = MakeReport(CMD_WRITE_FLAGS);
    r.Data[4] = manualActivation ? s[0] | kManualActivationBit : s[0] & ~kManualActivationBit;
    r.Data[5] = clockNotifyOff ? s[1] | kClockNotifyOffBit : s[1] & ~kClockNotifyOffBit;
    r.Data[6] = s[2];
    r.Data[7] = s[3];
    return r;
}

TReport RadioReset1Report()
{
    TReport r = MakeReport(CMD_RADIO_RESET_1);
    r.Data[1] = 0x01;
    return r;
}

TReport RadioReset2Report()
{
    TReport r = MakeReport(CMD_RADIO_RESET_2);
    r.Data[1] = r.Data[2] = r.Data[3] = 0x00;
    return r;
}

namespace {
TReport Guarded(std::uint8_t command, const EraseGuard& guard)
{
    TReport r = MakeReport(command);
    std::copy(guard.begin(), guard.end(), r.Data.begin() + 1);
    return r;
}
} // namespace

TReport EraseLog1Report(const EraseGuard& guard) { return Guarded(CMD_ERASE_LOG_1, guard); }
TReport EraseLog2Report() { return MakeReport(CMD_ERASE_LOG_2); }
TReport FillLogReport(const EraseGuard& guard) { return Guarded(CMD_FILL_LOG, guard); }

TReport MotionReport(bool on)
{
    TReport r = MakeReport(CMD_SET_MOTION);
    r.Data[2] = 0x00;
    r.Data[3] = on ? 0x20 : 0x00;
    return r;
}

TReport ReadVersionReport()
{
    TReport r = MakeReport(CMD_READ_VERSION);
    r.Data[1] = r.Data[2] = r.Data[3] = 0x00;
    return r;
}

TReport ReadSerialReport(bool testMemory) { return MakeReport(testMemory ? CMD_READ_TEST_SERIAL : CMD_READ_SERIAL); }

TReport SlotReport(bool testMemory, std::uint8_t slot, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                   std::uint8_t b7)
{
    TReport r = MakeReport(testMemory ? CMD_WRITE_TEST_SLOT : CMD_WRITE_ID_SLOT);
    r.Data[3] = slot;
    r.Data[4] = b4;
    r.Data[5] = b5;
    r.Data[6] = b6;
    r.Data[7] = b7;
    return r;
}

TReport LogRequestReport(std::uint8_t command)
{
    TReport r;
    r.ReportID = 0;
    r.Data.fill(0x00);
    std::fill_n(r.Data.begin() + 1, 7, 0xFF);
    r.Data[0] = command;
    return r;
}

} // namespace myrk5
