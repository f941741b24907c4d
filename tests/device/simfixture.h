// A temporary virtual HID bus with simulated devices on it.
#pragma once

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "device/hid/hid.h"
#include "sim/vhid_server.h"

namespace myrk5::test {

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

private:
    QTemporaryDir dir_;
    std::vector<std::unique_ptr<sim::VhidServer>> servers_;
};

}  // namespace myrk5::test
