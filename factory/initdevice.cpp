/*
 * Writes a serial into a device's slots and asks for it back, with log erase and clock setting
 * first if the options ask for them. start hands the coroutine run to runner_, which carries it
 * over its waits. Each way out of run stores its result in end_, and the handler of the runner's
 * finished signal passes that on. The first step that fails ends the run.
 */
#include "factory/initdevice.h"

#include <QDateTime>

#include "config/configcommands.h"
#include "device/identity.h"
#include "device/serial.h"

namespace myrk5 {

using std::chrono::milliseconds;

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

DeviceInitializer::DeviceInitializer(QObject* parent) : QObject(parent)
{
    connect(&runner_, &SequenceRunner::finished, this, [this] { emit finished(end_); });
}

bool DeviceInitializer::start(DeviceLink* link, std::optional<InitOptions> options, const QString& serial,
                              bool testMemory, std::function<bool()> makeOv5x)
{
    if (runner_.isRunning())
        return false;
    // Set before the run so that one cut short, without reaching end(), reports Stopped and not
    // the result of the run before.
    end_ = InitEnd::Stopped;
    return runner_.start(link, run(options, serial, testMemory, std::move(makeOv5x)));
}

// Any await that does not end as planned ends the run; nothing more is sent.
#define MYRK5_PAUSE_OR_END(ms_)                                   \
    {                                                             \
        const Wake w_ = co_await runner_.pause(milliseconds(ms_)); \
        if (w_ != Wake::Timeout) {                                \
            end(w_ == Wake::Removed ? InitEnd::Removed : InitEnd::Stopped); \
            co_return;                                            \
        }                                                         \
    }
// A refused send counts as removal. The co_return must stand in run itself, which a helper
// function could not do for it.
#define MYRK5_SEND_OR_END(...)                  \
    if (!runner_.send(__VA_ARGS__)) {           \
        end(InitEnd::Removed);                  \
        co_return;                              \
    }

Sequence DeviceInitializer::run(std::optional<InitOptions> options, QString serial, bool testMemory,
                                std::function<bool()> makeOv5x)
{
    const Wake claimed = co_await runner_.claim(milliseconds(kClaimWaitMs));
    if (claimed != Wake::Ready) {
        // Timeout means Busy here, whereas a pause is expected to end in Timeout.
        end(claimed == Wake::Removed ? InitEnd::Removed : claimed == Wake::Timeout ? InitEnd::Busy : InitEnd::Stopped);
        co_return;
    }
    if (options) {
        if (options->clearLog) {
            MYRK5_SEND_OR_END(EraseLog1Report(options->eraseGuard), rtEraseLog, DataHandler::DeviceRead)
            MYRK5_PAUSE_OR_END(500)
            MYRK5_SEND_OR_END(EraseLog2Report(), rtEraseLog, DataHandler::DeviceRead)
        }
        MYRK5_PAUSE_OR_END(1000)
        if (options->setClock) {
            MYRK5_SEND_OR_END(SetClockReport(QDateTime::currentDateTime()), std::nullopt, DataHandler::DeviceRead,
                              false)
        }
        emit optionsWritten();
    }
    // The test memory is cleared in both modes.
    for (std::uint8_t i = 0; i < 16; ++i) {
        // Sixteen slots of four 0xFF bytes each; with the pauses of 50 ms the loop takes about 0.8
        // s or more.
        MYRK5_SEND_OR_END(SlotReport(true, i, 0xFF, 0xFF, 0xFF, 0xFF), std::nullopt, DataHandler::DeviceReadSerial)
        MYRK5_PAUSE_OR_END(50)
    }
    std::uint8_t byte1 = 0, byte2 = 0, byte3 = 0, byte4 = 0, byte5 = 0;
    // Five bytes fill one slot and a quarter: slot 0 takes byte5 to byte2, slot 1 takes byte1 and
    // three bytes of 0xFF.
    EncodeSerialToHexBytesStr(serial.toStdString(), byte5, byte4, byte3, byte2, byte1);
    MYRK5_SEND_OR_END(SlotReport(testMemory, 0, byte5, byte4, byte3, byte2), rtNone, DataHandler::DeviceRead)
    MYRK5_PAUSE_OR_END(1000)
    MYRK5_SEND_OR_END(SlotReport(testMemory, 1, byte1, 0xFF, 0xFF, 0xFF), rtNone, DataHandler::DeviceRead)
    if (makeOv5x && makeOv5x()) {
        // The product id goes high byte first: 0x1234 would be sent as 0x12, 0x34.
        MYRK5_PAUSE_OR_END(500)
        MYRK5_SEND_OR_END(SlotReport(testMemory, 15, 0x00, 0x00, std::uint8_t(PID_OV5X >> 8), std::uint8_t(PID_OV5X)),
                          rtNone, DataHandler::DeviceRead)
    }
    MYRK5_SEND_OR_END(MakeReport(testMemory ? CMD_READ_TEST_SERIAL : CMD_READ_SERIAL), rtReadSerialCompare,
                      DataHandler::DeviceRead)
    const Wake replied = co_await runner_.reply(milliseconds(kReplyWaitMs));
    if (replied == Wake::Timeout)
        runner_.dropPending(rtReadSerialCompare);
    // Replied says that an answer came, not that the serials match; its bytes are not looked at
    // here.
    end(replied == Wake::Ready     ? InitEnd::Replied
        : replied == Wake::Timeout ? InitEnd::NoReply
        : replied == Wake::Removed ? InitEnd::Removed
                                   : InitEnd::Stopped);
}

}  // namespace myrk5
