// Real devices as hidapi lists them (libudev on Linux, SetupAPI on Windows). The reads
// and writes go to the system's handle directly (OpenHidapi): hidapi's own share
// per-device state, so they would have to take turns, and a write would wait for a read.
#include <hidapi.h>

#include "protocol/identity.h"
#include "hid.h"

namespace myrk5::hid {

namespace {

bool InitOnce()
{
    static const bool ok = hid_init() == 0;
    return ok;
}

} // namespace

std::vector<DeviceInfo> EnumerateHidapi()
{
    std::vector<HidapiEntry> entries;
    if (!InitOnce())
        return {};
    hid_device_info* list = hid_enumerate(VID, 0);
    for (auto* d = list; d; d = d->next) {
        HidapiEntry e;
        e.info.bus = Bus::Hidapi;
        e.info.vid = d->vendor_id;
        e.info.pid = d->product_id;
        e.info.path = d->path ? d->path : "";
        e.usagePage = d->usage_page;
        entries.push_back(std::move(e));
    }
    hid_free_enumeration(list);
    return OneEntryPerDevice(entries);
}

std::string HidapiVersion() { return hid_version_str(); }

} // namespace myrk5::hid
