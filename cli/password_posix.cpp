#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "cli/password.h"

namespace myrk5::cli {

std::optional<QString> ReadPassword(const QString& prompt)
{
    const bool terminal = isatty(STDIN_FILENO) != 0;
    termios before {};
    if (terminal) {
        std::fputs(qPrintable(prompt), stderr);
        std::fflush(stderr);
        tcgetattr(STDIN_FILENO, &before);
        termios quiet = before;
        quiet.c_lflag &= tcflag_t(~ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    bool got = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        got = true;
        if (c == '\n')
            break;
        line += char(c);
    }
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &before);
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!got)
        return std::nullopt;
    return QString::fromStdString(line);
}

} // namespace myrk5::cli
