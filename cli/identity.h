// The device's identity for the commands that need it (info, init).
#pragma once

#include "device/session.h"

namespace myrk5::cli {

// Reads the version and the serial of the session's device and waits for the result
// (each request is bounded, so this ends within a few seconds).
DeviceIdentity ReadIdentity(DeviceSession& session);

} // namespace myrk5::cli
