#include "app/shellopen.h"

#include <QDir>
#include <QGuiApplication>
#include <QWidget>

#include <windows.h>
#include <shellapi.h>

namespace myrk5 {

void OpenWithShell(const QString& path, QWidget* owner, std::function<void()> failed)
{
    // Only the windows platform has real window handles; offscreen ones are made up.
    HWND window = nullptr;
    if (owner && QGuiApplication::platformName() == QLatin1String("windows"))
        window = reinterpret_cast<HWND>(owner->window()->winId());
    const QString file = QDir::toNativeSeparators(path);
    const HINSTANCE result =
        ::ShellExecuteW(window, L"open", reinterpret_cast<LPCWSTR>(file.utf16()), nullptr, nullptr, SW_SHOWNORMAL);
    // Values above 32 mean success.
    if (reinterpret_cast<INT_PTR>(result) <= 32)
        failed();
}

} // namespace myrk5
