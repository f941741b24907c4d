// Every attached device of the known models at once, each on a session of its own:
// its own link and reader thread, so that no device waits for another. Qt Core only.
//
// A session owned elsewhere (the main window's) can be shared: the device it holds
// is served through it, it keeps the first pick of a new device as it had without
// the fleet, and the two never open one device twice.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "device/session.h"

namespace myrk5 {

class DeviceFleet : public QObject {
    Q_OBJECT
public:
    using Enumerator = DeviceSession::Enumerator;
    static constexpr int kPollMs = 1000;
    // A device whose connection ended before it answered anything while it is still
    // listed is held by another program: it is tried again only after this many polls.
    static constexpr int kHeldRetryPolls = 10;

    explicit DeviceFleet(QObject* parent = nullptr);
    ~DeviceFleet() override;

    void setEnumerator(Enumerator e) { enumerate_ = std::move(e); }
    // Only ZELTA 5 and ORVEX models (those with a log to download).
    void setMainFamilyOnly(bool on) { mainFamilyOnly_ = on; }
    void setTestMemoryMode(bool on) { testMemoryMode_ = on; }
    // Serves the device session holds through it; session outlives the sharing (or is
    // shared with nullptr first).
    void share(DeviceSession* session);
    DeviceSession* shared() const { return shared_; }
    // Devices left alone: never opened, nor the shared session's served.
    void setSkip(std::function<bool(const hid::DeviceInfo&)> skip) { skip_ = std::move(skip); }

    // Polls now, then every intervalMs.
    void start(int intervalMs = kPollMs);
    // No more polls; the devices served stay open.
    void stopPolling() { timer_.stop(); }
    // Stops polling and closes the fleet's own devices; a shared session keeps its own,
    // and is served again (attached() once more) after the next start or poll.
    void stop();
    bool isPolling() const { return timer_.isActive(); }
    // One poll: every device not served yet is opened; attached() follows for each. The
    // shared session's device is served from the first poll on, until stop().
    void poll();

    // The sessions with a device, the shared one included.
    QList<DeviceSession*> sessions() const;
    bool serves(const hid::DeviceInfo& info) const;
    // The devices of the known models on the bus now, served or not, without opening any;
    // none when the bus cannot be listed.
    std::optional<std::vector<KnownDevice>> listed() const;
    // Devices found that could not be opened (or are held by another program).
    const QList<UnopenedDevice>& unopened() const { return unopened_; }

signals:
    void attached(myrk5::DeviceSession* session);
    // The device of session went away. An own session is deleted after this signal.
    void removed(myrk5::DeviceSession* session);
    void unopenedChanged();

private:
    struct Member {
        DeviceSession* session;
        hid::DeviceInfo info;
        QPointer<DeviceChannel> link; // still there while its removal is told
    };
    bool skipped(const hid::DeviceInfo& info) const { return skip_ && skip_(info); }
    void adoptShared();
    void onRemoved(DeviceSession* session);
    void setUnopened(QList<UnopenedDevice> devices);

    Enumerator enumerate_;
    std::function<bool(const hid::DeviceInfo&)> skip_;
    bool mainFamilyOnly_ = false;
    bool testMemoryMode_ = false;
    QPointer<DeviceSession> shared_;
    Enumerator sharedOwn_; // the shared session's enumerator before it was shared
    // The devices served, by path: one session (and its channel) per device.
    std::map<std::string, Member> members_;
    QList<UnopenedDevice> unopened_;
    // Devices held by another program: polls to wait before the next try.
    std::map<std::string, int> held_;
    bool serving_ = false; // polled since the last stop()
    QTimer timer_;
};

} // namespace myrk5
