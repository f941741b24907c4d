#include "session.h"

#include <exception>

#include "device/serial.h"
#include "device/version.h"

namespace myrk5 {

namespace {
constexpr std::uint8_t kZeros[8] = {0, 0, 0, 0, 0, 0, 0, 0};
constexpr std::uint8_t kOnes[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
using std::chrono::milliseconds;

std::span<const std::uint8_t> Group(const T64ByteArr& d, int g) { return std::span(d).subspan(g * 8, 8); }

QString DecodeSerialAt(const T64ByteArr& d, std::uint8_t byte1)
{
    // The codec writes the letter as UTF-8: a code above 0x7F is one character, not two.
    return QString::fromUtf8(DecodeHexBytesToSerial(d[4], d[5], d[6], d[7], byte1));
}
}  // namespace

ReplyEcho EchoReply(const T64ByteArr& data, THidRequestType kind)
{
    ReplyEcho e;
    e.lines.push_back(ReceivedLine(Group(data, 0)));
    e.text = CharText(Group(data, 0));
    const auto g2 = Group(data, 1);
    e.group2Hex = HexText(g2);
    if (std::equal(g2.begin(), g2.end(), kZeros) || std::equal(g2.begin(), g2.end(), kOnes))
        e.group2Hex = "00";
    else
        e.lines.push_back(ReceivedLine(g2));
    e.text += CharText(g2);
    if (kind == rtReadBuildNumber) {
        for (int g = 2; g < 8; ++g) {
            e.lines.push_back(ReceivedLine(Group(data, g)));
            e.text += CharText(Group(data, g));
        }
    }
    return e;
}

std::vector<std::string> EchoAllGroups(const T64ByteArr& data)
{
    std::vector<std::string> lines;
    for (int g = 0; g < 8; ++g)
        lines.push_back(ReceivedLine(Group(data, g)));
    return lines;
}

SerialCompareOutcome CompareSerial(const QString& edtSerial, const QString& lastSerialRead, bool& isSerialResend)
{
    const bool equal = edtSerial == lastSerialRead;
    const bool resend = isSerialResend;
    if (resend)
        isSerialResend = false;
    if (equal)
        return resend ? SerialCompareOutcome::ResendOk : SerialCompareOutcome::Success;
    return resend ? SerialCompareOutcome::ResendError : SerialCompareOutcome::Mismatch;
}

DeviceSession::DeviceSession(QObject* parent) : QObject(parent), enumerate_(&hid::Enumerate) {}

DeviceSession::~DeviceSession() { detach(); }

void DeviceSession::detach()
{
    if (link_) {
        link_->setDataHandler(DataHandler::None);
        delete link_.data();
    }
    model_.reset();
}

std::optional<ModelInfo> DeviceSession::Poll(bool mainFamilyOnly)
{
    if (link_)
        return std::nullopt;
    std::vector<hid::DeviceInfo> devices;
    try {
        devices = enumerate_();
    } catch (...) {
        return std::nullopt;  // polling ignores errors; the next tick tries again
    }
    for (const ModelInfo& m : ModelTable()) {
        if (mainFamilyOnly && !m.mainFamily)
            continue;
        for (const auto& info : devices) {
            if (info.vid != VID || info.pid != m.pid)
                continue;
            auto dev = hid::Open(info);
            if (!dev)
                continue;  // cannot be opened: skipped without an error
            auto* link = new DeviceLink(std::move(dev), this);
            link_ = link;
            model_ = m;
            connect(link, &DeviceLink::reportReceived, this, &DeviceSession::onReport);
            connect(link, &DeviceLink::sentLine, this, &DeviceSession::traffic);
            connect(link, &DeviceLink::removed, this, &DeviceSession::onRemoved);
            return m;
        }
    }
    return std::nullopt;
}

void DeviceSession::onRemoved()
{
    auto* link = link_.data();
    if (!link)
        return;
    const std::uint16_t pid = link->info().pid;
    link_ = nullptr;
    model_.reset();
    link->setDataHandler(DataHandler::None);
    link->deleteLater();
    emit deviceRemoved(pid);
}

void DeviceSession::GetAndDisplayVersion()
{
    if (link_)
        versionOp_.start(link_, versionSequence());
}

Sequence DeviceSession::versionSequence()
{
    const Wake claimed = co_await versionOp_.claim(milliseconds(kSerialWaitMs));
    if (claimed != Wake::Ready)
        co_return;
    TReport r = MakeReport(CMD_READ_VERSION);
    r.Data[1] = r.Data[2] = r.Data[3] = 0x00;
    versionOp_.send(r, rtReadBuildNumber, DataHandler::DeviceRead);
    const Wake w = co_await versionOp_.reply(milliseconds(kReplyWaitMs));
    if (w == Wake::Timeout) {
        versionOp_.dropPending(rtReadBuildNumber);
        emit readFailed(tr("The device did not answer the version request."));
    }
    if (w != Wake::Ready)
        co_return;
    // Every version reply is followed by a serial read; it takes the link once this one lets go.
    ReadSerial();
}

void DeviceSession::ReadSerial()
{
    if (link_ && !serialOp_.isRunning())
        serialOp_.start(link_, serialSequence());
}

Sequence DeviceSession::serialSequence()
{
    // Wait for the link to be free, within a bound: a lost reply must not hang us,
    // and sending late could take over another operation's pending reply.
    const Wake claimed = co_await serialOp_.claim(milliseconds(kSerialWaitMs));
    if (claimed != Wake::Ready)
        co_return;
    serialOp_.send(MakeReport(testMemoryMode_ ? CMD_READ_TEST_SERIAL : CMD_READ_SERIAL), rtGetSerial,
                   DataHandler::DeviceReadSerial);
    const Wake w = co_await serialOp_.reply(milliseconds(kReplyWaitMs));
    if (w == Wake::Timeout) {
        serialOp_.dropPending(rtGetSerial);
        emit readFailed(tr("The device did not answer the serial number request."));
    }
}

void DeviceSession::onReport(DataHandler handler, const T64ByteArr& data)
{
    switch (handler) {
    case DataHandler::DeviceRead: DeviceRead(data); break;
    case DataHandler::DeviceReadSerial: DeviceReadSerial(data); break;
    case DataHandler::DeviceReadJunkLog: emit logReply(data); break;
    case DataHandler::None: break;
    }
}

void DeviceSession::DeviceRead(const T64ByteArr& data)
{
    DeviceLink* link = link_;
    if (!link)
        return;
    const THidRequestType k = link->HidRequestType().load();
    try {
        const ReplyEcho e = EchoReply(data, k);
        for (const auto& l : e.lines)
            emit traffic(QString::fromLatin1(l));
        switch (k) {
        case rtReadAlarmDelay:
            emit alarmDelayRead(QString::fromStdString(HexText(std::span(data).subspan(2, 1)) + HexText(std::span(data).subspan(3, 1))));
            break;
        case rtReadClock: emit clockRead(data[4], data[5], data[6], data[7]); break;
        case rtReadFlags: emit flagsRead(data[4], data[5], data[6], data[7]); break;
        case rtReadSerialCompare:
            LastSerialRead = DecodeSerialAt(data, e.group2Hex == "00" ? 0 : data[8]);
            emit serialCompareRead(LastSerialRead);
            break;
        case rtReadBuildNumber: {
            std::string t = e.text;
            const std::string build = ExtractBuildNumber(t);
            const std::string radio = ExtractRadioVersion(t);
            emit versionRead(QString::fromLatin1(build), QString::fromLatin1(radio));
            break;
        }
        default: break;
        }
    } catch (const std::exception& ex) {
        emit errorMessage(QString::fromLocal8Bit(ex.what()));
    }
    if (!link_)
        return;  // a handler above may have led to the device being dropped
    link_->HidRequestType().store(rtNone);
}

void DeviceSession::DeviceReadSerial(const T64ByteArr& data)
{
    for (const auto& l : EchoAllGroups(data))
        emit traffic(QString::fromLatin1(l));
    DeviceLink* link = link_;
    if (!link)
        return;
    if (link->HidRequestType().load() == rtGetSerial) {
        LastSerialRead = DecodeSerialAt(data, data[8]);
        emit serialRead(LastSerialRead);
    }
    link = link_;  // a slot of serialRead may have dropped the device
    if (link)
        link->HidRequestType().store(rtNone);
}

}  // namespace myrk5
