// The one reader of .log bytes: whole 8-byte entries out of pieces of any size,
// and a file read in bounded pieces. The grid's loader, the analysis, the
// command line and the tests all read logs through it.
#pragma once

#include <QString>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>

#include "log/codec.h"

namespace myrk5 {

class LogEntryReader {
public:
    // Calls onEntry(const std::uint8_t* eightBytes) for each whole entry; a partial
    // entry waits for the next piece, and one left at the end is ignored.
    template <class OnEntry> void Feed(const char* data, std::size_t size, OnEntry&& onEntry)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(data);
        if (pendingSize_ > 0) {
            const std::size_t take = std::min<std::size_t>(size, std::size_t(kLogEntrySize - pendingSize_));
            std::memcpy(pending_ + pendingSize_, p, take);
            pendingSize_ += int(take);
            p += take;
            size -= take;
            if (pendingSize_ < kLogEntrySize)
                return;
            pendingSize_ = 0;
            onEntry(static_cast<const std::uint8_t*>(pending_));
        }
        for (; size >= std::size_t(kLogEntrySize); p += kLogEntrySize, size -= kLogEntrySize)
            onEntry(p);
        if (size > 0) {
            std::memcpy(pending_, p, size);
            pendingSize_ = int(size);
        }
    }

private:
    std::uint8_t pending_[kLogEntrySize];
    int pendingSize_ = 0;
};

// How a log file read went.
struct LogFileRead {
    QString error; // empty when the file was read (to its end, or as far as asked)
    qint64 unread = 0; // bytes left when onPiece asked to stop
    qint64 size = 0; // the file's size
};

// Reads the file in bounded pieces and hands each to onPiece(data, size), which
// returns false to stop early. A missing file, a folder or a read error give a
// message naming the file.
LogFileRead ReadLogFile(const QString& fileName, const std::function<bool(const char*, std::size_t)>& onPiece,
                        const std::function<void(qint64 size)>& onOpen = {});

} // namespace myrk5
