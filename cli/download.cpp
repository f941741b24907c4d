#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QEventLoop>
#include <cstdio>
#include <unistd.h>

#include "acquisition/logdownload.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "config/configcommands.h"
#include "cli/devicechoice.h"
#include "cli/identity.h"
#include "cli/interrupt.h"
#include "fleet/custody.h"
#include "fleet/dockjob.h"

namespace myrk5::cli {

namespace {

Sequence ClockStep(SequenceRunner& runner, DeviceConfig& config, DownloadRecord& record)
{
    const QString note = co_await ReadClockInto(runner, config, record);
    if (!note.isEmpty())
        record.note += (record.note.isEmpty() ? QString() : QStringLiteral("; ")) + note;
}

// The device clock read after the download, for the record: how far it was off corrects
// the log's times in a review. Bounded by the read's own waits; the guard only catches the
// unforeseen.
void ReadClockForRecord(DeviceSession& session, DownloadRecord& record)
{
    SequenceRunner runner;
    DeviceConfig config(&session);
    QEventLoop loop;
    QObject::connect(&runner, &SequenceRunner::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(DeviceConfig::kClaimWait + 2 * DeviceConfig::kReplyWait + std::chrono::seconds(1), &loop,
                       &QEventLoop::quit);
    if (runner.start(session.Z5Device(), ClockStep(runner, config, record)) && runner.isRunning())
        loop.exec();
    runner.stop();
}

} // namespace

int Download(const QStringList& args)
{
    const auto parsed = ParseDownloadArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    const QString& out = parsed->out;
    const int readDelay = parsed->readDelay;

    DeviceSession session;
    if (const int status = AttachDevice(session, true))
        return status;
    const hid::DeviceInfo device = session.Z5Device()->info();
    LogDownload download(&session);
    download.setReadDelay(readDelay);
    DownloadRecord record = DownloadBegun(session);
    const bool tty = ::isatty(STDERR_FILENO);
    int blocks = 0;
    QObject::connect(&download, &LogDownload::progressStep, [&] {
        ++blocks;
        if (tty) {
            const int width = 40, done = std::min(width, blocks * width / LogDownload::kLogBlocks);
            std::fprintf(stderr, "\r[%.*s%*s] %d/%d blocks", done, "########################################",
                         width - done, "", blocks, LogDownload::kLogBlocks);
        }
    });
    int status = 1;
    QObject::connect(&download, &LogDownload::finished, [&](const OpResult& r) {
        if (tty)
            std::fputs("\n", stderr);
        using O = Outcome;
        const O o = r.outcome;
        // One message: the fault first, then how it ended and what was kept.
        const bool fault = download.storedBlocks() > 0 && (o == O::Damaged || o == O::NoAnswer || o == O::Overflow);
        QString told = r.message;
        if (o == O::Removed && !InUseText(device).isEmpty())
            // Turned away at once while still attached: another program holds the device.
            told = GoneText(device) + QStringLiteral("; nothing was received, so no file was written");
        if (fault)
            told = QStringLiteral("Data Transfer FAULT, Please Try Downloading Again") +
                (told.isEmpty() ? QString() : QStringLiteral(". ") + told);
        if (!told.isEmpty())
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(told));
        if (o == O::Done)
            status = 0;
        else if (o == O::Cancelled)
            status = kInterrupted;
        else
            status = fault ? 3 : 1;
        QCoreApplication::exit(status);
    });
    // Ctrl+C cancels: the blocks received so far are kept, and the user is told so.
    OnInterrupt([&] { download.cancel(); });
    if (!download.start(out)) {
        std::fputs("myrk5: the download could not start\n", stderr);
        return 1;
    }
    QCoreApplication::exec();
    if (download.storedBlocks() > 0 && download.result().outcome != Outcome::FileError) {
        // The file's hash goes into the archive's index, as the dock's do, with the serial
        // read after the download (before it, its requests would change what the download meets).
        DownloadEnded(record, download);
        const Outcome ended = download.result().outcome;
        if (record.serial.isEmpty() && session.Z5Device() && (ended == Outcome::Done || ended == Outcome::Damaged)) {
            if (const DeviceIdentity id = ReadIdentity(session); id.serial) {
                record.serial = *id.serial;
                record.build = id.buildNumber.value_or(QString());
                record.radio = id.radioVersion.value_or(QString());
                record.deviceKey = DeviceKey(record.serial, record.devicePath.toStdString());
            }
        }
        if (session.Z5Device() && (ended == Outcome::Done || ended == Outcome::Damaged))
            ReadClockForRecord(session, record);
        if (const QString e = RecordDownload(out, record); !e.isEmpty())
            std::fprintf(stderr, "myrk5: the download could not be recorded: %s\n", qPrintable(e));
    }
    // An interrupted download's message named the file and what it kept.
    const Outcome o = download.result().outcome;
    if (download.storedBlocks() > 0 && (o == Outcome::Done || o == Outcome::Damaged))
        std::fprintf(stderr, "myrk5: %lld bytes written to %s\n", static_cast<long long>(QFileInfo(out).size()),
                     qPrintable(out));
    return status;
}

} // namespace myrk5::cli
