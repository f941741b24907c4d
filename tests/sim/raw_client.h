// A bare client of the virtual HID bus, independent of the program's HID layer,
// and a temporary bus directory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>

#include "protocol/protocol.h"
#include "tests/common/rawsock.h"

namespace myrk5::simtest {

class TempDir {
public:
    TempDir()
    {
        namespace fs = std::filesystem;
        std::random_device random;
        std::error_code ec;
        for (int i = 0; i < 100 && path_.empty(); ++i) {
            const fs::path p = fs::temp_directory_path(ec) / ("myrk5-sim-" + std::to_string(random()));
            if (fs::create_directory(p, ec))
                path_ = p.string();
        }
        if (path_.empty())
            std::abort();
    }
    ~TempDir()
    {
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

    bool connect(const std::string& path)
    {
        close();
        h_ = test::rawsock::Connect(path);
        return h_ != test::rawsock::kNone;
    }
    void close() { test::rawsock::Close(h_); }

    bool sendBytes(const void* p, std::size_t n) { return test::rawsock::SendAll(h_, p, n); }
    bool send(const T64ByteArr& data)
    {
        TReport r;
        r.Data = data;
        return sendBytes(&r, sizeof r);
    }
    bool send(std::uint8_t command) { return send(MakeReport(command).Data); }

    // The timeout only keeps a broken server from hanging the test.
    Read readExact(void* p, std::size_t n, int timeoutMs = 10000)
    {
        auto* b = static_cast<std::uint8_t*>(p);
        while (n > 0) {
            const long r = test::rawsock::ReceiveSome(h_, b, n, timeoutMs);
            if (r < 0)
                return Read::Timeout;
            if (r == 0)
                return Read::Eof;
            b += r;
            n -= std::size_t(r);
        }
        return Read::Ok;
    }
    // One input report: 65 bytes, report ID 0.
    std::optional<T64ByteArr> readReport()
    {
        TReport r;
        if (readExact(&r, sizeof r) != Read::Ok || r.ReportID != 0)
            return std::nullopt;
        return r.Data;
    }
    bool readsEof()
    {
        std::uint8_t b;
        return readExact(&b, 1) == Read::Eof;
    }

private:
    test::rawsock::Handle h_ = test::rawsock::kNone;
};

} // namespace myrk5::simtest
