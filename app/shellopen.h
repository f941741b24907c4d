// Opening a document with the system's viewer, per platform: the shell's "open" verb
// on Windows (shellopen_win.cpp), the desktop's opener elsewhere (shellopen_desktop.cpp).
#pragma once

#include <QString>

class QWidget;

namespace myrk5 {

// Opens the file at path in a normal window; owner is the window that asked. False when
// no viewer could be started; callers need not report it.
bool OpenWithShell(const QString& path, QWidget* owner);

}  // namespace myrk5
