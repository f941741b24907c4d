// A bare POSIX client of the virtual HID bus, independent of the program's HID layer,
// and a temporary bus directory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "protocol/protocol.h"

namespace myrk5::simtest {

class TempDir {
public:
    TempDir() {
        std::string t = (std::filesystem::temp_directory_path() / "myrk5-sim-XXXXXX").string();
        if (::mkdtemp(t.data()) == nullptr) std::abort();
        path_ = t;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

class RawClient {
public:
    enum class Read { Ok, Eof, Timeout };

    RawClient() = default;
    explicit RawClient(const std::string& path) { connect(path); }
    ~RawClient() { close(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connect(const std::string& path) {
        close();
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    bool sendBytes(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        while (n > 0) {
            const ssize_t w = ::send(fd_, b, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            b += w;
            n -= std::size_t(w);
        }
        return true;
    }
    bool send(const T64ByteArr& data) {
        TReport r;
        r.Data = data;
        return sendBytes(&r, sizeof r);
    }
    bool send(std::uint8_t command) { return send(MakeReport(command).Data); }

    // The timeout only keeps a broken server from hanging the test.
    Read readExact(void* p, std::size_t n, int timeoutMs = 10000) {
        auto* b = static_cast<std::uint8_t*>(p);
        while (n > 0) {
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, timeoutMs) <= 0) return Read::Timeout;
            const ssize_t r = ::recv(fd_, b, n, 0);
            if (r <= 0) return Read::Eof;
            b += r;
            n -= std::size_t(r);
        }
        return Read::Ok;
    }
    // One input report: 65 bytes, report ID 0.
    std::optional<T64ByteArr> readReport() {
        TReport r;
        if (readExact(&r, sizeof r) != Read::Ok || r.ReportID != 0) return std::nullopt;
        return r.Data;
    }
    bool readsEof() {
        std::uint8_t b;
        return readExact(&b, 1) == Read::Eof;
    }

private:
    int fd_ = -1;
};

}  // namespace myrk5::simtest
