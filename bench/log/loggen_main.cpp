// myrk5_loggen MIB FILE: writes about MIB mebibytes of realistic log entries.
#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "bench/log/loggen.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: myrk5_loggen MIB FILE\n", stderr);
        return 2;
    }
    const std::int64_t bytes = std::atoll(argv[1]) * 1024 * 1024;
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "myrk5_loggen: %s\n", qPrintable(out.errorString()));
        return 1;
    }
    // Written in 1 MiB pieces with fresh seeds so memory stays small.
    constexpr std::int64_t kPiece = 1024 * 1024;
    unsigned seed = 1;
    for (std::int64_t done = 0; done < bytes; done += kPiece)
        out.write(myrk5::bench::MakeLog(kPiece / 8 - 8, seed++));
    return 0;
}
