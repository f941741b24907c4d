/*
 * Finds a known device that opens, owns its channel, and reads the device's versions and serial
 * number over it. Poll creates the channel and does nothing more while one is held; onRemoved and
 * detach let it go. An identity read is a coroutine, started on the session's own runner by
 * startIdentity or awaited by another operation through readIdentity, and both go through
 * identitySequence. The result is kept in identity_ and announced by identityRead.
 */
#include "session.h"

#include <algorithm>

#include "device/wording.h"
#include "protocol/replies.h"
#include "protocol/reports.h"

namespace myrk5 {

namespace {
using std::chrono::milliseconds;
} // namespace

DeviceSession::DeviceSession(QObject* parent) : QObject(parent), enumerate_(&hid::Enumerate)
{
    qRegisterMetaType<myrk5::DeviceIdentity>();
    qRegisterMetaType<myrk5::ModelInfo>();
    connect(&identityOp_, &SequenceRunner::finished, this, [this] {
        // An exception skips the assignment in the coroutine, so identity_ has no failure text of
        // its own yet.
        if (!identityOp_.error().isEmpty() && identity_.failure.isEmpty())
            identity_.failure = identityOp_.error();
        emit identityRead(identity_);
        // The flag is cleared before the restart, so several version requests made during one read
        // lead to one further read.
        if (std::exchange(versionPending_, false))
            startIdentity(true);
    });
}

DeviceSession::~DeviceSession() { detach(); }

void DeviceSession::detach()
{
    // The operation is stopped while its channel still exists. Deleting the channel nulls link_,
    // so the destructor's call after an explicit detach finds nothing to close.
    identityOp_.stop();
    if (link_) {
        link_->close();
        delete link_.data();
    }
    model_.reset();
}

std::vector<KnownDevice> KnownDevices(const std::vector<hid::DeviceInfo>& listed, bool mainFamilyOnly)
{
    std::vector<KnownDevice> out;
    // The model loop is the outer one, so table order wins: with models A, B and a bus listing B,
    // A, the result is A, B. Two units of one model both appear.
    for (const ModelInfo& m : ModelTable()) {
        if (mainFamilyOnly && !m.mainFamily)
            continue;
        for (const auto& info : listed)
            if (info.vid == VID && info.pid == m.pid)
                out.push_back({m, info});
    }
    return out;
}

std::optional<ModelInfo> DeviceSession::Poll(bool mainFamilyOnly)
{
    // An empty result therefore also means that a device is attached already.
    if (link_)
        return std::nullopt;
    std::vector<hid::DeviceInfo> devices;
    try {
        devices = enumerate_();
    } catch (...) {
        return std::nullopt; // polling ignores errors; the next tick tries again
    }
    QList<UnopenedDevice> unopened;
    for (const auto& [m, info] : KnownDevices(devices, mainFamilyOnly)) {
        std::string whyNot;
        auto dev = hid::Open(info, &whyNot);
        if (!dev) {
            // The next device is tried; the user is told of this one (unopenedChanged).
            unopened.push_back({m, info, QString::fromStdString(whyNot)});
            continue;
        }
        // Refusals gathered earlier in this loop are dropped too. The signal this may send goes
        // out while link_ is still null.
        setUnopened({});
        auto* link = new DeviceChannel(std::move(dev), this);
        link_ = link;
        model_ = m;
        deviceSerial_.clear();
        identity_ = DeviceIdentity {};
        connect(link, &DeviceChannel::trafficLine, this, &DeviceSession::traffic);
        connect(link, &DeviceChannel::removed, this, &DeviceSession::onRemoved);
        // Sent last, so a slot that starts a read finds the channel, the model and an empty
        // identity in place.
        emit attached(m);
        return m;
    }
    // Also reached when nothing was found: the empty list then clears the earlier refusals.
    setUnopened(std::move(unopened));
    return std::nullopt;
}

bool SameUnopened(const QList<UnopenedDevice>& a, const QList<UnopenedDevice>& b)
{
    // With both ends given, std::equal returns false for lists of different length instead of
    // reading past the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const UnopenedDevice& x, const UnopenedDevice& y) {
        return x.info.path == y.info.path && x.reason == y.reason;
    });
}

void DeviceSession::setUnopened(QList<UnopenedDevice> devices)
{
    if (SameUnopened(devices, unopened_))
        return;
    unopened_ = std::move(devices);
    emit unopenedChanged();
}

QString CannotOpenText(const UnopenedDevice& d)
{
    // The three texts go in with one arg call, so a "%1" inside a path or reason is not taken for
    // a placeholder.
    const QString found =
        DeviceSession::tr("%1 is attached (%2), but it could not be opened: %3.")
            .arg(WithArticle(QString::fromLatin1(d.model.name), true), QString::fromStdString(d.info.path), d.reason);
#ifdef Q_OS_WIN
    const QString todo = DeviceSession::tr("Close the program that is using it.");
#else
    const QString todo = DeviceSession::tr(
        "Close the program that is using it; or install the udev rule 70-myrk5.rules (the package installs "
        "it), add your user to the group plugdev, log in again and plug the device in again.");
#endif
    return found + u' ' + todo;
}

