/*
 * Turns device events, settings and load results into plain values that the caller applies to its
 * window. Attached and Removed record whether the log is on a USB drive; Received stores how a
 * download ended, and the next Loaded takes that, clears it and merges it with the load's own
 * outcome. So Received must come before the Loaded of the same file. The settings are held by
 * reference and read at each call, so a mode change counts from the next call.
 */
#include "appcore/mainflow.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <utility>

#include "appcore/appdata.h"
#include "appcore/manual.h"
#include "log/logcheck.h"

namespace myrk5 {

DeviceButtons MainFlow::Attached(const ModelInfo& m)
{
    DeviceButtons b;
    b.downloadEnabled = true;
    b.configureEnabled = true;
    b.status = QString::fromStdString(FoundStatusText(m));
    b.configureCaption = QString::fromStdString(ConfigureCaption(m));
    // Other models leave useDriveLog_ as it was and are not asked for their version.
    if (!m.mainFamily)
        return b; // the caption of the download button stays the drive models'
    useDriveLog_ = m.usbDriveLog;
    b.downloadCaption = QString::fromStdString(DownloadCaption(m));
    b.readVersion = true;
    // Outside database mode the field stays none, which leaves that button as it is.
    if (settings_.DatabaseMode)
        b.initSerialsEnabled = true;
    return b;
}

std::optional<DeviceButtons> MainFlow::Removed(std::uint16_t pid)
{
    const auto m = FindModel(VID, pid);
    if (!m)
        return std::nullopt;
    // The defaults already disable download and configure; an empty configureCaption leaves that
    // caption alone.
    DeviceButtons b;
    if (m->mainFamily) {
        useDriveLog_ = m->usbDriveLog;
        b.downloadCaption = QString::fromStdString(DownloadCaption(*m));
    }
    b.status = QString::fromStdString(RemovedStatusText(*m));
    if (m->mainFamily && settings_.DatabaseMode)
        b.initSerialsEnabled = false;
    return b;
}

std::optional<QString> MainFlow::IdentityText(const DeviceIdentity& id)
{
    // A silent device must not look identified: the reason stands where the version would.
    if (id.buildNumber && id.radioVersion)
        return *id.buildNumber + " " + *id.radioVersion +
            (id.serial ? QStringLiteral("  Serial ") + *id.serial : QString());
    // A failure with removed set is not shown: none keeps the text that stands there.
    if (!id.failure.isEmpty() && !id.removed)
        return id.failure;
    return std::nullopt;
}

QString MainFlow::UnopenedText(const QList<UnopenedDevice>& unopened)
{
    QStringList lines;
    for (const UnopenedDevice& d : unopened)
        lines << CannotOpenText(d);
    if (!lines.isEmpty())
        lines << tr("The program keeps looking and takes the device as soon as it can be opened.");
    return lines.join(u'\n');
}

ButtonLocks MainFlow::Locks(bool locked, bool deviceAttached, bool initSerialsShown, bool mainFamily)
{
    ButtonLocks b;
    b.close = b.print = b.open = !locked;
    // A device removed during the download leaves its buttons disabled.
    b.download = b.configure = !locked && deviceAttached;
    if (initSerialsShown)
        b.initSerials = !locked && deviceAttached && mainFamily;
    return b;
}

DecodeOptions MainFlow::LoadOptions(const QString& decimalSeparator) const
{
    DecodeOptions options;
    options.FactoryMode = settings_.FactoryMode;
    options.DecimalSeparator = decimalSeparator;
    return options;
}

QString MainFlow::LogFolder(const QString& programDataPath)
{
    return programDataPath.isEmpty() ? ProgramDataPath() : programDataPath;
}

QString MainFlow::ProgramDir(const QString& given)
{
    QString dir = given.isEmpty() ? QCoreApplication::applicationDirPath() : given;
    if (!dir.endsWith('/'))
        dir += '/';
    return dir;
}

QString MainFlow::NotALogQuestion(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The check gets the full size but only the first kLogCheckBytes bytes, so a huge file is not
    // read whole.
    const QString reason = NotALogReason(file.size(), file.read(kLogCheckBytes));
    if (reason.isEmpty())
        return {};
    return tr("%1 does not look like a device log: %2\nOpen it anyway?")
        .arg(QDir::toNativeSeparators(fileName), reason);
}

QString MainFlow::ManualNotFoundText(const QString& programDir)
{
    return QStringLiteral("The user manual was not found. Looked for: ") +
        ManualPlaces(programDir).join(QStringLiteral(", "));
}

QString MainFlow::ManualNotOpenedText(const QString& manual)
{
    return tr("The user manual could not be opened: no program to show PDF files was found.\nThe manual is the file %1")
        .arg(QDir::toNativeSeparators(manual));
}

void MainFlow::Received(bool badData, const OpResult& result)
{
    downloadBadData_ = badData;
    downloadResult_ = result;
}

Told MainFlow::Loaded(const LoadResult& r)
{
    QStringList told;
    bool fault = false;
    if (!r.ok()) {
        told << r.Error;
        fault = true;
    } else if (r.LeftOut > 0) {
        // Entries left out are told but are no fault, so alone they give no warning. %L1 writes
        // the number with the locale's digit grouping.
        told << (r.LeftOut == 1 ? tr("This log holds more entries than the grid can show. The first %L1 entries "
                                     "are shown; up to 1 more entry was not loaded.")
                                      .arg(kGridRowCap)
                                : tr("This log holds more entries than the grid can show. The first %L1 entries "
                                     "are shown; up to %L2 more entries were not loaded.")
                                      .arg(kGridRowCap)
                                      .arg(r.LeftOut));
    }
    // The exchange clears the flag, so a later load of another file does not repeat this
    // download's fault.
    if (std::exchange(downloadBadData_, false)) {
        told.prepend(QStringLiteral("Data Transfer FAULT, Please Try Downloading Again"));
        fault = true;
    }
    // Taken even when its message is empty, so no old result waits for the next load. A message
    // with an ok result is told without raising a warning.
    if (const OpResult d = std::exchange(downloadResult_, {}); !d.message.isEmpty()) {
        told << d.message;
        fault = fault || !d.ok();
    }
    // With bad data, a load error and a download message the order is fault, load error, download
    // message, with a blank line between them; with nothing to tell the text is empty.
    return {told.join(QStringLiteral("\n\n")), fault};
}

} // namespace myrk5
