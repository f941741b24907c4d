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
const char* BusName(Bus bus); // "hidapi" / "virtual"

struct DeviceInfo {
    Bus bus = Bus::Hidapi;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    std::string path; // hidapi path, or the device's file on the virtual bus
    bool operator==(const DeviceInfo&) const = default;
};

// Stopped: stop() was called; every read after it says so at once.
enum class ReadResult { Report, Timeout, Gone, Stopped };

// One open device. One thread reads while another writes, and neither waits for the
// other: a write goes out while a read is waiting. stop() may come from any thread.
class Device {
public:
    static constexpr int kForever = -1;
    virtual ~Device() = default;
    // Writes one output report (65 bytes, report ID first). False when the write failed
    // (the device is then treated as removed).
    virtual bool write(const TReport& report) = 0;
    // Waits at most timeoutMs (kForever: no limit) for one input report and stores its
    // 64 data bytes.
    virtual ReadResult read(T64ByteArr& out, int timeoutMs) = 0;
    // Wakes a waiting read at once; it and every later read return Stopped.
    virtual void stop() = 0;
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

// One entry as hidapi lists it: a device with several top-level collections in its
// report descriptor is listed once per collection.
struct HidapiEntry {
    DeviceInfo info;
    std::uint16_t usagePage = 0;
};
// One entry per attached device, in the order given. On Linux every collection of a device
// has the one hidraw path; on Windows each has a path of its own, told apart by "&colNN",
// and the vendor-defined one (usage page 0xFF00 and up) is the one that carries the reports.
std::vector<DeviceInfo> OneEntryPerDevice(const std::vector<HidapiEntry>& entries);

// Backends, one file each.
std::vector<DeviceInfo> EnumerateHidapi();
// A device hidapi lists, opened on the system's own handle (hidraw_io.cpp, winhid_io.cpp):
// hidapi's reads and writes share state and cannot overlap.
std::unique_ptr<Device> OpenHidapi(const DeviceInfo& info, std::string* whyNot = nullptr);
std::unique_ptr<Device> OpenVirtual(const DeviceInfo& info, std::string* whyNot = nullptr);
// Whether the bus file at path is a device's endpoint: a socket, or on Windows a port file.
bool IsVirtualEndpoint(const std::string& path);

// The hidapi library's version, "0.13.1".
std::string HidapiVersion();

// Virtual-bus file name rule: "vvvv-pppp-name.sock" (lower-case hex).
bool ParseVirtualName(const std::string& fileName, std::uint16_t& vid, std::uint16_t& pid);

} // namespace myrk5::hid
