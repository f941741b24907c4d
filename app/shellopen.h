// Opening a document with the system's viewer, per platform: the shell's "open" verb
// on Windows (shellopen_win.cpp), the desktop's opener elsewhere (shellopen_desktop.cpp).
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace myrk5 {

// Opens the file at path in a normal window; owner is the window that asked. failed is
// called, at once or once the opener has given up, when no viewer showed the file.
void OpenWithShell(const QString& path, QWidget* owner, std::function<void()> failed);

} // namespace myrk5
