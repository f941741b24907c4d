// A temporary virtual HID bus with simulated devices on it.
#pragma once

#include <QByteArray>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <vector>

#include "device/hid/hid.h"
#include "sim/vhid_server.h"

namespace myrk5::test {

// Log entries as the bytes of a .log file.
inline QByteArray LogBytes(const std::vector<sim::LogEntry>& entries)
{
    QByteArray b;
    for (const auto& e : entries)
        b.append(reinterpret_cast<const char*>(e.data()), int(e.size()));
    return b;
}

class SimBus {
public:
    SimBus() { EXPECT_TRUE(dir_.isValid()); }
    std::string dir() const { return dir_.path().toStdString(); }

    sim::VhidServer& add(std::uint16_t pid, const std::string& name = "sim", sim::FaultPlan faults = {},
                         sim::SimDevice device = {})
    {
        sim::ServerOptions o;
        o.dir = dir();
        o.pid = pid;
        o.name = name;
        o.faults = std::move(faults);
        servers_.push_back(std::make_unique<sim::VhidServer>(std::move(device), o));
        servers_.back()->start();
        return *servers_.back();
    }
    std::vector<hid::DeviceInfo> devices() const { return hid::EnumerateVirtual(dir()); }
    // What a session polls to find this bus's devices.
    std::function<std::vector<hid::DeviceInfo>()> enumerator() const
    {
        return [d = dir()] { return hid::EnumerateVirtual(d); };
    }

private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<sim::VhidServer>> servers_;
};

}  // namespace myrk5::test
