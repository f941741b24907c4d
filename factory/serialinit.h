// Initialising a device into the serial database, one road for the wizard and
// `myrk5 init`: check the serial and the device, record the row, write the
// options and the serial, read the serial back and compare. The browser's
// resend runs the serial writes and the read-back alone.
//
// The database steps run at once (they hold the caller until the server has
// answered); the device steps run as one sequence on the UI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "protocol/protocol.h"
#include "device/sequence.h"

namespace myrk5 {

class DeviceSession;
class SerialRecords;

struct InitOptions {
    bool clearLog = true;
    bool setClock = true;
    EraseGuard eraseGuard = kDefaultEraseGuard;
};

struct SerialJob {
    QString order;
    QString serial;
    QString buildNumber;
    QString radioVersion;
    bool testMemory = false;
    InitOptions options; // used by initialize() only
    std::function<bool()> makeOv5x; // asked at the moment the model code would be written
};

enum class SerialEnd {
    Verified, // the serial read back is the one written
    Mismatch, // the device read back another serial
    NoReply, // the read-back got no answer
    Removed, // the device went away during the writes
    Busy, // the device stayed busy with another operation; nothing was written
    NoDevice, // none attached; nothing recorded or written
    InvalidSerial, // not a serial the device can hold; nothing recorded or written
    AlreadyRecorded, // the table has it already; nothing recorded or written
    DatabaseError, // the row was not stored; nothing written
    Stopped,
    Failed, // the run stopped on an error of its own (message)
};

// Why the wizard's Go stays disabled for this order number and serial, one reason a
// line; empty when Go may be pressed.
QString GoProblem(const QString& order, const QString& serial);

struct SerialOutcome {
    SerialEnd end = SerialEnd::Stopped;
    QString readBack; // what the device read back (Verified, Mismatch)
    QString message; // the database's own words (DatabaseError), or the error (Failed)
    bool rowStored = false;
    bool optionsWritten = false;
    bool resend = false;
};

class SerialInitializer : public QObject {
    Q_OBJECT
public:
    using ms = std::chrono::milliseconds;
    static constexpr ms kClaimWait {3000};
    static constexpr ms kReplyWait {3000};

    explicit SerialInitializer(DeviceSession* session, QObject* parent = nullptr);
    void setDatabase(SerialRecords* db) { db_ = db; }

    // Go: refuses what must not be written, records the row, then writes the device.
    // An outcome when it ended before the device was touched; nothing when the device
    // run started (finished() follows).
    std::optional<SerialOutcome> initialize(const SerialJob& job);
    // The browser's resend: the serial writes and the read-back of a recorded serial.
    std::optional<SerialOutcome> resend(const SerialJob& job);
    bool isRunning() const { return runner_.isRunning(); }
    void stop() { runner_.stop(); }

signals:
    void optionsWritten();
    // The end of a device run.
    void finished(const myrk5::SerialOutcome& outcome);

private:
    std::optional<SerialOutcome> refusal(const SerialJob& job, bool resending) const;
    Sequence run(SerialJob job, bool withOptions);
    Task<bool> writeOptions(InitOptions options);
    Task<bool> writeSerial(SerialJob job, std::array<std::uint8_t, 5> serialBytes);
    Task<bool> paused(ms duration);
    bool sent(const TReport& report, std::optional<THidRequestType> kind, DataHandler handler, bool echo = true);

    QPointer<DeviceSession> session_;
    SerialRecords* db_ = nullptr;
    SequenceRunner runner_;
    SerialOutcome outcome_;
};

} // namespace myrk5

Q_DECLARE_METATYPE(myrk5::SerialOutcome)
