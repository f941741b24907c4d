// Serves one SimDevice as a kernel HID device made through /dev/uhid (Linux): the kernel's
// hid-generic driver binds to it and makes a /dev/hidraw node, so the program reaches it
// through the same stack as a device on a USB port. Needs the uhid module and the right
// to open /dev/uhid (root, as a rule).
#pragma once

#include <string>

#include "sim/sim_server.h"

namespace myrk5::sim {

struct UhidOptions {
    // A second top-level collection in the report descriptor, as some devices have:
    // hidapi then lists the device once per collection.
    bool secondCollection = false;
};

class UhidServer final : public SimServer {
public:
    UhidServer(SimDevice device, ServerOptions options, UhidOptions uhid = {});
    ~UhidServer() override;

    // Creates the kernel device and waits (kNodeWait at most) for its hidraw node.
    void start() override;
    // The hidraw node ("/dev/hidraw0") start() found; after an unplug, the one it had.
    std::string hostPath() const override { return node_; }

    // The longest start() waits for the kernel to make the node.
    static constexpr std::chrono::milliseconds kNodeWait {10000};

private:
    void run();
    bool create();
    void destroy();
    bool sendReport(const T64ByteArr& data) override;

    UhidOptions uhid_;
    std::string uniq_; // told apart from other simulated devices by it in sysfs
    std::string node_;
    int fd_ = -1; // /dev/uhid
};

} // namespace myrk5::sim
