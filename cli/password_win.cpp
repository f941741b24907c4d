/*
 * Clears the console's echo flag and returns a function that restores the saved mode.
 */
#include <windows.h>

#include "cli/password.h"

namespace myrk5::cli {

std::function<void()> EchoOff()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    // Fails for a pipe or file.
    if (GetConsoleMode(in, &mode) == 0)
        return {};
    SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    return [in, mode] { SetConsoleMode(in, mode); };
}

} // namespace myrk5::cli
