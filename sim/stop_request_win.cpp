#include "sim/stop_request.h"

#include <windows.h>

namespace myrk5::sim {

namespace {

HANDLE StopEvent()
{
    static const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Runs on a thread of its own; the main loop sees the event and removes the device.
BOOL WINAPI OnConsoleEvent(DWORD)
{
    ::SetEvent(StopEvent());
    return TRUE;
}

} // namespace

StopRequests::StopRequests() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool StopRequests::asked(std::chrono::milliseconds wait)
{
    return ::WaitForSingleObject(StopEvent(), static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0;
}

} // namespace myrk5::sim
