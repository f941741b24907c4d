// Initialising a device: the options (log erase, clock) and the serial writes
// with their read-back request, run as one sequence on the UI thread. The
// read-back reply itself goes to the session's DeviceRead, which compares it.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

#include "device/protocol.h"
#include "device/sequence.h"

namespace myrk5 {

struct InitOptions {
    bool clearLog = true;
    bool setClock = true;
    EraseGuard eraseGuard = kDefaultEraseGuard;
};

enum class InitEnd {
    Replied,  // the read-back reply came and was handed to the compare
    NoReply,  // the read-back request got no answer in time
    Removed,  // the device went away; nothing more was sent
    Busy,     // the device stayed busy with another request; nothing was sent
    Stopped,
};

// The report of one identity or test-memory slot write.
TReport SlotReport(bool testMemory, std::uint8_t slot, std::uint8_t b4, std::uint8_t b5, std::uint8_t b6,
                   std::uint8_t b7);

class DeviceInitializer : public QObject {
    Q_OBJECT
public:
    explicit DeviceInitializer(QObject* parent = nullptr);

    // With options: erase and clock first (the wizard's Go); without: the serial
    // writes only (the browser's resend). makeOv5x is asked at the moment the
    // model code would be written. False when a run is going on already.
    bool start(DeviceLink* link, std::optional<InitOptions> options, const QString& serial, bool testMemory,
               std::function<bool()> makeOv5x);
    bool isRunning() const { return runner_.isRunning(); }
    void stop() { runner_.stop(); }

    static constexpr int kClaimWaitMs = 3000;
    static constexpr int kReplyWaitMs = 3000;

signals:
    void optionsWritten();
    void finished(myrk5::InitEnd end);

private:
    Sequence run(std::optional<InitOptions> options, QString serial, bool testMemory,
                 std::function<bool()> makeOv5x);
    void end(InitEnd e) { end_ = e; }

    SequenceRunner runner_;
    InitEnd end_ = InitEnd::Stopped;
};

}  // namespace myrk5
