#include "log/logdocument.h"

#include "log/logmodel.h"

namespace myrk5 {

LogDocument::LogDocument(LogModel* model, QObject* parent) : QObject(parent), model_(model)
{
    connect(&loader_, &LogLoader::progress, this, &LogDocument::progress);
    connect(&loader_, &LogLoader::finished, this, [this] { emit loaded(model_->ShowLoaded(loader_.takeResult())); });
}

bool LogDocument::open(const QString& fileName, const DecodeOptions& options, const QString& deviceSerial)
{
    if (loader_.isLoading())
        return false;
    fileName_ = fileName;
    factoryMode_ = options.FactoryMode;
    deviceSerial_ = deviceSerial;
    model_->ClearGrid();
    return loader_.start(fileName, options);
}

} // namespace myrk5

#include "moc_logdocument.cpp"
