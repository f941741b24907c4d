// One running copy on Windows: a named mutex, as the program has always used there.
// The system drops it when its last handle closes, so a copy that died never blocks.
#include "singleinstance.h"

#include <windows.h>

#include <mutex>
#include <set>

namespace myrk5 {

bool CreateSingleInstance(const QString& InstanceName)
{
    static std::mutex guard;
    static std::set<QString> held; // names this process holds; their handles stay open
    const std::lock_guard lock(guard);
    if (held.count(InstanceName))
        return false;
    const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, reinterpret_cast<LPCWSTR>(InstanceName.utf16()));
    if (!mutex)
        return false;
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        return false;
    }
    held.insert(InstanceName);
    return true;
}

} // namespace myrk5
