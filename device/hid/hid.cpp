#include "hid.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace myrk5::hid {

const char* BusName(Bus bus) { return bus == Bus::Virtual ? "virtual" : "hidapi"; }

std::string VirtualBusDir()
{
    const char* d = std::getenv("MYRK5_VHID_DIR");
    return d ? std::string(d) : std::string();
}

bool ParseVirtualName(const std::string& fileName, std::uint16_t& vid, std::uint16_t& pid)
{
    static const std::regex re("^([0-9a-f]{4})-([0-9a-f]{4})-[A-Za-z0-9._-]+\\.sock$");
    std::smatch m;
    if (!std::regex_match(fileName, m, re))
        return false;
    vid = static_cast<std::uint16_t>(std::stoul(m[1].str(), nullptr, 16));
    pid = static_cast<std::uint16_t>(std::stoul(m[2].str(), nullptr, 16));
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
        std::error_code sec;
        if (!it->is_socket(sec))
            continue;
        info.path = it->path().string();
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

std::unique_ptr<Device> Open(const DeviceInfo& info)
{
    return info.bus == Bus::Virtual ? OpenVirtual(info) : OpenHidapi(info);
}

}  // namespace myrk5::hid
