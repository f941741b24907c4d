#include "sim/vhid_server.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace myrk5::sim {

std::string VhidServer::SocketFileName(std::uint16_t vid, std::uint16_t pid, const std::string& name)
{
    char ids[16];
    std::snprintf(ids, sizeof ids, "%04x-%04x-", vid, pid);
    return ids + name + ".sock";
}

VhidServer::VhidServer(SimDevice device, ServerOptions options) : SimServer(std::move(device), std::move(options))
{
    path_ = options_.dir + "/" + SocketFileName(options_.vid, options_.pid, options_.name);
}

VhidServer::~VhidServer() { stop(); }

void VhidServer::start()
{
    if (running_)
        return;
    joinEnded(); // after an unplug of its own

    if (!IsValidDeviceName(options_.name))
        throw std::runtime_error("device name \"" + options_.name + "\" may hold only A-Z a-z 0-9 . _ -");
    std::error_code ec;
    if (options_.dir.empty())
        throw std::runtime_error("no virtual HID bus directory given");
    if (!std::filesystem::is_directory(options_.dir, ec))
        throw std::runtime_error("virtual HID bus directory " + options_.dir + " does not exist");

    const std::string temp = options_.dir + "/." + SocketFileName(options_.vid, options_.pid, options_.name) + ".tmp";
    transport::Handle listener = transport::Listen(path_, temp);
    try {
        renewWaker();
    } catch (...) {
        transport::Close(listener);
        transport::Remove(path_);
        throw;
    }
    listener_ = listener;
    if (!options_.refuseOpen.empty()) {
        std::ofstream refusal(refusalPath(), std::ios::trunc);
        refusal << options_.refuseOpen << '\n';
    }
    serve([this] { run(); });
}

void VhidServer::run()
{
    transport::Handle conn = transport::kNone;
    bool selfUnplug = false;
    while (!stopRequested_ && !selfUnplug) {
        transport::PollItem items[2] = {{waker_.in}, {listener_}};
        if (!transport::Poll(items, 2, -1))
            break;
        if (items[0].ready)
            break;
        if (!items[1].ready)
            continue;
        conn = transport::Accept(listener_);
        if (conn == transport::kNone)
            continue;
        selfUnplug = countConnection();
        if (!selfUnplug) {
            serveHost(conn);
            selfUnplug = unplugDue();
        }
        if (!selfUnplug && !stopRequested_)
            transport::Close(conn);
    }

    // Removal: the file goes first, so a host that sees the connection end no longer finds it.
    const bool unplugging = selfUnplug || unplugRequested_;
    transport::Remove(path_);
    std::error_code ec;
    std::filesystem::remove(refusalPath(), ec);
    transport::Close(conn);
    transport::Close(listener_);
    noteEnded(unplugging, selfUnplug);
}

bool VhidServer::sendReport(const T64ByteArr& data)
{
    TReport reply;
    reply.Data = data;
    return transport::SendAll(host_, &reply, kReportWireSize);
}

// Serves one connection until the host leaves, a stop is asked for, or the unplug is due.
// The caller closes conn.
void VhidServer::serveHost(transport::Handle conn)
{
    TReport in;
    auto* buf = reinterpret_cast<std::uint8_t*>(&in);
    std::size_t have = 0;
    host_ = conn;
    dropAsides(); // any left were for the host before
    for (;;) {
        transport::PollItem items[3] = {{waker_.in}, {conn}, {listener_}};
        if (!transport::Poll(items, 3, untilNextAside()))
            return;
        if (items[0].ready)
            return;
        if (!sendDueAsides()) {
            countHostLeft(false);
            return;
        }
        // The current host first: when it has just left, a waiting host is the next one
        // served, not turned away.
        if (items[2].ready && !items[1].ready) {
            // One host at a time: a second one is turned away at once.
            transport::Handle other = transport::Accept(listener_);
            if (other != transport::kNone) {
                transport::Close(other);
                countBusyRejected();
            }
        }
        if (!items[1].ready)
            continue;

        const long n = transport::Receive(conn, buf + have, kReportWireSize - have);
        if (n == transport::kRetry)
            continue;
        if (n <= 0) {
            countHostLeft(have > 0);
            return;
        }
        have += std::size_t(n);
        if (have < kReportWireSize)
            continue;
        have = 0;

        if (!deliver(answer(in))) {
            if (!stopRequested_)
                countHostLeft(false);
            return;
        }
        if (unplugDue())
            return;
    }
}

} // namespace myrk5::sim
