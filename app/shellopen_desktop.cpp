#include "app/shellopen.h"

#include <QDesktopServices>
#include <QUrl>

namespace myrk5 {

bool OpenWithShell(const QString& path, QWidget*) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace myrk5
