// Real devices through hidapi. hidapi is not thread-safe, so every call on a
// handle is serialised; reads use a short time-out so writes never wait long.
#include <hidapi.h>

#include <QString>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "protocol/identity.h"
#include "hid.h"

namespace myrk5::hid {

namespace {

bool InitOnce()
{
    static const bool ok = hid_init() == 0;
    return ok;
}

constexpr int kReadSliceMs = 10;

class HidapiDevice final : public Device {
public:
    HidapiDevice(DeviceInfo info, hid_device* h) : info_(std::move(info)), h_(h) {}
    ~HidapiDevice() override { hid_close(h_); }

    bool write(const TReport& report) override
    {
        std::lock_guard lock(mutex_);
        return hid_write(h_, reinterpret_cast<const unsigned char*>(&report), sizeof(TReport)) >= 0;
    }

    ReadResult read(T64ByteArr& out, int timeoutMs) override
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        unsigned char buf[kReportWireSize];
        for (;;) {
            int n;
            {
                std::lock_guard lock(mutex_);
                n = hid_read_timeout(h_, buf, sizeof(buf), kReadSliceMs);
            }
            if (n < 0)
                return ReadResult::Gone;
            if (n > 0) {
                // Devices without numbered reports deliver the 64 data bytes only.
                std::memset(out.data(), 0, out.size());
                std::memcpy(out.data(), buf, std::min<std::size_t>(static_cast<std::size_t>(n), out.size()));
                return ReadResult::Report;
            }
            if (std::chrono::steady_clock::now() >= deadline)
                return ReadResult::Timeout;
        }
    }

    const DeviceInfo& info() const override { return info_; }

private:
    DeviceInfo info_;
    hid_device* h_;
    std::mutex mutex_;
};

}  // namespace

std::vector<DeviceInfo> EnumerateHidapi()
{
    std::vector<DeviceInfo> out;
    if (!InitOnce())
        return out;
    hid_device_info* list = hid_enumerate(VID, 0);
    for (auto* d = list; d; d = d->next) {
        DeviceInfo info;
        info.bus = Bus::Hidapi;
        info.vid = d->vendor_id;
        info.pid = d->product_id;
        info.path = d->path ? d->path : "";
        out.push_back(std::move(info));
    }
    hid_free_enumeration(list);
    return out;
}

std::unique_ptr<Device> OpenHidapi(const DeviceInfo& info, std::string* whyNot)
{
    if (!InitOnce()) {
        if (whyNot)
            *whyNot = "hidapi could not be started";
        return nullptr;
    }
    // Right after a device appears udev may not have set its permissions yet;
    // the next poll tries again, so no wait here on the UI thread.
    if (hid_device* h = hid_open_path(info.path.c_str()))
        return std::make_unique<HidapiDevice>(info, h);
    if (whyNot) {
        const wchar_t* error = hid_error(nullptr);  // why hid_open_path failed
        // A wide string: UTF-32 here, UTF-16 on Windows.
        *whyNot = error ? QString::fromWCharArray(error).toStdString() : std::string("hidapi gave no reason");
    }
    return nullptr;
}

}  // namespace myrk5::hid
