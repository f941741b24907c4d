// The attached device as the program sees it: polling and attachment, the
// traffic echo, and the device's identity (version, then serial).
// Qt Core only; the main window and the command-line tool both drive it.
#pragma once

#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "protocol/identity.h"
#include "device/channel.h"
#include "device/sequence.h"

namespace myrk5 {

// What the identity read found. A field is empty when its request got no answer.
struct DeviceIdentity {
    std::optional<QString> buildNumber;
    std::optional<QString> radioVersion;
    std::optional<QString> serial;
    // Why it stopped short: no answer (the text says to which request), or removal.
    QString failure;
    bool removed = false;
    bool complete() const { return failure.isEmpty() && serial.has_value(); }
};

// A device of a known model that was found but could not be opened, and why.
struct UnopenedDevice {
    ModelInfo model;
    hid::DeviceInfo info;
    QString reason; // the system's words (hidapi's error text) or the virtual bus's
};

// A device of a known model on the bus.
struct KnownDevice {
    ModelInfo model;
    hid::DeviceInfo info;
};
// The devices of the known models among those listed, in the order a poll takes them: the
// model table's, each model's devices in the bus's order (main family only if asked).
std::vector<KnownDevice> KnownDevices(const std::vector<hid::DeviceInfo>& listed, bool mainFamilyOnly);

// The same devices refused for the same reasons, in the same order.
bool SameUnopened(const QList<UnopenedDevice>& a, const QList<UnopenedDevice>& b);

// Which device could not be opened, why, and what the user can do about it.
QString CannotOpenText(const UnopenedDevice& device);

class DeviceSession : public QObject {
    Q_OBJECT
public:
    using Enumerator = std::function<std::vector<hid::DeviceInfo>()>;
    explicit DeviceSession(QObject* parent = nullptr);
    ~DeviceSession() override;

    void setEnumerator(Enumerator e) { enumerate_ = std::move(e); }
    const Enumerator& enumerator() const { return enumerate_; }
    void setTestMemoryMode(bool on) { testMemoryMode_ = on; }
    bool testMemoryMode() const { return testMemoryMode_; }

    // One poll: with no device attached, checks out the first device of the known
    // models in table order (main family only if asked) that opens. Returns the model attached.
    std::optional<ModelInfo> Poll(bool mainFamilyOnly = false);
    // The devices the last poll found but could not open; none once one is attached.
    const QList<UnopenedDevice>& unopened() const { return unopened_; }

    DeviceChannel* Z5Device() const { return link_; }
    std::optional<ModelInfo> model() const { return model_; }
    THidRequestType kind() const
    {
        DeviceChannel* link = link_;
        return link ? link->HidRequestType() : rtNone;
    }

    // Reads the version, then the serial; identityRead follows with both.
    void GetAndDisplayVersion();
    // Reads only the serial (it may have changed since the attach); the versions read
    // before from this device stay in the identity.
    void ReadSerial();
    bool isReading() const { return identityOp_.isRunning(); }
    // The identity read as a step of another operation, on its runner (which takes the
    // claim); identity() and identityRead follow as for a read of the session's own.
    Task<DeviceIdentity> readIdentity(SequenceRunner& r, bool version);
    // How long the link is awaited, and each reply.
    static constexpr int kSerialWaitMs = 3000;
    static constexpr int kReplyWaitMs = 3000;

    // The serial read from the device attached now; empty while none is known.
    const QString& deviceSerial() const { return deviceSerial_; }
    // The last identity read (version, then serial), for windows made after it came.
    const DeviceIdentity& identity() const { return identity_; }
    // The serial number most recently read from the device ("00000000": none set).
    const QString& LastSerialRead() const { return lastSerialRead_; }
    // A serial read back from the attached device (the serial compare); serialReadBack follows.
    void setLastSerialRead(const QString& serial);

    // Closes the device (program end).
    void detach();

signals:
    void traffic(const QString& line);
    // A poll checked out a device of this model.
    void attached(const myrk5::ModelInfo& model);
    void deviceRemoved(std::uint16_t pid);
    // The end of an identity read, whatever it found.
    void identityRead(const myrk5::DeviceIdentity& identity);
    // The serial read back after one was written; identity() holds it now.
    void serialReadBack(const QString& serial);
    // The devices that cannot be opened changed: one was found, went, opened or gave
    // another reason. Polls that find the same say nothing.
    void unopenedChanged();

private:
    void onRemoved();
    void startIdentity(bool version);
    Task<DeviceIdentity> identitySequence(SequenceRunner& r, bool version, DeviceIdentity id);

    void setUnopened(QList<UnopenedDevice> devices);

    Enumerator enumerate_;
    QList<UnopenedDevice> unopened_;
    QPointer<DeviceChannel> link_;
    std::optional<ModelInfo> model_;
    bool testMemoryMode_ = false;
    QString lastSerialRead_;
    QString deviceSerial_;
    SequenceRunner identityOp_;
    DeviceIdentity identity_;
    bool versionPending_ = false; // a version read was asked for while a serial read ran
};

} // namespace myrk5

Q_DECLARE_METATYPE(myrk5::DeviceIdentity)
Q_DECLARE_METATYPE(myrk5::ModelInfo)
