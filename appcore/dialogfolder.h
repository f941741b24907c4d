// The folder a file dialog starts in: where the user chose a file last in this run.
// Dialogs that share one (the log's open and save dialogs) share the object.
#pragma once

#include <QFileInfo>
#include <QString>

namespace myrk5 {

// The filter of the log files' open and save dialogs.
inline constexpr char kLogFileFilter[] = "Zelta Log File (*.log)|*.log";

class DialogFolder {
public:
    explicit DialogFolder(QString start) : folder_(std::move(start)) { }
    const QString& path() const { return folder_; }
    // A file was chosen there: the next dialog starts in its folder.
    void used(const QString& file)
    {
        if (!file.isEmpty())
            folder_ = QFileInfo(file).absolutePath();
    }

private:
    QString folder_;
};

} // namespace myrk5
