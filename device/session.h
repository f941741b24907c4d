// The attached device as the program sees it: polling and attachment, the
// reply handlers (DeviceRead, DeviceReadSerial) and the serial readback.
// Qt Core only; the main window and the command-line tool both drive it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "device/identity.h"
#include "device/link.h"
#include "device/sequence.h"

namespace myrk5 {

// What DeviceRead echoes for one reply, before it acts on the kind.
struct ReplyEcho {
    std::vector<std::string> lines;  // received lines added to the traffic list
    std::string text;                // the character texts of the groups built, joined
    std::string group2Hex;           // hex text of bytes 8..15, or "00" when suppressed
};
ReplyEcho EchoReply(const T64ByteArr& data, THidRequestType kind);
// All eight groups, none suppressed (DeviceReadSerial, log replies).
std::vector<std::string> EchoAllGroups(const T64ByteArr& data);

// Outcome of comparing the wizard's serial with the one read back.
enum class SerialCompareOutcome { ResendOk, Success, ResendError, Mismatch };
SerialCompareOutcome CompareSerial(const QString& edtSerial, const QString& lastSerialRead, bool& isSerialResend);

class DeviceSession : public QObject {
    Q_OBJECT
public:
    using Enumerator = std::function<std::vector<hid::DeviceInfo>()>;
    explicit DeviceSession(QObject* parent = nullptr);
    ~DeviceSession() override;

    void setEnumerator(Enumerator e) { enumerate_ = std::move(e); }
    void setTestMemoryMode(bool on) { testMemoryMode_ = on; }

    // One poll: with no device attached, checks out the first device of the known
    // models in table order (main family only if asked). Returns the model attached.
    std::optional<ModelInfo> Poll(bool mainFamilyOnly = false);

    DeviceLink* Z5Device() const { return link_; }
    std::optional<ModelInfo> model() const { return model_; }
    THidRequestType kind() const
    {
        DeviceLink* link = link_;
        return link ? link->HidRequestType().load() : rtNone;
    }

    // Asks for the version; the serial is read after the reply.
    void GetAndDisplayVersion();
    // Reads the serial into LastSerialRead once the link is free; gives up after
    // kSerialWaitMs if another request stays pending.
    void ReadSerial();
    static constexpr int kSerialWaitMs = 3000;
    // How long a version or serial reply is awaited before the request is dropped.
    static constexpr int kReplyWaitMs = 3000;

    QString LastSerialRead;
    bool IsSerialResend = false;

    // Closes the device (program end).
    void detach();

signals:
    void traffic(const QString& line);
    void deviceRemoved(std::uint16_t pid);
    void alarmDelayRead(const QString& hex4);
    void clockRead(std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7);
    void flagsRead(std::uint8_t b4, std::uint8_t b5, std::uint8_t b6, std::uint8_t b7);
    void serialCompareRead(const QString& serial);
    void versionRead(const QString& buildNumber, const QString& radioVersion);
    void serialRead(const QString& serial);
    void logReply(const myrk5::T64ByteArr& data);
    void errorMessage(const QString& text);
    // The version or serial request got no answer within its bound.
    void readFailed(const QString& text);

private:
    void onReport(DataHandler handler, const T64ByteArr& data);
    void DeviceRead(const T64ByteArr& data);
    void DeviceReadSerial(const T64ByteArr& data);
    void onRemoved();
    Sequence versionSequence();
    Sequence serialSequence();

    Enumerator enumerate_;
    QPointer<DeviceLink> link_;
    std::optional<ModelInfo> model_;
    bool testMemoryMode_ = false;
    SequenceRunner versionOp_;
    SequenceRunner serialOp_;
};

}  // namespace myrk5
