#include "log/logdocument.h"

#include <utility>

namespace myrk5 {

LogDocument::LogDocument(QObject* parent) : QObject(parent)
{
    connect(&loader_, &LogLoader::progress, this, &LogDocument::progress);
    connect(&loader_, &LogLoader::finished, this, [this] { take(loader_.takeResult()); });
}

void LogDocument::take(LoadResult read)
{
    emit aboutToChange();
    if (read.ok())
        rows_ = std::move(read.Rows);
    else
        rows_.clear();
    read.Rows = {};
    result_ = std::move(read);
    emit loaded(result_);
}

bool LogDocument::open(const QString& fileName, const DecodeOptions& options, const QString& deviceSerial)
{
    if (loader_.isLoading())
        return false;
    fileName_ = fileName;
    factoryMode_ = options.FactoryMode;
    deviceSerial_ = deviceSerial;
    clear();
    return loader_.start(fileName, options);
}

bool LogDocument::load(const QString& fileName, const DecodeOptions& options, std::int64_t rowCap, bool stopAtCap)
{
    if (loader_.isLoading())
        return false;
    fileName_ = fileName;
    factoryMode_ = options.FactoryMode;
    deviceSerial_.clear();
    take(LoadLogFile(fileName, options, rowCap, {}, stopAtCap));
    return result_.ok();
}

void LogDocument::loadBytes(QByteArrayView bytes, const DecodeOptions& options, const QString& fileName,
                            std::int64_t rowCap)
{
    fileName_ = fileName;
    factoryMode_ = options.FactoryMode;
    deviceSerial_.clear();
    take(DecodeLogBytes(bytes, options, rowCap));
}

void LogDocument::setRows(std::vector<LogRow> rows)
{
    LoadResult r;
    for (const LogRow& row : rows)
        r.Damaged += row.Bad;
    r.Rows = std::move(rows);
    take(std::move(r));
}

void LogDocument::clear()
{
    emit aboutToChange();
    rows_.clear();
    result_ = {};
    emit cleared();
}

} // namespace myrk5

#include "moc_logdocument.cpp"
