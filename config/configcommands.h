// The configuration commands: the sequences that send their reports (read the
// settings, set the clock, the alarm delay, the flags, reset the radio, the
// factory test commands) and the values they deal in. Qt Core only: the dialog
// and the command-line tool both run them.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "device/result.h"
#include "device/sequence.h"
#include "protocol/replies.h"
#include "protocol/reports.h"
#include "device/session.h"

namespace myrk5 {

// ---- values ------------------------------------------------------------------

// The four delay choices: captions, the value sent, and the value read back.
struct AlarmDelayChoice {
    const char* caption;
    std::uint16_t sent;
    std::uint16_t readBack; // sent / 10
};
inline constexpr std::array<AlarmDelayChoice, 4> kAlarmDelays {
    {{"25ms", 30, 3}, {"125ms", 125, 12}, {"250ms", 250, 25}, {"500ms", 500, 50}}};
// Index of the choice whose read-back value is the four hex digits; nothing for another value.
std::optional<int> AlarmDelayIndex(const QString& hex4);
// The four hex digits as a number; nothing when they are not hex.
std::optional<std::uint16_t> AlarmDelayValue(const QString& hex4);

// The clock bytes as a local date and time, read back through the decoder's own
// text as the dialog does; nothing when that text is no valid date and time.
std::optional<QDateTime> DeviceClockTime(std::uint8_t b4, std::uint8_t b3, std::uint8_t b2, std::uint8_t b1);

// Custom clock times the packed time stamp can hold and the dialog accepts.
inline const QDate kLowestClockDate {2016, 1, 1};
inline const QDate kHighestClockDate {2063, 12, 31};

// Factory test commands, in the order of the dialog's list.
enum class TestCommand { EraseLog, FillLog, MotionOff, MotionOn };
const char* TestCommandCaption(TestCommand c);
const char* TestCommandDoneText(TestCommand c);

// ---- sequences ---------------------------------------------------------------

// What the device reported during a command: each value once its reply is in.
struct DeviceSettings {
    std::optional<Bytes4> flags; // setting bytes 4..7
    std::optional<QString> alarmDelay; // four hex digits, as read
    std::optional<Bytes4> clock; // packed time stamp
};

// How a configuration command ended, and the values the device reported meanwhile. The
// message is the completion text ("Set Clock Complete.") when it is done, else why not.
struct ConfigResult : OpResult {
    DeviceSettings values;
};

// Whether a device clock read back `elapsedMs` after it was set to `set` holds that time: the
// device keeps whole seconds and runs on from them.
bool ClockHoldsTheTimeSet(const QDateTime& set, const QDateTime& read, qint64 elapsedMs);

// Runs one configuration command at a time on the session's device. A command
// asked for while one runs is refused (start returns false): the dialog
// disables its buttons meanwhile, and the command line runs one at a time.
class DeviceConfig : public QObject {
    Q_OBJECT
public:
    using ms = std::chrono::milliseconds;
    // How long a command waits for the link to be free, and for each reply.
    static constexpr ms kClaimWait {3000};
    static constexpr ms kReplyWait {3000};
    static constexpr ms kPause {1000};
    static constexpr ms kResetPause {5000};

    explicit DeviceConfig(DeviceSession* session, QObject* parent = nullptr);

    bool isRunning() const { return runner_.isRunning(); }
    // Stops the running command at its next step (the dialog closed, the program ends).
    void stop() { runner_.stop(); }

    // Flags, alarm delay and clock, each awaited.
    bool readSettings();
    // Each change is read back: done only when the device reads back what was set.
    bool setClock(const QDateTime& time);
    bool setAlarmDelay(std::optional<std::uint16_t> value);
    bool writeFlags(const Bytes4& settings, bool manualActivation, bool clockNotifyOff);
    bool resetRadio();
    bool runTest(TestCommand command, const EraseGuard& guard);
    // Reads only the flags, only the alarm delay, or only the clock.
    bool readFlags();
    bool readAlarmDelay();
    bool readClock();

    // The same commands as steps of another operation, on its runner (which takes the claim).
    Task<ConfigResult> clockRead(SequenceRunner& r);
    Task<ConfigResult> clockSet(SequenceRunner& r, QDateTime time);

    // Shorter pauses and waits for tests.
    void setTimings(ms pause, ms resetPause, ms replyWait)
    {
        pause_ = pause;
        resetPause_ = resetPause;
        replyWait_ = replyWait;
    }

signals:
    void started();
    // Emitted once per command, after its last step, whatever the outcome.
    void finished(const myrk5::ConfigResult& result);

private:
    using Op = Task<ConfigResult>;
    bool run(std::function<Op(SequenceRunner&)> op);
    Task<bool> claimed(SequenceRunner& r, ConfigResult& out);
    Task<bool> paused(SequenceRunner& r, ConfigResult& out, ms duration);
    bool sent(SequenceRunner& r, ConfigResult& out, const TReport& report, std::optional<THidRequestType> kind);
    Task<std::optional<T64ByteArr>> read(SequenceRunner& r, ConfigResult& out, TReport report, THidRequestType kind);
    Task<bool> answered(SequenceRunner& r, ConfigResult& out, TReport report, THidRequestType kind);
    Task<std::optional<T64ByteArr>> changed(SequenceRunner& r, ConfigResult& out, TReport write, TReport readBack,
                                            THidRequestType kind);
    Op readSequence(SequenceRunner& r, bool flags, bool delay, bool clock);
    Op setClockSequence(SequenceRunner& r, QDateTime time);
    Op setAlarmDelaySequence(SequenceRunner& r, std::optional<std::uint16_t> value);
    Op writeFlagsSequence(SequenceRunner& r, TReport report);
    Op resetRadioSequence(SequenceRunner& r);
    Op testSequence(SequenceRunner& r, TestCommand command, EraseGuard guard);

    QPointer<DeviceSession> session_;
    SequenceRunner runner_;
    std::optional<ConfigResult> last_;
    ms pause_ = kPause;
    ms resetPause_ = kResetPause;
    ms replyWait_ = kReplyWait;
};

} // namespace myrk5

Q_DECLARE_METATYPE(myrk5::ConfigResult)
