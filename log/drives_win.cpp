// Drives on Windows: the logical drive letters. Probing an empty card reader or floppy
// drive would make the system ask the user to insert a medium, so the probe runs with
// the critical-error dialogs switched off.
#include "log/drives.h"

#include <QDir>

#include <stdexcept>
#include <windows.h>

namespace myrk5 {

namespace {

std::runtime_error LastError()
{
    wchar_t* text = nullptr;
    const DWORD code = ::GetLastError();
    ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QStringLiteral("error %1").arg(code);
    ::LocalFree(text);
    return std::runtime_error(message.toStdString());
}

} // namespace

QStringList GetDriveList()
{
    // 26 drives of 4 characters ("C:\" and its terminator) and the final terminator.
    wchar_t buffer[129] = {};
    const DWORD n = ::GetLogicalDriveStringsW(static_cast<DWORD>(std::size(buffer)), buffer);
    if (n == 0 || n > std::size(buffer))
        throw LastError();
    QStringList roots;
    for (const wchar_t* p = buffer; *p; p += wcslen(p) + 1)
        roots << QDir::fromNativeSeparators(QString::fromWCharArray(p));
    return roots;
}

bool DriveReady(const QString& sDrive)
{
    const int drive = DOSDrive(sDrive);
    if (drive <= 0)
        return false;
    const wchar_t root[] = {static_cast<wchar_t>(L'A' + drive - 1), L':', L'\\', 0};
    const UINT previous = ::SetErrorMode(SEM_FAILCRITICALERRORS);
    ULARGE_INTEGER total {};
    const bool known = ::GetDiskFreeSpaceExW(root, nullptr, &total, nullptr) != 0;
    ::SetErrorMode(previous);
    return known;
}

} // namespace myrk5
