// A hidapi-listed device on Windows: its HID interface opened for overlapped I/O. One read
// stays pending between calls; the reader waits on it and on a stop event, so stop()
// wakes it at once, and a write (its own OVERLAPPED) goes out while the read waits.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "hid.h"

namespace myrk5::hid {

namespace {

std::string SystemText(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0) {
        const int len = WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        out.resize(std::size_t(len));
        WideCharToMultiByte(CP_UTF8, 0, text, int(n), out.data(), len, nullptr, nullptr);
    }
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

std::wstring Wide(const std::string& utf8)
{
    const int len = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring w(std::size_t(len), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), w.data(), len);
    return w;
}

// A report that does not go out in this long is taken for a device that went away.
constexpr DWORD kWriteWaitMs = 1000;

class WinHidDevice final : public Device {
public:
    WinHidDevice(DeviceInfo info, HANDLE h, HANDLE readDone, HANDLE writeDone, HANDLE stopped)
        : info_(std::move(info)), h_(h), stopped_(stopped)
    {
        readOl_.hEvent = readDone;
        writeOl_.hEvent = writeDone;
    }
    ~WinHidDevice() override
    {
        if (readPending_) {
            CancelIoEx(h_, &readOl_);
            DWORD n = 0;
            GetOverlappedResult(h_, &readOl_, &n, TRUE);
        }
        CloseHandle(h_);
        CloseHandle(readOl_.hEvent);
        CloseHandle(writeOl_.hEvent);
        CloseHandle(stopped_);
    }

    bool write(const TReport& report) override
    {
        DWORD n = 0;
        ResetEvent(writeOl_.hEvent);
        if (!WriteFile(h_, &report, DWORD(sizeof(TReport)), nullptr, &writeOl_) && GetLastError() != ERROR_IO_PENDING)
            return false;
        if (WaitForSingleObject(writeOl_.hEvent, kWriteWaitMs) != WAIT_OBJECT_0) {
            CancelIoEx(h_, &writeOl_);
            GetOverlappedResult(h_, &writeOl_, &n, TRUE);
            return false;
        }
        return GetOverlappedResult(h_, &writeOl_, &n, FALSE) && n == DWORD(sizeof(TReport));
    }

    ReadResult read(T64ByteArr& out, int timeoutMs) override
    {
        if (WaitForSingleObject(stopped_, 0) == WAIT_OBJECT_0)
            return ReadResult::Stopped;
        if (!readPending_) {
            ResetEvent(readOl_.hEvent);
            std::memset(buf_, 0, sizeof buf_);
            if (!ReadFile(h_, buf_, DWORD(sizeof buf_), nullptr, &readOl_) && GetLastError() != ERROR_IO_PENDING)
                return ReadResult::Gone;
            readPending_ = true;
        }
        const HANDLE waits[2] = {stopped_, readOl_.hEvent};
        const DWORD w = WaitForMultipleObjects(2, waits, FALSE, timeoutMs == kForever ? INFINITE : DWORD(timeoutMs));
        if (w == WAIT_OBJECT_0)
            return ReadResult::Stopped; // the pending read is cancelled on close
        if (w == WAIT_TIMEOUT)
            return ReadResult::Timeout; // it stays pending for the next call
        if (w != WAIT_OBJECT_0 + 1)
            return ReadResult::Gone;
        DWORD n = 0;
        readPending_ = false;
        if (!GetOverlappedResult(h_, &readOl_, &n, FALSE) || n == 0)
            return ReadResult::Gone;
        // Windows puts report ID 0 before the data of a device that numbers no reports.
        const unsigned char* data = buf_;
        if (buf_[0] == 0) {
            ++data;
            --n;
        }
        std::memset(out.data(), 0, out.size());
        std::memcpy(out.data(), data, std::min<std::size_t>(n, out.size()));
        return ReadResult::Report;
    }

    void stop() override { SetEvent(stopped_); }

    const DeviceInfo& info() const override { return info_; }

private:
    DeviceInfo info_;
    HANDLE h_;
    HANDLE stopped_;
    OVERLAPPED readOl_ {};
    OVERLAPPED writeOl_ {};
    bool readPending_ = false;
    unsigned char buf_[kReportWireSize] {};
};

} // namespace

std::unique_ptr<Device> OpenHidapi(const DeviceInfo& info, std::string* whyNot)
{
    const HANDLE h =
        CreateFileW(Wide(info.path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (whyNot)
            *whyNot = SystemText(GetLastError());
        return nullptr;
    }
    // Manual-reset events: the read's stays set until the next read is started.
    const HANDLE readDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE writeDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!readDone || !writeDone || !stopped) {
        if (whyNot)
            *whyNot = SystemText(GetLastError());
        for (HANDLE e : {readDone, writeDone, stopped})
            if (e)
                CloseHandle(e);
        CloseHandle(h);
        return nullptr;
    }
    return std::make_unique<WinHidDevice>(info, h, readDone, writeDone, stopped);
}

} // namespace myrk5::hid
