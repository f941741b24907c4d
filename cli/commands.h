// Sub-commands of the myrk5 command-line tool. Each returns the process exit status.
#pragma once

#include <QStringList>

namespace myrk5::cli {

int Devices(const QStringList& args);
int Info(const QStringList& args);
int Decode(const QStringList& args);
int Download(const QStringList& args);
int Stats(const QStringList& args);

}  // namespace myrk5::cli
