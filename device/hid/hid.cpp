#include "hid.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>

namespace myrk5::hid {

const char* BusName(Bus bus) { return bus == Bus::Virtual ? "virtual" : "hidapi"; }

std::string VirtualBusDir()
{
    const char* d = std::getenv("MYRK5_VHID_DIR");
    return d ? std::string(d) : std::string();
}

namespace {

bool IsNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
        c == '-';
}

// Exactly four lower-case hex digits.
bool ParseHex4(std::string_view s, std::uint16_t& out)
{
    unsigned v = 0;
    for (const char c : s) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
        v = v * 16 + digit;
    }
    out = static_cast<std::uint16_t>(v);
    return s.size() == 4;
}

} // namespace

// A plain scan rather than std::regex, which is slow to build and to run.
bool ParseVirtualName(const std::string& fileName, std::uint16_t& vid, std::uint16_t& pid)
{
    constexpr std::string_view kSuffix = ".sock";
    constexpr std::size_t kIdsLength = 10; // "vvvv-pppp-"
    const std::string_view s(fileName);
    if (s.size() <= kIdsLength + kSuffix.size() || s[4] != '-' || s[9] != '-' || !s.ends_with(kSuffix))
        return false;
    const std::string_view name = s.substr(kIdsLength, s.size() - kIdsLength - kSuffix.size());
    if (!std::all_of(name.begin(), name.end(), IsNameChar))
        return false;
    std::uint16_t v = 0, p = 0;
    if (!ParseHex4(s.substr(0, 4), v) || !ParseHex4(s.substr(5, 4), p))
        return false;
    vid = v;
    pid = p;
    return true;
}

std::vector<DeviceInfo> EnumerateVirtual(const std::string& dir)
{
    namespace fs = std::filesystem;
    std::vector<DeviceInfo> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        DeviceInfo info;
        info.bus = Bus::Virtual;
        const std::string name = it->path().filename().string();
        if (!ParseVirtualName(name, info.vid, info.pid))
            continue;
        // "/" throughout, as the simulator names it, also on Windows.
        info.path = it->path().generic_string();
        if (!IsVirtualEndpoint(info.path))
            continue;
        out.push_back(std::move(info));
    }
    std::sort(out.begin(), out.end(), [](const DeviceInfo& a, const DeviceInfo& b) { return a.path < b.path; });
    return out;
}

std::vector<DeviceInfo> Enumerate()
{
    std::vector<DeviceInfo> out = EnumerateHidapi();
    const std::string dir = VirtualBusDir();
    if (!dir.empty()) {
        auto v = EnumerateVirtual(dir);
        out.insert(out.end(), v.begin(), v.end());
    }
    return out;
}

namespace {

// What the collections of one device share in their paths. Only Windows gives each
// collection a path of its own: "\\?\hid#vid_1209&pid_5a35&col02#7&1a&0&0001#{guid}", whose
// "&colNN" and the instance's last field name the collection. Other paths are their own key.
std::string DeviceKey(const std::string& path)
{
    std::string key;
    for (char c : path)
        key += (c >= 'A' && c <= 'Z') ? char(c | 0x20) : c;
    const std::size_t col = key.find("&col");
    const std::size_t hwEnd = key.find('#', col);
    if (col == std::string::npos || hwEnd == std::string::npos || hwEnd != col + 6)
        return path;
    const std::size_t instanceEnd = key.find('#', hwEnd + 1);
    const std::size_t lastField = key.rfind('&', instanceEnd);
    if (instanceEnd == std::string::npos || lastField == std::string::npos || lastField <= hwEnd)
        return path;
    return key.substr(0, col) + key.substr(hwEnd, lastField - hwEnd) + key.substr(instanceEnd);
}

bool VendorDefined(std::uint16_t usagePage) { return usagePage >= 0xFF00; }

} // namespace

std::vector<DeviceInfo> OneEntryPerDevice(const std::vector<HidapiEntry>& entries)
{
    struct Pick {
        std::string key;
        const HidapiEntry* entry;
    };
    std::vector<Pick> picks;
    for (const HidapiEntry& e : entries) {
        std::string key = DeviceKey(e.info.path);
        const auto same = std::find_if(picks.begin(), picks.end(), [&](const Pick& p) { return p.key == key; });
        if (same == picks.end())
            picks.push_back({std::move(key), &e});
        else if (!VendorDefined(same->entry->usagePage) && VendorDefined(e.usagePage))
            same->entry = &e;
    }
    std::vector<DeviceInfo> out;
    out.reserve(picks.size());
    for (const Pick& p : picks)
        out.push_back(p.entry->info);
    return out;
}

std::string VirtualRefusalPath(const std::string& devicePath) { return devicePath + ".refused"; }

std::unique_ptr<Device> Open(const DeviceInfo& info, std::string* whyNot)
{
    if (info.bus != Bus::Virtual)
        return OpenHidapi(info, whyNot);
    if (std::ifstream refused(VirtualRefusalPath(info.path)); refused) {
        std::string reason;
        std::getline(refused, reason);
        if (whyNot)
            *whyNot = reason.empty() ? std::string("the device refused to be opened") : reason;
        return nullptr;
    }
    return OpenVirtual(info, whyNot);
}

} // namespace myrk5::hid
