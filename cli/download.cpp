#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <unistd.h>

#include "acquisition/logdownload.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/devicechoice.h"
#include "cli/interrupt.h"

namespace myrk5::cli {

int Download(const QStringList& args)
{
    const auto parsed = ParseDownloadArgs(args);
    if (!parsed) return Refuse(parsed.refusal());
    const QString& out = parsed->out;
    const int readDelay = parsed->readDelay;

    DeviceSession session;
    if (const int status = AttachDevice(session, true))
        return status;
    const hid::DeviceInfo device = session.Z5Device()->info();
    LogDownload download(&session);
    download.setReadDelay(readDelay);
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
        if (o == O::Removed && !InUseText(device).isEmpty())
            // Turned away at once while still attached: another program holds the device.
            std::fprintf(stderr, "myrk5: %s; %s\n", qPrintable(GoneText(device)),
                         download.storedBlocks() > 0 ? "the blocks received before are kept"
                                                     : "nothing was received, so no file was written");
        else if (!r.message.isEmpty())
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(r.message));
        if (o == O::Done) {
            status = 0;
        } else if (o == O::Cancelled) {
            status = kInterrupted;
        } else if (download.storedBlocks() > 0 && (o == O::Damaged || o == O::NoAnswer || o == O::Overflow)) {
            std::fputs("myrk5: Data Transfer FAULT, Please Try Downloading Again\n", stderr);
            status = 3;
        } else {
            status = 1;
        }
        QCoreApplication::exit(status);
    });
    // Ctrl+C cancels: the blocks received so far are kept, and the user is told so.
    OnInterrupt([&] { download.btnCancelClick(); });
    if (!download.start(out)) {
        std::fputs("myrk5: the download could not start\n", stderr);
        return 1;
    }
    QCoreApplication::exec();
    if (download.storedBlocks() > 0)
        std::fprintf(stderr, "myrk5: %lld bytes written to %s\n", static_cast<long long>(QFileInfo(out).size()),
                     qPrintable(out));
    return status;
}

}  // namespace myrk5::cli