void DeviceSession::onRemoved()
{
    auto* link = link_.data();
    if (!link)
        return;
    const std::uint16_t pid = link->info().pid;
    // The state is cleared before deviceRemoved goes out, so its slots see no device.
    // lastSerialRead_ outlives the removal.
    link_ = nullptr;
    model_.reset();
    deviceSerial_.clear();
    identity_ = DeviceIdentity {};
    versionPending_ = false;
    link->close();
    // This slot runs inside a signal of the channel, so deleting it at once would destroy the
    // sender in mid-emission.
    link->deleteLater();
    emit deviceRemoved(pid);
}

void DeviceSession::GetAndDisplayVersion()
{
    if (identityOp_.isRunning())
        versionPending_ = true; // after the serial read going on
    else
        startIdentity(true);
}

void DeviceSession::ReadSerial()
{
    // A request during a read is dropped, since the running read goes on to the serial itself.
    if (!identityOp_.isRunning())
        startIdentity(false);
}

void DeviceSession::setLastSerialRead(const QString& serial)
{
    lastSerialRead_ = deviceSerial_ = serial;
    identity_.serial = serial;
    emit serialReadBack(serial);
}

void DeviceSession::startIdentity(bool version)
{
    if (!link_)
        return;
    // A serial read alone keeps the versions this device gave before: windows made later
    // (the wizard) take them from here.
    DeviceIdentity next;
    if (!version) {
        next.buildNumber = identity_.buildNumber;
        next.radioVersion = identity_.radioVersion;
    }
    identity_ = next;
    // The lambda captures nothing: parameters are copied into the coroutine frame, while captures
    // would die with the temporary lambda at the end of this statement, before the coroutine
    // resumes.
    identityOp_.start(link_, [](DeviceSession* self, bool v, DeviceIdentity id) -> Sequence {
        self->identity_ = co_await self->identitySequence(self->identityOp_, v, id);
    }(this, version, next));
}

Task<DeviceIdentity> DeviceSession::readIdentity(SequenceRunner& r, bool version)
{
    DeviceIdentity next;
    if (!version) {
        next.buildNumber = identity_.buildNumber;
        next.radioVersion = identity_.radioVersion;
    }
    // An exception from the sequence leaves here: identity_ then keeps its old value and
    // identityRead is not sent.
    identity_ = co_await identitySequence(r, version, next);
    emit identityRead(identity_);
    co_return identity_;
}

namespace {

// A stopped read gets no text, yet complete() stays false because the serial is still unset.
void NoteFailure(DeviceIdentity& id, Wake wake, const QString& noAnswer)
{
    id.removed = wake == Wake::Removed;
    if (wake == Wake::Timeout)
        id.failure = noAnswer;
    else if (id.removed)
        id.failure = DeviceSession::tr("The device was removed.");
}

} // namespace

Task<DeviceIdentity> DeviceSession::identitySequence(SequenceRunner& r, bool version, DeviceIdentity id)
{
    // Wait for the claim, within a bound: a lost reply must not hang us.
    const Wake claimed = co_await r.claim(milliseconds(kSerialWaitMs));
    if (claimed != Wake::Ready) {
        id.removed = claimed == Wake::Removed;
        // A stopped wait gets the busy text as well as a timed-out one.
        id.failure = id.removed ? tr("The device was removed.") : tr("The device is busy with another operation.");
        co_return id;
    }
    if (version) {
        const Reply reply = co_await r.request(ReadVersionReport(), rtReadBuildNumber, milliseconds(kReplyWaitMs));
        if (!reply.ok()) {
            NoteFailure(id, reply.wake, tr("The device did not answer the version request."));
            // The serial is not asked for after a failed version request. If the serial request
            // fails instead, the versions just read are still returned.
            co_return id;
        }
        const VersionText v = VersionOfReply(reply.data);
        id.buildNumber = QString::fromLatin1(v.build);
        id.radioVersion = QString::fromLatin1(v.radio);
    }
    const Reply reply = co_await r.request(ReadSerialReport(testMemoryMode_), rtGetSerial, milliseconds(kReplyWaitMs),
                                           DataHandler::DeviceReadSerial);
    if (!reply.ok()) {
        NoteFailure(id, reply.wake, tr("The device did not answer the serial number request."));
        co_return id;
    }
    // The codec writes the letter as UTF-8: a code above 0x7F is one character, not two.
    lastSerialRead_ = deviceSerial_ = QString::fromUtf8(SerialOfReadReply(reply.data));
    id.serial = lastSerialRead_;
    co_return id;
}

} // namespace myrk5

#include "moc_session.cpp"
