// The commands of the myrk5 tool with their help texts, in one table: a new
// command is one entry here (and its handler), and --help, "help COMMAND",
// the man page and the shell completion all follow from it.
#pragma once

#include <QStringList>
#include <span>

namespace myrk5::cli {

// Where --help lists a command.
enum class Group { General, FactoryTest, Database };

struct Command {
    const char* name;
    int (*run)(const QStringList& args);
    const char* synopsis; // options after the name; one line per form of the command
    const char* summary; // one line for the command list
    const char* help; // what it does, its options, output and exit status
    const char* options; // space-separated options, for the shell completion
    Group group;
    bool usesDevice; // works on an attached device: takes --device
    bool writes; // changes the device: with several attached, --device is needed
};

std::span<const Command> Commands();
const Command* FindCommand(const QString& name);

// Texts for --help and "help COMMAND". The usage lines "myrk5 NAME OPTIONS", one per form;
// the usage text "usage: " with them, as help and every refusal of the command print it.
QString OverviewHelp();
QStringList UsageLines(const Command& c);
QString UsageText(const Command& c);
QString CommandHelp(const Command& c);

// The man page (roff) and the bash completion, generated at build time.
QString ManPage();
QString BashCompletion();

// Exit status of every command, shared by the texts above.
struct ExitStatus {
    int code;
    const char* meaning;
};
inline constexpr ExitStatus kExitStatus[] = {
    {0, "done"},
    {1, "no device, the device was removed or did not answer, or a file could not be read or written"},
    {2,
     "usage error: unknown command or option, bad value, or several devices attached and none chosen\n"
     "     for a command that changes one (nothing was sent to the device)"},
    {3, "the device reads back another value than was set, or a download ended with a data fault"},
};

} // namespace myrk5::cli
