/*
 * Reads one line from stdin, prompting on stderr only when there is an echo to turn off.
 */
#include "cli/password.h"

#include <cstdio>
#include <string>

namespace myrk5::cli {

std::optional<QString> ReadPassword(const QString& prompt)
{
    const std::function<void()> restore = EchoOff();
    if (restore) {
        std::fputs(qPrintable(prompt), stderr);
        std::fflush(stderr);
    }
    std::string line;
    bool got = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        got = true;
        if (c == '\n')
            break;
        line += char(c);
    }
    if (restore) {
        restore();
        // The user's Enter was not echoed, so the line is ended here.
        std::fputc('\n', stderr);
    }
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // An empty line still counts as an answer.
    if (!got)
        return std::nullopt;
    return QString::fromStdString(line);
}

} // namespace myrk5::cli
