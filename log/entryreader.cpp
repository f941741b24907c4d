#include "log/entryreader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>

namespace myrk5 {

namespace {
// Bytes read at a time; a multiple of the entry size.
constexpr qint64 kReadPiece = 256 * 1024;
} // namespace

LogFileRead ReadLogFile(const QString& fileName, const std::function<bool(const char*, std::size_t)>& onPiece,
                        const std::function<void(qint64 size)>& onOpen)
{
    LogFileRead read;
    if (QFileInfo(fileName).isDir()) {
        read.error = QStringLiteral("Cannot open \"%1\": it is a folder, not a log file.").arg(fileName);
        return read;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        read.error = QStringLiteral("Cannot open \"%1\": %2.").arg(fileName, file.errorString());
        return read;
    }
    read.size = file.size();
    if (onOpen)
        onOpen(read.size);
    QByteArray piece(kReadPiece, Qt::Uninitialized);
    for (;;) {
        const qint64 n = file.read(piece.data(), kReadPiece);
        if (n < 0) {
            read.error = QStringLiteral("Cannot read \"%1\": %2.").arg(fileName, file.errorString());
            return read;
        }
        if (n == 0)
            return read;
        if (!onPiece(piece.constData(), std::size_t(n))) {
            read.unread = read.size - file.pos();
            return read;
        }
    }
}

} // namespace myrk5
