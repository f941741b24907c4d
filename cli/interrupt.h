// Ctrl+C (SIGINT, SIGTERM on Unix; Ctrl+C, Ctrl+Break on Windows) while a command runs:
// the command hears of it on the Qt main thread and ends in order, rather than the
// process being killed with its work half done. interrupt_posix.cpp, interrupt_win.cpp.
#pragma once

#include <functional>

namespace myrk5::cli {

// From now on, an interrupt calls `then` on the main thread (once per interrupt).
// Needs the QCoreApplication.
void OnInterrupt(std::function<void()> then);

} // namespace myrk5::cli
