#include <QCoreApplication>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/commandtable.h"

namespace {
void Put(const QString& text, FILE* to) { std::fputs(text.toUtf8().constData(), to); }
}  // namespace

int main(int argc, char** argv)
{
    using namespace myrk5::cli;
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
    if (args.isEmpty()) {
        Put(OverviewHelp(), stderr);
        return 2;
    }
    const QString cmd = args.takeFirst();
    if (cmd == u"--help" || cmd == u"-h" || (cmd == u"help" && args.isEmpty())) {
        Put(OverviewHelp(), stdout);
        return 0;
    }
    if (cmd == u"--version" || cmd == u"-V") {
        std::puts("myrk5 " MYRK5_VERSION);
        return 0;
    }
    // The build writes the man page and the shell completion from the command table.
    if (cmd == u"--man-page") {
        Put(ManPage(), stdout);
        return 0;
    }
    if (cmd == u"--bash-completion") {
        Put(BashCompletion(), stdout);
        return 0;
    }
    if (cmd == u"help") {
        if (const Command* c = FindCommand(args.first()); c && args.size() == 1) {
            Put(CommandHelp(*c), stdout);
            return 0;
        }
        std::fprintf(stderr, "myrk5: no help for '%s'\n", qPrintable(args.join(u' ')));
        Put(OverviewHelp(), stderr);
        return 2;
    }
    if (const Command* c = FindCommand(cmd)) {
        if (args.size() == 1 && (args.first() == u"--help" || args.first() == u"-h")) {
            Put(CommandHelp(*c), stdout);
            return 0;
        }
        return c->run(args);
    }
    std::fprintf(stderr, "myrk5: unknown command '%s'\n", qPrintable(cmd));
    Put(OverviewHelp(), stderr);
    return 2;
}
