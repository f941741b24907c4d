#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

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
        "  stats --series battery|temperature FILE  the battery or temperature readings of a log\n"
        "  print --pdf OUT.pdf [--page-size A4|Letter] [--factory] FILE.log   the printed log as a PDF file\n"
        "  config                                   alarm delay, clock and settings of the first device\n"
        "  set-clock [YYYY-MM-DDTHH:MM:SS]          set the device clock to the computer's or the given local time\n"
        "  set-delay 25|125|250|500                 set the alarm delay (ms)\n"
        "  set-flags [--manual-activation on|off] [--clock-notification on|off]\n"
        "                                           change the named settings, keep the others\n"
        "  reset-radio                              radio factory reset (takes five seconds)\n"
        "factory test commands (need --factory):\n"
        "  erase-log --factory [--settings FILE]    erase the device log (EraseGuard from FILE or Factory.ini)\n"
        "  fill-log --factory [--settings FILE]     fill the device log with test entries\n"
        "  motion on|off --factory                  switch motion detection\n"
        "factory serial database (Factory.ini beside the program, or --settings FILE):\n"
        "  serials [--format tsv|csv|json]          every recorded device\n"
        "  init --order ORDER --serial SERIAL [--ov5x] [--keep-log] [--keep-clock] [--test-memory]\n"
        "                                           record and initialise the first attached device\n"
        "                                           (exit 4: the serial is recorded already)\n"
        "exit status: 0 done, 1 no device or no answer, 2 usage, 3 the device reads back another value\n",
        stderr);
}
}  // namespace

int main(int argc, char** argv)
{
    // Printing needs fonts, hence a GUI application, but never a window or display.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && std::strcmp(argv[1], "print") == 0) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = app->arguments();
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
    if (cmd == "print") return myrk5::cli::Print(args);
    if (cmd == "config") return myrk5::cli::Config(args);
    if (cmd == "set-clock") return myrk5::cli::SetClock(args);
    if (cmd == "set-delay") return myrk5::cli::SetDelay(args);
    if (cmd == "set-flags") return myrk5::cli::SetFlags(args);
    if (cmd == "reset-radio") return myrk5::cli::ResetRadio(args);
    if (cmd == "erase-log" || cmd == "fill-log" || cmd == "motion") return myrk5::cli::FactoryTest(cmd, args);
    if (cmd == "stats") return myrk5::cli::Stats(args);
    if (cmd == "serials") return myrk5::cli::Serials(args);
    if (cmd == "init") return myrk5::cli::Init(args);
    std::fprintf(stderr, "myrk5: unknown command '%s'\n", qPrintable(cmd));
    Usage();
    return 2;
}
