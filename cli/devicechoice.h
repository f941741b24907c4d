// Which attached device a command works on: the one --device names (a serial number or a
// path, as "myrk5 devices" lists them), else the first in the model table's order. With more
// than one attached, a command that changes a device refuses to guess.
#pragma once

#include <QList>
#include <QString>
#include <optional>

#include "device/hid/hid.h"
#include "device/session.h"

namespace myrk5::cli {

// Set once by main() before the command runs: --device's value (empty: none given) and
// whether the command changes the device.
void SetDeviceChoice(const QString& device, bool writes);

// One attached device as "myrk5 devices" lists it.
struct ListedDevice {
    hid::DeviceInfo info;
    std::optional<ModelInfo> model;
    QString serial; // empty when not read (another family, not opened, no answer)
    QString problem; // why it could not be opened or read; empty when it could
};
// Every attached device (both buses); readSerials: open the known models and read their serial.
QList<ListedDevice> ListDevices(bool readSerials);
// The tab-separated line of a device: bus, VID:PID, model, path, serial ("-" when none), and
// the problem when there is one.
QString DeviceLine(const ListedDevice& d);

// Attaches session to the chosen device: 0 when attached, else the exit status after the
// reason was told on stderr: 1 none attached, none named so, or it cannot be opened;
// 2 several attached and none chosen for a command that changes a device.
int AttachDevice(DeviceSession& session, bool mainFamilyOnly);

// With no --device: the attached devices a command may take, in the order a poll takes them;
// empty when --device names one.
QList<hid::DeviceInfo> UnchosenCandidates(bool mainFamilyOnly);
// Attaches session to this device alone: 0, or 1 after the reason was told.
int AttachOnly(DeviceSession& session, const hid::DeviceInfo& info, bool mainFamilyOnly);

// A device whose connection ended at once while it is still attached is held by another
// program (the window, another myrk5): what to tell then, else empty.
QString InUseText(const hid::DeviceInfo& info);
// What to tell of a device that went away during a command: that another program holds it
// (it is still attached), or that it was removed.
QString GoneText(const hid::DeviceInfo& info);

} // namespace myrk5::cli
