// How a device operation ended: one type for every operation. The window's message, the
// command's exit status, the dock's line and the archive's record are all made from it.
#pragma once

#include <QString>
#include <cstdint>

namespace myrk5 {

enum class Outcome : std::uint8_t {
    Done, // done, and what it changed reads back as asked
    NotConfirmed, // sent, but what the device reads back does not show it done
    Damaged, // the log was read to its end with entries marked damaged, or blocks in doubt
    Cancelled, // the user stopped it; what was received is kept
    Removed, // the device went away; what was received is kept
    NoAnswer, // the device stopped answering; what was received is kept
    Busy, // another operation kept the device
    Overflow, // more blocks than a device log holds, and no end
    FileError, // a file could not be written
    Failed, // an error of the program's own
};

struct OpResult {
    Outcome outcome = Outcome::Done;
    // For the user: why it fell short, or what was done ("Set Clock Complete.").
    QString message;
    bool ok() const { return outcome == Outcome::Done; }
};

// The command line's exit status: 0 done, 3 the device reads back another value or the
// log holds a fault, 130 cancelled, 1 anything else.
int ExitStatusOf(Outcome o);

} // namespace myrk5
