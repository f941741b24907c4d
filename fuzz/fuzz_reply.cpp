// One 64-byte device reply -> what the program does with it for each pending kind:
// the traffic echo, then the decoding the session and the dialogs do for that kind.
// The session turns a std::exception into an error message, so one is allowed here.
#include <QString>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <span>

#include "acquisition/logdownload.h"
#include "config/configcommands.h"
#include "protocol/hex.h"
#include "protocol/serial.h"
#include "device/session.h"
#include "protocol/version.h"
#include "fuzz/fuzz_check.h"
#include "log/codec.h"

using namespace myrk5;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    T64ByteArr reply {};
    std::copy_n(data, std::min(size, reply.size()), reply.begin());
    for (int k = rtNone; k <= rtReadFlags; ++k) {
        const auto kind = THidRequestType(k);
        try {
            const ReplyEcho e = EchoReply(reply, kind);
            FUZZ_CHECK(e.lines.size() <= 8);
            switch (kind) {
            case rtReadAlarmDelay: {
                const QString hex = QString::fromStdString(HexText(std::span(reply).subspan(2, 1)) +
                                                           HexText(std::span(reply).subspan(3, 1)));
                const auto value = AlarmDelayValue(hex);
                FUZZ_CHECK(value.has_value()); // two bytes always give four hex digits
                FUZZ_CHECK(*value == (reply[2] << 8 | reply[3]));
                if (const auto i = AlarmDelayIndex(hex))
                    FUZZ_CHECK(*i >= 0 && *i < int(kAlarmDelays.size()));
                break;
            }
            case rtReadClock:
                if (const auto t = DeviceClockTime(reply[4], reply[5], reply[6], reply[7]))
                    FUZZ_CHECK(t->isValid());
                break;
            case rtReadSerialCompare:
            case rtGetSerial: {
                const std::string serial = DecodeHexBytesToSerial(reply[4], reply[5], reply[6], reply[7], reply[8]);
                FUZZ_CHECK(serial.size() >= 8);
                break;
            }
            case rtReadBuildNumber: {
                std::string text = e.text;
                const std::string build = ExtractBuildNumber(text);
                const std::string radio = ExtractRadioVersion(text);
                FUZZ_CHECK(build.size() <= e.text.size());
                (void)radio;
                break;
            }
            case rtReadLog:
                for (int i = 0; i < 8; ++i) {
                    const auto entry = std::span<const std::uint8_t>(reply).subspan(8 * i, 8);
                    (void)IsEndOfLogEntry(entry);
                    (void)IsValidData(entry);
                    (void)IsValidYear(entry);
                }
                break;
            default: break;
            }
        } catch (const std::exception&) {
        }
    }
    for (const auto& line : EchoAllGroups(reply))
        FUZZ_CHECK(!line.empty());
    return 0;
}
