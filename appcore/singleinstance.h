// One running copy of the program per user.
#pragma once

#include <QString>

namespace myrk5 {

// Name of the program's single-instance lock.
inline constexpr char Instance[] = "HIDMyrk5Config";

// The lock file behind InstanceName: in the temp folder, which is per user on
// Windows and macOS; on other Unix systems the user ID is part of the name.
QString SingleInstanceLockPath(const QString& InstanceName);

// True when no other live process holds InstanceName; the lock is then kept until
// the process ends. False when another copy holds it (also an earlier call in this
// process) or the lock cannot be made. A lock left by a process that died is taken over.
bool CreateSingleInstance(const QString& InstanceName);

// A second copy asks the running one to come to the front by appending to this file,
// which the running copy watches (RaiseOnRequest). Beside the lock file.
QString RaiseRequestPath(const QString& InstanceName);
// False when the request could not be written.
bool RequestRaise(const QString& InstanceName);

}  // namespace myrk5
