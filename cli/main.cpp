#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "cli/commands.h"

namespace {
void Usage()
{
    std::fputs(
        "usage: myrk5 <command> [options]\n"
        "commands:\n"
        "  devices                                  list attached devices\n"
        "  info                                     model, build, radio version and serial of the first device\n"
        "  decode [--factory] [--format tsv|csv|json] FILE...   print log files as the grid shows them\n"
        "  download --out FILE [--read-delay MS]    download the device log into FILE\n"
        "  stats [--format tsv|csv|json] [--factory] FILE...   one summary row per log file\n"
        "  stats --series battery|temperature FILE  the battery or temperature readings of a log\n",
        stderr);
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();
    if (args.isEmpty() || args.first() == "--help" || args.first() == "-h") {
        Usage();
        return args.isEmpty() ? 2 : 0;
    }
    const QString cmd = args.takeFirst();
    if (cmd == "devices") return myrk5::cli::Devices(args);
    if (cmd == "info") return myrk5::cli::Info(args);
    if (cmd == "decode") return myrk5::cli::Decode(args);
    if (cmd == "download") return myrk5::cli::Download(args);
    if (cmd == "stats") return myrk5::cli::Stats(args);
    std::fprintf(stderr, "myrk5: unknown command '%s'\n", qPrintable(cmd));
    Usage();
    return 2;
}
