// The HID access layer: list, open, read and write HID devices.
// Two backends: hidapi for real devices and the virtual HID bus (the folder named by
// MYRK5_VHID_DIR; Unix sockets, or on Windows loopback TCP ports named by files in it)
// for the simulator and tests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "protocol/protocol.h"

namespace myrk5::hid {

enum class Bus { Hidapi, Virtual };
const char* BusName(Bus bus);  // "hidapi" / "virtual"

struct DeviceInfo {
    Bus bus = Bus::Hidapi;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string path;  // hidapi path, or the device's file on the virtual bus
    bool operator==(const DeviceInfo&) const = default;
};

enum class ReadResult { Report, Timeout, Gone };

// One open device. Reads may run on a reader thread while the owner writes;
// every other call belongs to the owner's thread.
class Device {
public:
    virtual ~Device() = default;
    // Writes one output report (65 bytes, report ID first). False when the write failed
    // (the device is then treated as removed).
    virtual bool write(const TReport& report) = 0;
    // Waits at most timeoutMs for one input report and stores its 64 data bytes.
    virtual ReadResult read(T64ByteArr& out, int timeoutMs) = 0;
    virtual const DeviceInfo& info() const = 0;
};

// Devices of both buses (virtual only while MYRK5_VHID_DIR is set), hidapi first.
std::vector<DeviceInfo> Enumerate();
// Devices on the virtual bus in dir, in file-name order; empty when dir does not exist.
std::vector<DeviceInfo> EnumerateVirtual(const std::string& dir);
// Value of MYRK5_VHID_DIR, or empty.
std::string VirtualBusDir();

// nullptr when the device cannot be opened; whyNot (when given) then says why, in the
// system's words (hidapi's error text) or the virtual bus's.
std::unique_ptr<Device> Open(const DeviceInfo& info, std::string* whyNot = nullptr);

// A device on the virtual bus refuses to be opened while this file lies beside its endpoint;
// the file's first line is the reason (the simulator's --refuse-open writes it).
std::string VirtualRefusalPath(const std::string& devicePath);

// Backends, one file each.
std::vector<DeviceInfo> EnumerateHidapi();
std::unique_ptr<Device> OpenHidapi(const DeviceInfo& info, std::string* whyNot = nullptr);
std::unique_ptr<Device> OpenVirtual(const DeviceInfo& info, std::string* whyNot = nullptr);
// Whether the bus file at path is a device's endpoint: a socket, or on Windows a port file.
bool IsVirtualEndpoint(const std::string& path);

// Virtual-bus file name rule: "vvvv-pppp-name.sock" (lower-case hex).
bool ParseVirtualName(const std::string& fileName, std::uint16_t& vid, std::uint16_t& pid);

}  // namespace myrk5::hid
