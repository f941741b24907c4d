// Where the user manual is: beside the program, or where the package puts
// documentation (bin/../share/doc/myrk5).
#pragma once

#include <QStringList>

namespace myrk5 {

QStringList ManualPlaces(const QString& programDir);
// The first place that holds the manual, or empty.
QString FindManual(const QString& programDir);

}  // namespace myrk5
