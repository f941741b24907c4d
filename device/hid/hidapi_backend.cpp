// Real devices as hidapi lists them (libudev on Linux, SetupAPI on Windows). The reads
// and writes go to the system's handle directly (OpenHidapi): hidapi's own share
// per-device state, so they would have to take turns, and a write would wait for a read.
// Off Windows the library is loaded at the first listing, not at start: the window's
// first frame does not wait for hidapi and libudev to be mapped and bound.
#include <hidapi.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "protocol/identity.h"
#include "hid.h"

namespace myrk5::hid {

namespace {

struct Hidapi {
    decltype(&hid_init) init = nullptr;
    decltype(&hid_enumerate) enumerate = nullptr;
    decltype(&hid_free_enumeration) freeEnumeration = nullptr;
    decltype(&hid_version_str) versionStr = nullptr;
    bool ok = false;
};

const Hidapi& Library()
{
    static const Hidapi lib = [] {
        Hidapi h;
#ifdef _WIN32
        h.init = &hid_init;
        h.enumerate = &hid_enumerate;
        h.freeEnumeration = &hid_free_enumeration;
        h.versionStr = &hid_version_str;
#else
        void* so = dlopen("libhidapi-hidraw.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!so)
            return h;
        h.init = reinterpret_cast<decltype(&hid_init)>(dlsym(so, "hid_init"));
        h.enumerate = reinterpret_cast<decltype(&hid_enumerate)>(dlsym(so, "hid_enumerate"));
        h.freeEnumeration = reinterpret_cast<decltype(&hid_free_enumeration)>(dlsym(so, "hid_free_enumeration"));
        h.versionStr = reinterpret_cast<decltype(&hid_version_str)>(dlsym(so, "hid_version_str"));
        if (!h.init || !h.enumerate || !h.freeEnumeration || !h.versionStr)
            return h;
#endif
        h.ok = h.init() == 0;
        return h;
    }();
    return lib;
}

} // namespace

std::vector<DeviceInfo> EnumerateHidapi()
{
    const Hidapi& lib = Library();
    if (!lib.ok)
        return {};
    std::vector<HidapiEntry> entries;
    hid_device_info* list = lib.enumerate(VID, 0);
    for (auto* d = list; d; d = d->next) {
        HidapiEntry e;
        e.info.bus = Bus::Hidapi;
        e.info.vid = d->vendor_id;
        e.info.pid = d->product_id;
        e.info.path = d->path ? d->path : "";
        e.usagePage = d->usage_page;
        entries.push_back(std::move(e));
    }
    lib.freeEnumeration(list);
    return OneEntryPerDevice(entries);
}

std::string HidapiVersion()
{
    const Hidapi& lib = Library();
    return lib.versionStr ? lib.versionStr() : std::string("not found");
}

} // namespace myrk5::hid
