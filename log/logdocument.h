// The log as the program holds it: its file, the mode it was read in, the device it
// came from and its rows in load order, read by the one loader. The grid's model, the
// charts, the printing, the statistics and the fleet figures all read it.
#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <vector>

#include "log/loader.h"
#include "log/logloader.h"
#include "log/logrow.h"

namespace myrk5 {

class LogDocument : public QObject {
    Q_OBJECT
public:
    explicit LogDocument(QObject* parent = nullptr);

    // The file last opened (also while it loads); empty before the first.
    const QString& fileName() const { return fileName_; }
    bool factoryMode() const { return factoryMode_; }
    // The serial of the device the log came from in this run; empty for a file opened.
    const QString& deviceSerial() const { return deviceSerial_; }
    bool isLoading() const { return loader_.isLoading(); }

    // The shown entries in load order; each has its raw bytes, its order number,
    // its time stamp (DeviceSeconds(row.Entry)) and, unless read without text, its cells.
    // None when read for the figures alone (DecodeOptions::KeepRows false).
    const std::vector<LogRow>& rows() const { return rows_; }
    int rowCount() const { return int(rows_.size()); }
    // How the last load went: the message, what was left out, the damaged rows (no rows).
    const LoadResult& result() const { return result_; }
    std::int64_t damaged() const { return result_.Damaged; }
    bool ok() const { return result_.ok(); }

    // Empties the rows and starts reading the file off this thread, no further than the
    // grid can show; loaded() follows. False while a load is going on.
    bool open(const QString& fileName, const DecodeOptions& options, const QString& deviceSerial = {});
    // Reads the file here and now (rowCap kNoRowCap: every entry); loaded() follows.
    // False when it could not be read (result() holds why) or a load is going on.
    bool load(const QString& fileName, const DecodeOptions& options, std::int64_t rowCap = kNoRowCap,
              bool stopAtCap = false);
    // The same for bytes already in memory, named as a file.
    void loadBytes(QByteArrayView bytes, const DecodeOptions& options, const QString& fileName = {},
                   std::int64_t rowCap = kNoRowCap);
    // Rows made elsewhere (in load order), as if loaded.
    void setRows(std::vector<LogRow> rows);
    // No rows; the file name and the mode stay.
    void clear();

signals:
    // The rows are about to change: whoever holds positions into them lets go.
    void aboutToChange();
    void progress(int rows);
    // The rows are in (or empty after a failure); the result holds the message and
    // what was left out.
    void loaded(const myrk5::LoadResult& result);
    void cleared();

private:
    void take(LoadResult read);

    LogLoader loader_;
    std::vector<LogRow> rows_;
    LoadResult result_;
    QString fileName_;
    bool factoryMode_ = false;
    QString deviceSerial_;
};

} // namespace myrk5
