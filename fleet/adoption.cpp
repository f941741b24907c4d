#include "fleet/adoption.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <optional>

#include "fleet/custody.h"
#include "log/logdocument.h"

namespace myrk5 {

namespace {

// The folder of devices without a serial, as DeviceKey names it.
const QString kNoSerial = QStringLiteral("no-serial");

// The device folders below the archive, relative to it: SERIAL and no-serial/NAME.
QStringList DeviceFolders(const QDir& archive)
{
    const auto folders = [](const QDir& d) { return d.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Unsorted); };
    QStringList out;
    for (const QString& name : folders(archive)) {
        if (name != kNoSerial) {
            out << name;
            continue;
        }
        for (const QString& inner : folders(QDir(archive.filePath(name))))
            out << name + u'/' + inner;
    }
    return out;
}

std::optional<DownloadRecord> Adopted(const QDir& archive, const QString& key, const QString& name)
{
    const QString file = key + u'/' + name;
    const QString path = archive.filePath(file);
    // Only what the file stores is counted: no rows, no texts.
    DecodeOptions options;
    options.Text = false;
    options.KeepRows = false;
    LogDocument log;
    if (!log.load(path, options))
        return std::nullopt; // tried again at the next opening
    const QFileInfo info(path);
    DownloadRecord r;
    r.deviceKey = key;
    r.serial = key.startsWith(kNoSerial + u'/') ? QString() : key;
    r.started = r.ended = info.lastModified().toUTC();
    r.entries = log.result().Stored;
    r.blocks = int((info.size() + 63) / 64);
    r.partial = !log.result().Complete;
    r.outcome = QString::fromLatin1(kAdoptedOutcome);
    r.file = file;
    // Taken now, not at the download: it tells a later change, never that this is what the
    // device gave.
    r.sha256 = FileSha256(path);
    r.note = QStringLiteral("adopted: the log had no record (its dock was ended before recording it)");
    return r;
}

} // namespace

Adoption AdoptUnrecordedLogs(ArchiveIndex& index)
{
    Adoption result;
    if (index.kind() == ArchiveIndex::Kind::DownloadFolder)
        return result; // the user's own folders: no dock left a log unrecorded there
    const QDir archive(index.dir());
    const QSet<QString> named = index.files();
    std::vector<DownloadRecord> found;
    for (const QString& key : DeviceFolders(archive)) {
        std::optional<QString> model;
        // The suffix by hand (case-insensitive, as QDir's filter): a name filter is a regular
        // expression, and on a load thread its JIT stack's thread-local destructor crashes at thread
        // exit in the MinGW build, leaving winpthreads' key lock held, so the program hangs at exit.
        for (const QString& name : QDir(archive.filePath(key)).entryList(QDir::Files, QDir::Unsorted)) {
            if (!name.endsWith(QLatin1String(".log"), Qt::CaseInsensitive) || named.contains(key + u'/' + name))
                continue;
            auto r = Adopted(archive, key, name);
            if (!r)
                continue;
            if (!model) {
                const std::vector<DownloadRecord> known = index.records(key);
                model = known.empty() ? QString() : known.back().model;
            }
            r->model = *model;
            found.push_back(std::move(*r));
        }
    }
    if (found.empty())
        return result;
    result.error = index.adopt(found);
    if (result.error.isEmpty())
        result.adopted =
            int(std::count_if(found.begin(), found.end(), [](const DownloadRecord& r) { return r.id != 0; }));
    return result;
}

} // namespace myrk5
