#include "log/loader.h"

#include <QHash>
#include <memory>

namespace myrk5 {

namespace {

// Rows with the same code and data share one event text: less memory, and
// sorting by event ranks the distinct texts only.
class EventTexts {
public:
    const QString& Get(const DecodedEntry& e)
    {
        const std::uint32_t key = std::uint32_t(e.Entry.EventType()) << 24 | e.Data;
        auto it = texts_.find(key);
        if (it == texts_.end())
            it = texts_.insert(key, QString::fromUtf8(e.Event.Text, e.Event.Length));
        return *it;
    }

private:
    QHash<std::uint32_t, QString> texts_;
};

void FillRow(LogRow& row, const DecodedEntry& e, EventTexts& texts, bool text)
{
    row.Order = int(e.Order);
    row.Bad = e.Bad;
    row.Data = e.Data;
    row.Entry = e.Entry;
    if (!text)
        return; // nothing to show, nothing to sort
    row.Time = QString::fromLatin1(e.Time, e.TimeLength);
    row.Event = texts.Get(e);
    row.EventKey = MakeEventSortKey(row.Event);
    row.TimeKey = TimeKeyFromBytes(e.Entry.Stamp());
}

class RowCollector {
public:
    RowCollector(LoadResult& result, const DecodeOptions& options, const std::function<void(std::int64_t)>& progress)
        : result_(result), text_(options.Text), keep_(options.KeepRows), progress_(progress)
    {
        if (options.Analyse)
            analyzer_ = std::make_unique<LogAnalyzer>();
    }
    void operator()(const DecodedEntry& e)
    {
        if (keep_)
            FillRow(result_.Rows.emplace_back(), e, texts_, text_);
        if (analyzer_)
            analyzer_->AddShown(e.Entry);
        result_.Damaged += e.Bad;
        ++count_;
        if (progress_ && count_ % 1000 == 0)
            progress_(count_);
    }
    void Finish()
    {
        if (analyzer_)
            result_.Analysis = analyzer_->Finish();
    }

private:
    LoadResult& result_;
    bool text_;
    bool keep_;
    const std::function<void(std::int64_t)>& progress_;
    std::int64_t count_ = 0;
    EventTexts texts_;
    std::unique_ptr<LogAnalyzer> analyzer_;
};

} // namespace

LogStreamDecoder::LogStreamDecoder(const DecodeOptions& options)
    : factory_(options.FactoryMode), text_(options.Text), separator_(options.DecimalSeparator.toUtf8())
{
}

void LogStreamDecoder::FormatTexts(const std::uint8_t* p)
{
    DecodedEntry& e = current_;
    FormatEventText(p[0], e.Data, factory_, std::string_view(separator_.constData(), std::size_t(separator_.size())),
                    e.Event);
    e.TimeLength = FormatTimeText(e.Time, e.Entry.Stamp(), false);
    e.RawLength = FormatRawBytes(e.Raw, p);
}

LoadResult DecodeLogBytes(QByteArrayView bytes, const DecodeOptions& options, std::int64_t rowCap)
{
    LoadResult result;
    LogStreamDecoder decoder(options);
    const qsizetype entries = options.KeepRows ? bytes.size() / kLogEntrySize : 0;
    result.Rows.reserve(std::size_t(rowCap >= 0 ? std::min<qsizetype>(rowCap, entries) : entries));
    const std::function<void(std::int64_t)> noProgress;
    RowCollector collect(result, options, noProgress);
    decoder.Feed(bytes.data(), std::size_t(bytes.size()), collect, rowCap);
    collect.Finish();
    result.LeftOut = decoder.LeftOut();
    result.Stored = decoder.Stored();
    result.Complete = decoder.Complete();
    return result;
}

LoadResult LoadLogFile(const QString& FileName, const DecodeOptions& options, std::int64_t rowCap,
                       const std::function<void(std::int64_t)>& progress, bool stopAtCap)
{
    LoadResult result;
    LogStreamDecoder decoder(options);
    RowCollector collect(result, options, progress);
    const LogFileRead read = ReadLogFile(
        FileName,
        [&](const char* data, std::size_t size) {
            decoder.Feed(data, size, collect, rowCap);
            return !(stopAtCap && rowCap >= 0 && decoder.LeftOut() > 0);
        },
        [&](qint64 size) {
            // Room for the rows the file can hold, but never more than the cap.
            const qint64 entries = options.KeepRows ? size / kLogEntrySize : 0;
            result.Rows.reserve(std::size_t(rowCap >= 0 ? std::min<qint64>(rowCap, entries) : entries));
        });
    if (!read.error.isEmpty()) {
        result.Error = read.error;
        result.Rows.clear();
        result.Damaged = 0;
        return result;
    }
    collect.Finish();
    result.Stored = decoder.Stored();
    result.Complete = decoder.Complete();
    result.LeftOut = decoder.LeftOut() + read.unread / kLogEntrySize;
    result.LeftOutExact = read.unread == 0;
    return result;
}

} // namespace myrk5
