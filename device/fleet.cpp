#include "device/fleet.h"

#include <algorithm>

namespace myrk5 {

namespace {
const QString kHeldReason = QStringLiteral("in use by another program");
} // namespace

DeviceFleet::DeviceFleet(QObject* parent) : QObject(parent), enumerate_(&hid::Enumerate)
{
    connect(&timer_, &QTimer::timeout, this, &DeviceFleet::poll);
}

DeviceFleet::~DeviceFleet()
{
    share(nullptr);
    stop();
}

void DeviceFleet::share(DeviceSession* session)
{
    if (shared_) {
        disconnect(shared_, nullptr, this, nullptr);
        shared_->setEnumerator(sharedOwn_);
        std::erase_if(members_, [&](const auto& m) { return m.second.session == shared_; });
    }
    shared_ = session;
    if (!session)
        return;
    sharedOwn_ = session->enumerator();
    // The shared session looks on as before, past the devices the fleet holds.
    session->setEnumerator([fleet = QPointer<DeviceFleet>(this), own = sharedOwn_] {
        std::vector<hid::DeviceInfo> all = own();
        if (fleet)
            std::erase_if(all, [&](const hid::DeviceInfo& d) { return fleet->serves(d); });
        return all;
    });
    connect(session, &DeviceSession::attached, this, [this] { adoptShared(); });
    connect(session, &DeviceSession::deviceRemoved, this, [this] { onRemoved(shared_); });
}

void DeviceFleet::start(int intervalMs)
{
    timer_.start(intervalMs);
    poll();
}

void DeviceFleet::stop()
{
    timer_.stop();
    serving_ = false;
    const auto members = std::exchange(members_, {});
    for (const auto& [path, m] : members) {
        if (m.session == shared_)
            continue; // not the fleet's to close
        m.session->detach();
        delete m.session;
    }
    held_.clear();
    setUnopened({});
}

bool DeviceFleet::serves(const hid::DeviceInfo& info) const
{
    const auto it = members_.find(info.path);
    return it != members_.end() && it->second.info == info;
}

std::optional<std::vector<KnownDevice>> DeviceFleet::listed() const
{
    try {
        return KnownDevices(enumerate_(), mainFamilyOnly_);
    } catch (...) {
        return std::nullopt;
    }
}

QList<DeviceSession*> DeviceFleet::sessions() const
{
    QList<DeviceSession*> out;
    for (const auto& [path, m] : members_)
        out << m.session;
    return out;
}

void DeviceFleet::adoptShared()
{
    DeviceSession* s = shared_;
    DeviceChannel* link = s ? s->Z5Device() : nullptr;
    if (!serving_ || !link || skipped(link->info()) ||
        std::any_of(members_.begin(), members_.end(), [&](const auto& m) { return m.second.session == s; }))
        return;
    const std::optional<ModelInfo> model = s->model();
    if (mainFamilyOnly_ && model && !model->mainFamily)
        return;
    members_[link->info().path] = Member {s, link->info(), link};
    emit attached(s);
}

void DeviceFleet::poll()
{
    serving_ = true;
    // The shared session keeps the first pick, as it had without the fleet.
    if (shared_ && !shared_->Z5Device())
        shared_->Poll();
    adoptShared();

    std::vector<hid::DeviceInfo> devices;
    try {
        devices = enumerate_();
    } catch (...) {
        return; // polling ignores errors; the next tick tries again
    }
    for (auto it = held_.begin(); it != held_.end();) {
        const bool listed =
            std::any_of(devices.begin(), devices.end(), [&](const hid::DeviceInfo& d) { return d.path == it->first; });
        it = listed ? std::next(it) : held_.erase(it);
    }
    QList<UnopenedDevice> unopened;
    for (const auto& [m, info] : KnownDevices(devices, mainFamilyOnly_)) {
        if (serves(info) || skipped(info))
            continue;
        if (auto h = held_.find(info.path); h != held_.end() && --h->second > 0) {
            unopened.push_back({m, info, kHeldReason});
            continue;
        }
        auto* session = new DeviceSession(this);
        session->setTestMemoryMode(testMemoryMode_);
        session->setEnumerator([i = info] { return std::vector<hid::DeviceInfo> {i}; });
        if (!session->Poll()) {
            unopened << session->unopened();
            delete session;
            continue;
        }
        held_.erase(info.path);
        members_[info.path] = Member {session, info, session->Z5Device()};
        connect(session, &DeviceSession::deviceRemoved, this, [this, session] { onRemoved(session); });
        emit attached(session);
    }
    setUnopened(std::move(unopened));
}

void DeviceFleet::onRemoved(DeviceSession* session)
{
    const auto it =
        std::find_if(members_.begin(), members_.end(), [&](const auto& m) { return m.second.session == session; });
    if (!session || it == members_.end())
        return;
    const hid::DeviceInfo info = it->second.info;
    const QPointer<DeviceChannel> link = it->second.link;
    members_.erase(it);
    if (session != shared_) {
        // Nothing answered before the connection ended: another program may hold it.
        if (!link || link->repliesTaken() == 0)
            held_[info.path] = kHeldRetryPolls;
    }
    emit removed(session);
    if (session != shared_)
        session->deleteLater();
}

void DeviceFleet::setUnopened(QList<UnopenedDevice> devices)
{
    if (SameUnopened(devices, unopened_))
        return;
    unopened_ = std::move(devices);
    emit unopenedChanged();
}

} // namespace myrk5

#include "moc_fleet.cpp"
