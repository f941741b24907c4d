#include <windows.h>

#include <cstdio>
#include <string>

#include "cli/password.h"

namespace myrk5::cli {

std::optional<QString> ReadPassword(const QString& prompt)
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    const bool console = GetConsoleMode(in, &mode) != 0;
    if (console) {
        std::fputs(qPrintable(prompt), stderr);
        std::fflush(stderr);
        SetConsoleMode(in, mode & ~DWORD(ENABLE_ECHO_INPUT));
    }
    std::string line;
    bool got = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        got = true;
        if (c == '\n')
            break;
        line += char(c);
    }
    if (console) {
        SetConsoleMode(in, mode);
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (!got)
        return std::nullopt;
    return QString::fromStdString(line);
}

} // namespace myrk5::cli
