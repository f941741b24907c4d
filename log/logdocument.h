// The log the window shows: its file and its rows in the grid's model, read by the
// one loader. The grid, the charts and the printing follow it.
#pragma once

#include <QObject>
#include <QString>

#include "log/logloader.h"

namespace myrk5 {

class LogModel;

class LogDocument : public QObject {
    Q_OBJECT
public:
    explicit LogDocument(LogModel* model, QObject* parent = nullptr);

    LogModel* model() const { return model_; }
    // The file last opened (also while it loads); empty before the first.
    const QString& fileName() const { return fileName_; }
    bool factoryMode() const { return factoryMode_; }
    // The serial of the device the log came from in this run; empty for a file opened.
    const QString& deviceSerial() const { return deviceSerial_; }
    bool isLoading() const { return loader_.isLoading(); }

    // Empties the grid and starts reading the file; false while a load is going on.
    bool open(const QString& fileName, const DecodeOptions& options, const QString& deviceSerial = {});

signals:
    void progress(int rows);
    // The rows are in the model (or the grid is empty after a failure); the result holds
    // the message and what was left out.
    void loaded(const myrk5::LoadResult& result);

private:
    LogModel* model_;
    LogLoader loader_;
    QString fileName_;
    bool factoryMode_ = false;
    QString deviceSerial_;
};

} // namespace myrk5
