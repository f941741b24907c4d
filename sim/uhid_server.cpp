#include "sim/uhid_server.h"

#include <linux/uhid.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace myrk5::sim {

namespace {

// Vendor-defined, one 64-byte input and one 64-byte output report, no report IDs: the form
// of the devices' own descriptor.
constexpr std::uint8_t kDescriptor[] = {
    0x06, 0x00, 0xFF, // Usage Page (vendor 0xFF00)
    0x09, 0x01, // Usage (1)
    0xA1, 0x01, // Collection (Application)
    0x15, 0x00, //   Logical Minimum (0)
    0x26, 0xFF, 0x00, //   Logical Maximum (255)
    0x75, 0x08, //   Report Size (8)
    0x95, 0x40, //   Report Count (64)
    0x09, 0x01, //   Usage (1)
    0x81, 0x02, //   Input (Data, Variable, Absolute)
    0x95, 0x40, //   Report Count (64)
    0x09, 0x01, //   Usage (1)
    0x91, 0x02, //   Output (Data, Variable, Absolute)
    0xC0, // End Collection
};
// A second top-level collection that carries nothing of its own.
constexpr std::uint8_t kSecondCollection[] = {
    0x05, 0x0C, // Usage Page (Consumer)
    0x09, 0x01, // Usage (Consumer Control)
    0xA1, 0x01, // Collection (Application)
    0xC0, // End Collection
};

std::runtime_error SysError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

bool Write(int fd, const uhid_event& ev)
{
    for (;;) {
        const ssize_t n = ::write(fd, &ev, sizeof ev);
        if (n < 0 && errno == EINTR)
            continue;
        return n == ssize_t(sizeof ev);
    }
}

// No feature reports: a host that asks for one is told at once, or it would wait.
void Refuse(int fd, std::uint32_t replyType, std::uint32_t id)
{
    uhid_event r {};
    r.type = replyType;
    if (replyType == UHID_GET_REPORT_REPLY) {
        r.u.get_report_reply.id = id;
        r.u.get_report_reply.err = EIO;
    } else {
        r.u.set_report_reply.id = id;
        r.u.set_report_reply.err = EIO;
    }
    Write(fd, r);
}

// The hidraw node whose HID device carries uniq, or empty.
std::string NodeOf(const std::string& uniq)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    for (fs::directory_iterator it("/sys/class/hidraw", ec), end; !ec && it != end; it.increment(ec)) {
        std::ifstream uevent(it->path() / "device" / "uevent");
        for (std::string line; std::getline(uevent, line);)
            if (line == "HID_UNIQ=" + uniq)
                return "/dev/" + it->path().filename().string();
    }
    return {};
}

} // namespace

UhidServer::UhidServer(SimDevice device, ServerOptions options, UhidOptions uhid)
    : SimServer(std::move(device), std::move(options)), uhid_(uhid)
{
    static std::atomic<unsigned> count {0};
    uniq_ = "myrk5-sim-" + std::to_string(::getpid()) + "-" + std::to_string(count++);
}

UhidServer::~UhidServer() { stop(); }

bool UhidServer::create()
{
    uhid_event ev {};
    ev.type = UHID_CREATE2;
    auto& c = ev.u.create2;
    std::snprintf(reinterpret_cast<char*>(c.name), sizeof c.name, "myrk5-devsim %s", options_.name.c_str());
    std::snprintf(reinterpret_cast<char*>(c.uniq), sizeof c.uniq, "%s", uniq_.c_str());
    std::size_t size = 0;
    std::memcpy(c.rd_data, kDescriptor, sizeof kDescriptor);
    size += sizeof kDescriptor;
    if (uhid_.secondCollection) {
        std::memcpy(c.rd_data + size, kSecondCollection, sizeof kSecondCollection);
        size += sizeof kSecondCollection;
    }
    c.rd_size = std::uint16_t(size);
    c.bus = 0x03; // USB
    c.vendor = options_.vid;
    c.product = options_.pid;
    c.version = 0x0100;
    return Write(fd_, ev);
}

void UhidServer::destroy()
{
    uhid_event ev {};
    ev.type = UHID_DESTROY;
    Write(fd_, ev);
}

void UhidServer::start()
{
    if (running_)
        return;
    joinEnded(); // after an unplug of its own
    if (!IsValidDeviceName(options_.name))
        throw std::runtime_error("device name \"" + options_.name + "\" may hold only A-Z a-z 0-9 . _ -");
    fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        throw SysError("cannot open /dev/uhid (the uhid module, and root, are needed)");
    if (!create()) {
        const auto err = SysError("the kernel refused the device");
        ::close(fd_);
        fd_ = -1;
        throw err;
    }
    // The kernel adds the device from a worker of its own: the node comes shortly after.
    const auto deadline = std::chrono::steady_clock::now() + kNodeWait;
    while ((node_ = NodeOf(uniq_)).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (node_.empty()) {
        destroy();
        ::close(fd_);
        fd_ = -1;
        throw std::runtime_error("the kernel made no hidraw node for the device (is hid-generic loaded?)");
    }
    renewWaker();
    serve([this] { run(); });
}

bool UhidServer::sendReport(const T64ByteArr& data)
{
    uhid_event ev {};
    ev.type = UHID_INPUT2;
    ev.u.input2.size = std::uint16_t(data.size());
    std::memcpy(ev.u.input2.data, data.data(), data.size());
    return Write(fd_, ev);
}

void UhidServer::run()
{
    bool selfUnplug = false;
    while (!stopRequested_ && !selfUnplug) {
        transport::PollItem items[2] = {{waker_.in}, {fd_}};
        if (!transport::Poll(items, 2, untilNextAside()) || items[0].ready)
            break;
        sendDueAsides(); // a failed write has lost its report, as a lost reply
        if (!items[1].ready)
            continue;
        uhid_event ev {};
        const ssize_t n = ::read(fd_, &ev, sizeof ev);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            break;
        switch (ev.type) {
        case UHID_OPEN: // a host opened the hidraw node
            selfUnplug = countConnection();
            break;
        case UHID_CLOSE: countHostLeft(false); break;
        case UHID_GET_REPORT: Refuse(fd_, UHID_GET_REPORT_REPLY, ev.u.get_report.id); break;
        case UHID_SET_REPORT: Refuse(fd_, UHID_SET_REPORT_REPLY, ev.u.set_report.id); break;
        case UHID_OUTPUT: {
            if (ev.u.output.rtype != UHID_OUTPUT_REPORT)
                break;
            // 65 bytes with report ID 0 first, or the 64 data bytes alone.
            const std::uint8_t* data = ev.u.output.data;
            std::size_t size = ev.u.output.size;
            TReport in;
            in.ReportID = 0;
            if (size == kReportWireSize) {
                in.ReportID = data[0];
                ++data;
                --size;
            }
            in.Data.fill(0);
            std::memcpy(in.Data.data(), data, std::min(size, in.Data.size()));
            deliver(answer(in)); // false: a stop, seen by the loop, or a report the kernel refused
            selfUnplug = !stopRequested_ && unplugDue();
            break;
        }
        default: // UHID_START, UHID_STOP: the driver binding and letting go
            break;
        }
    }
    // Removal: the kernel takes the node away and hosts reading it see the end.
    const bool unplugging = selfUnplug || unplugRequested_;
    destroy();
    ::close(fd_);
    fd_ = -1;
    noteEnded(unplugging, selfUnplug);
}

} // namespace myrk5::sim
