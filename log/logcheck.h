// Whether a file's bytes look like a device log: a file opened by mistake (a text file,
// a picture) would otherwise show rows invented from its bytes.
#pragma once

#include <QByteArrayView>
#include <QString>

namespace myrk5 {

// How much of a file the check reads: a device log is smaller.
inline constexpr qint64 kLogCheckBytes = 64 * 1024;

// Empty when a file of fileSize bytes, whose first bytes are head, looks like a device log;
// else why it does not: its size is not a whole number of 8-byte entries, or most of its
// entries (not counting the all-0x00 and all-0xFF fill) fail the event and date checks.
QString NotALogReason(qint64 fileSize, QByteArrayView head);

} // namespace myrk5
