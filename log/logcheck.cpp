#include "log/logcheck.h"

#include <span>

#include "log/codec.h"

namespace myrk5 {

QString NotALogReason(qint64 fileSize, QByteArrayView head)
{
    if (fileSize % kLogEntrySize != 0)
        return QStringLiteral("its size, %1 bytes, is not a whole number of %2-byte entries.")
            .arg(fileSize)
            .arg(kLogEntrySize);
    qsizetype entries = 0, failing = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(head.data());
    for (qsizetype at = 0; at + kLogEntrySize <= head.size(); at += kLogEntrySize) {
        const std::span<const std::uint8_t> entry(bytes + at, kLogEntrySize);
        if (!ValidateEvent(entry.data()))
            continue; // fill before and after the log
        ++entries;
        if (!IsValidData(entry) || !IsValidYear(entry))
            ++failing;
    }
    if (entries == 1 && failing == 1)
        return QStringLiteral("its one entry is not an event a device writes, or has no valid date.");
    if (entries > 0 && 2 * failing > entries)
        return QStringLiteral("%1 of its %2 entries are not events a device writes, or have no valid date.")
            .arg(failing)
            .arg(entries);
    return {};
}

} // namespace myrk5
