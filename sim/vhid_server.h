// Serves one SimDevice on the virtual HID bus at <dir>/<vid>-<pid>-<name>.sock (a Unix
// stream socket, or on Windows a port file; vhid_transport.h), one connection at a time,
// 65-byte reports both ways.
#pragma once

#include <string>

#include "sim/sim_server.h"
#include "sim/vhid_transport.h"

namespace myrk5::sim {

class VhidServer final : public SimServer {
public:
    VhidServer(SimDevice device, ServerOptions options);
    ~VhidServer() override;

    // Creates the socket and starts serving. Throws std::runtime_error with a readable
    // message (missing directory, bad name, path too long, socket already served).
    void start() override;
    std::string hostPath() const override { return path_; }

    const std::string& socketPath() const { return path_; }
    static std::string SocketFileName(std::uint16_t vid, std::uint16_t pid, const std::string& name);
    // The file beside the endpoint whose first line is why the device cannot be opened,
    // as the hosts' virtual bus reads it.
    std::string refusalPath() const { return path_ + ".refused"; }

private:
    void run();
    void serveHost(transport::Handle conn);
    bool sendReport(const T64ByteArr& data) override;

    std::string path_;
    transport::Handle listener_ = transport::kNone;
    transport::Handle host_ = transport::kNone; // the connection being served
};

} // namespace myrk5::sim
