// Virtual-bus reader fed an arbitrary byte stream by a fake device socket, and the
// bus's file-name rule fed the same bytes as a name. Oracles: every complete 65-byte
// report is read, a partial one never blocks past the time-out, and the closed
// socket reads as removed.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "device/hid/hid.h"
#include "fuzz/fuzz_check.h"

using namespace myrk5;

namespace {

// More than the socket buffers could hold would block the writer.
constexpr std::size_t kMaxStream = 8 * 1024;

struct Bus {
    std::string path;
    int listener = -1;
    Bus()
    {
        char dir[] = "/tmp/myrk5-fuzz-vhid-XXXXXX";
        FUZZ_CHECK(::mkdtemp(dir));
        path = std::string(dir) + "/0483-5a35-fuzz.sock";
        sockaddr_un addr {};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        FUZZ_CHECK(listener >= 0);
        FUZZ_CHECK(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
        FUZZ_CHECK(::listen(listener, 4) == 0);
    }
    ~Bus()
    {
        ::close(listener);
        ::unlink(path.c_str());
        ::rmdir(path.substr(0, path.rfind('/')).c_str());
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    {
        std::uint16_t vid = 0, pid = 0;
        const std::string name(reinterpret_cast<const char*>(data), size);
        if (hid::ParseVirtualName(name, vid, pid)) {
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "%04x-%04x-", vid, pid);
            FUZZ_CHECK(name.rfind(prefix, 0) == 0);
        }
    }

    static Bus bus;
    hid::DeviceInfo info;
    info.bus = hid::Bus::Virtual;
    info.path = bus.path;
    auto device = hid::OpenVirtual(info);
    FUZZ_CHECK(device);
    const int peer = ::accept(bus.listener, nullptr, nullptr);
    FUZZ_CHECK(peer >= 0);

    size = std::min(size, kMaxStream);
    // Sent in two parts, so a report may arrive split between them.
    const std::size_t cut = size > 0 ? data[0] % (size + 1) : 0;
    std::size_t reports = 0;
    T64ByteArr out {};
    const auto sendAll = [&](const std::uint8_t* p, std::size_t n) {
        FUZZ_CHECK(n == 0 || ::send(peer, p, n, MSG_NOSIGNAL) == ssize_t(n));
    };
    const auto readAvailable = [&] {
        for (;;) {
            const hid::ReadResult r = device->read(out, 1);
            FUZZ_CHECK(r != hid::ReadResult::Gone);
            if (r == hid::ReadResult::Timeout)
                return;
            ++reports;
        }
    };
    sendAll(data, cut);
    readAvailable();
    FUZZ_CHECK(reports == cut / kReportWireSize);
    sendAll(data + cut, size - cut);
    readAvailable();
    FUZZ_CHECK(reports == size / kReportWireSize);
    if (reports > 0 && size % kReportWireSize == 0)
        FUZZ_CHECK(std::equal(out.begin(), out.end(), data + size - kReportDataSize));
    ::close(peer);
    FUZZ_CHECK(device->read(out, 1) == hid::ReadResult::Gone);
    return 0;
}
