#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/commandtable.h"
#include "cli/devicechoice.h"
#include "cli/lineends.h"

namespace {
void Put(const QString& text, FILE* to) { std::fputs(text.toUtf8().constData(), to); }
} // namespace

int main(int argc, char** argv)
{
    using namespace myrk5::cli;
    UsePlainLineEnds();
    // Printing needs fonts, hence a GUI application, but never a window or display.
    std::unique_ptr<QCoreApplication> app;
    if (argc > 1 && (std::strcmp(argv[1], "print") == 0 || std::strcmp(argv[1], "incident") == 0)) {
#ifndef Q_OS_WIN
        // Offscreen finds the system's fonts through fontconfig here. On Windows it would read
        // only Qt's own font folder, which is not installed, and print boxes; the native
        // platform needs no window either.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    QStringList args = app->arguments();
    args.removeFirst();
    const auto line = ParseCommandLine(args);
    if (!line)
        return Refuse(line.refusal());
    using A = CommandLine::Action;
    switch (line->action) {
    case A::Overview: Put(OverviewHelp(), stdout); return 0;
    case A::Version: std::puts("myrk5 " MYRK5_VERSION); return 0;
    case A::ManPage: Put(ManPage(), stdout); return 0;
    case A::BashCompletion: Put(BashCompletion(), stdout); return 0;
    case A::CommandHelp: Put(CommandHelp(*line->command), stdout); return 0;
    case A::Run: break;
    }
    SetDeviceChoice(line->device, line->command->writes);
    return line->command->run(line->args);
}
