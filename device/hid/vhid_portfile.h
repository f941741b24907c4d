// On Windows the virtual HID bus runs over loopback TCP: a device's file in the bus
// folder holds the port it listens on, in decimal, as "<port>\n". Host and simulator
// both read and write it through these two functions.
#pragma once

#include <fstream>
#include <string>

namespace myrk5::hid {

inline std::string PortFileText(unsigned port) { return std::to_string(port) + "\n"; }

// The port in a port file; 0 when the file cannot be read or holds anything else.
inline unsigned ReadPortFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char text[8] = {};
    in.read(text, sizeof text);
    const std::streamsize n = in.gcount();
    unsigned port = 0;
    std::streamsize i = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        port = port * 10 + static_cast<unsigned>(text[i] - '0');
    const bool whole = i > 0 && i <= 5 && i + 1 == n && text[i] == '\n';
    return whole && port > 0 && port <= 65535 ? port : 0;
}

} // namespace myrk5::hid
