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

}  // namespace

// A plain scan rather than std::regex, which is slow to build and to run.
bool ParseVirtualName(const std::string& fileName, std::uint16_t& vid, std::uint16_t& pid)
{
    constexpr std::string_view kSuffix = ".sock";
    constexpr std::size_t kIdsLength = 10;  // "vvvv-pppp-"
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

}  // namespace myrk5::hid
