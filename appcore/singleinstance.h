// One running copy of the program per user.
#pragma once

#include <QString>

namespace myrk5 {

// Name of the program's single-instance lock.
inline constexpr char Instance[] = "HIDMyrk5Config";

// True when no other live process holds InstanceName; the lock is then kept until
// the process ends. False when another copy holds it (also an earlier call in this
// process) or the lock cannot be made. A lock left by a process that died is taken over.
// Windows: a named mutex (singleinstance_win.cpp); elsewhere a lock file (singleinstance.cpp).
bool CreateSingleInstance(const QString& InstanceName);

// The lock file behind InstanceName, where a lock file is used: in the
// temp folder; on Unix systems other than macOS the user ID is part of the name.
QString SingleInstanceLockPath(const QString& InstanceName);

// A second copy asks the running one to come to the front by appending to this file,
// which the running copy watches (RaiseOnRequest). Beside the lock file.
QString RaiseRequestPath(const QString& InstanceName);
// False when the request could not be written.
bool RequestRaise(const QString& InstanceName);

} // namespace myrk5
