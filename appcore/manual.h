// Where the user manual and the licence texts are: beside the program, or where the package puts
// documentation (bin/../share/doc/myrk5).
#pragma once

#include <QStringList>

namespace myrk5 {

QStringList ManualPlaces(const QString& programDir);
// The first place that holds the manual, or empty.
QString FindManual(const QString& programDir);
// Where the index of the third-party licence texts may be: licenses/README.txt beside the
// program (Windows), or in ../share/doc/myrk5 (the Debian package).
QStringList LicencePlaces(const QString& programDir);

} // namespace myrk5
