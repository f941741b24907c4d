#include "cli/interrupt.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <windows.h>

namespace myrk5::cli {

namespace {

std::function<void()>* heard = nullptr;

// Runs on a thread of its own: the work goes to the main thread.
BOOL WINAPI Heard(DWORD type)
{
    if ((type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT) || !heard)
        return FALSE;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { (*heard)(); }, Qt::QueuedConnection);
    return TRUE;
}

} // namespace

void OnInterrupt(std::function<void()> then)
{
    delete heard;
    heard = new std::function<void()>(std::move(then));
    SetConsoleCtrlHandler(Heard, TRUE);
}

} // namespace myrk5::cli
