// Sub-commands of the myrk5 command-line tool. Each returns the process exit status.
#pragma once

#include <QStringList>
#include <cstdio>

namespace myrk5::cli {

// Tells why the command line was refused (a Parsed refusal) and gives the usage-error status.
inline int Refuse(const QString& text)
{
    std::fputs(qPrintable(text), stderr);
    return 2;
}

// A command ended early by Ctrl+C (128 + SIGINT, as shells report it).
inline constexpr int kInterrupted = 130;

int Devices(const QStringList& args);
int Info(const QStringList& args);
int Decode(const QStringList& args);
int Download(const QStringList& args);
// Every attached device downloaded into an archive folder, as the Dock window does.
int DockCommand(const QStringList& args);
// The fleet table of an archive folder or of the site archive.
int FleetCommand(const QStringList& args);
int Print(const QStringList& args);
int Config(const QStringList& args);
int SetClock(const QStringList& args);
int SetDelay(const QStringList& args);
int SetFlags(const QStringList& args);
int ResetRadio(const QStringList& args);
// erase-log, fill-log and motion: refused unless --factory is given.
int FactoryTest(const QString& name, const QStringList& args);
int Stats(const QStringList& args);
// A team's logs over a time span on one corrected time line, as a PDF and a CSV.
int Incident(const QStringList& args);
// Archived logs hashed again and checked against the hashes their downloads recorded.
int Verify(const QStringList& args);
// The factory serial database: list it, and initialise a device into it.
int Serials(const QStringList& args);
int Init(const QStringList& args);

} // namespace myrk5::cli
