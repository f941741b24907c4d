// Decoding .log files (raw 8-byte entries, no header) into grid rows.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "log/analysis.h"
#include "log/catalogue.h"
#include "log/codec.h"
#include "log/entryreader.h"
#include "log/logrow.h"

namespace myrk5 {

// The grid holds 10,000 rows with its title row: 9,999 shown entries at most.
inline constexpr int kGridRowCap = 9999;
inline constexpr std::int64_t kNoRowCap = -1;

struct DecodeOptions {
    bool FactoryMode = false;
    // Decimal separator of battery voltages; the window passes the locale's.
    QString DecimalSeparator = QStringLiteral(".");
    // Without text the rows carry the entry, its number and marks but no cell texts and
    // no sort keys: for readers that only count and measure (statistics, the fleet figures).
    bool Text = true;
    // Readers of the figures alone analyse the entries as they are read and keep no rows.
    bool KeepRows = true;
    bool Analyse = false;
};

// One shown entry as plain character buffers, for fast text output.
struct DecodedEntry {
    std::int64_t Order = 0;
    TLogEntry Entry;
    char Time[kTimeTextMax];
    int TimeLength = 0;
    EventText Event; // UTF-8
    char Raw[32];
    int RawLength = 0;
    bool Bad = false;
    std::uint32_t Data = 0;

    std::string_view TimeView() const { return {Time, std::size_t(TimeLength)}; }
    std::string_view RawView() const { return {Raw, std::size_t(RawLength)}; }
};

// Whether the grid shows the entry at all (not all 0x00 or 0xFF, not code 255,
// shown in this mode).
inline bool IsEntryShown(const std::uint8_t* eightBytes, bool factoryMode)
{
    const std::uint32_t data = std::uint32_t(eightBytes[1]) << 16 | std::uint32_t(eightBytes[2]) << 8 | eightBytes[3];
    return ValidateEvent(eightBytes) && IsEventShown(eightBytes[0], data, factoryMode);
}

// Decodes a byte stream fed in pieces of any size. Entries are numbered from 1
// in the order they are shown; skipped entries (all 0x00, all 0xFF, code 255,
// not shown in this mode) take no number; a trailing partial entry is ignored.
class LogStreamDecoder {
public:
    explicit LogStreamDecoder(const DecodeOptions& options);

    // Calls onEntry(const DecodedEntry&) for each shown entry while fewer than
    // `limit` entries have been shown (kNoRowCap: no limit); past the limit the
    // shown entries are only counted.
    template <class OnEntry>
    void Feed(const char* data, std::size_t size, OnEntry&& onEntry, std::int64_t limit = kNoRowCap);

    std::int64_t Shown() const { return shown_; }
    // Shown entries past the limit, which were counted but not decoded.
    std::int64_t LeftOut() const { return leftOut_; }
    // Entries before the end-of-log marker, shown or not, and whether the marker came.
    std::int64_t Stored() const { return stored_; }
    bool Complete() const { return ended_; }

private:
    // The texts of the entry in current_.
    void FormatTexts(const std::uint8_t* p);

    bool factory_;
    bool text_;
    QByteArray separator_;
    LogEntryReader reader_;
    std::int64_t shown_ = 0;
    std::int64_t leftOut_ = 0;
    std::int64_t stored_ = 0;
    bool ended_ = false;
    DecodedEntry current_;
};

struct LoadResult {
    std::vector<LogRow> Rows;
    std::int64_t Damaged = 0; // rows with the "BAD" mark
    std::int64_t LeftOut = 0; // shown entries beyond the row cap
    // False when reading stopped at the cap: LeftOut then counts every entry of the
    // unread rest of the file, an upper bound of what would have been shown.
    bool LeftOutExact = true;
    QString Error; // empty on success
    // Entries the file stores before its end-of-log marker, and whether it holds one.
    std::int64_t Stored = 0;
    bool Complete = false;
    // The analysis of the shown entries read, when asked for with DecodeOptions::Analyse.
    std::optional<LogAnalysis> Analysis;
    bool ok() const { return Error.isEmpty(); }
};

// Decodes bytes already in memory into rows (rowCap kNoRowCap: all of them).
LoadResult DecodeLogBytes(QByteArrayView bytes, const DecodeOptions& options, std::int64_t rowCap = kGridRowCap);

// Reads a file in bounded pieces and decodes it. Memory stays bounded by the cap:
// past it the rest of the file is only scanned to count what was left out.
// progress (optional) is called every 1000 rows with the row count so far.
// With stopAtCap the file is read no further than the rows the cap allows.
LoadResult LoadLogFile(const QString& FileName, const DecodeOptions& options, std::int64_t rowCap = kGridRowCap,
                       const std::function<void(std::int64_t)>& progress = {}, bool stopAtCap = false);

// ---- inline part of the decoder ----

template <class OnEntry>
void LogStreamDecoder::Feed(const char* data, std::size_t size, OnEntry&& onEntry, std::int64_t limit)
{
    reader_.Feed(data, size, [&](const std::uint8_t* p) {
        if (!ended_) {
            // The end-of-log marker: 0xFF 0xAD 0xBE 0xEF, or all 0xFF.
            static constexpr std::uint8_t kAllFf[kLogEntrySize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            if (p[0] == 0xFF &&
                ((p[1] == 0xAD && p[2] == 0xBE && p[3] == 0xEF) || std::memcmp(p, kAllFf, kLogEntrySize) == 0))
                ended_ = true;
            else
                ++stored_;
        }
        if (!IsEntryShown(p, factory_))
            return;
        if (limit >= 0 && shown_ >= limit) {
            ++leftOut_;
            return;
        }
        DecodedEntry& e = current_;
        std::memcpy(e.Entry.Bytes.data(), p, kLogEntrySize);
        e.Data = e.Entry.EventData();
        e.Order = ++shown_;
        e.Bad = IsBadEvent(p[0], e.Data);
        if (text_)
            FormatTexts(p);
        onEntry(static_cast<const DecodedEntry&>(e));
    });
}

} // namespace myrk5
