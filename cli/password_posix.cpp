/*
 * Turns terminal echo off and returns a function that restores the saved settings.
 */
#include <termios.h>
#include <unistd.h>

#include "cli/password.h"

namespace myrk5::cli {

std::function<void()> EchoOff()
{
    termios before {};
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &before) != 0)
        return {};
    termios quiet = before;
    quiet.c_lflag &= tcflag_t(~ECHO);
    // TCSAFLUSH also discards input typed before the prompt.
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    return [before] { tcsetattr(STDIN_FILENO, TCSAFLUSH, &before); };
}

} // namespace myrk5::cli
