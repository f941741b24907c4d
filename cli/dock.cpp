// myrk5 dock --archive DIR [--site FILE] [--set-clock] [--once] [--read-delay MS]
//   Every attached device, already or later, downloaded into DIR/<serial>/, several at
//   once; one line per device as it ends; with --site each record is sent on to the site
//   archive. The Dock window runs the same Dock.
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <memory>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/interrupt.h"
#include "cli/sitesettings.h"
#include "device/wording.h"
#include "fleet/dock.h"
#include "site/forwarder.h"

namespace myrk5::cli {

namespace {

void TellDock(const QString& text) { std::fprintf(stderr, "myrk5: %s\n", qPrintable(text)); }

QString Field(QString text)
{
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    return text;
}

// serial, model, entries, blocks given up, outcome, seconds, file, note (tab-separated).
QString Line(const DockJob& job, const QString& archive)
{
    const DownloadRecord& r = job.record();
    const QString file = r.hasLog() ? QDir::cleanPath(archive + u'/' + r.file) : QStringLiteral("-");
    QString note = r.note;
    if (r.clockSet)
        note = (*r.clockSet ? QStringLiteral("clock set") : QStringLiteral("clock NOT set")) +
            (note.isEmpty() ? QString() : QStringLiteral("; ") + note);
    return QStringList {r.serial.isEmpty() ? QStringLiteral("-") : Field(r.serial),
                        Field(r.model),
                        QString::number(r.entries),
                        QString::number(r.givenUp),
                        r.outcome,
                        QString::number(r.seconds, 'f', 1),
                        Field(file),
                        note.isEmpty() ? QStringLiteral("-") : Field(note)}
        .join(u'\t');
}

} // namespace

int DockCommand(const QStringList& args)
{
    const auto parsed = ParseDockArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    std::optional<SiteSettings> site;
    if (!parsed->site.isEmpty() && !(site = LoadSiteSettings(parsed->site, true)))
        return 1;

    Dock dock;
    QObject::connect(&dock, &Dock::notice, [](const QString& text) { TellDock(text); });
    if (const QString e = dock.openArchive(parsed->archive); !e.isEmpty()) {
        TellDock(e);
        return 1;
    }
    dock.setSetClock(parsed->setClock);
    dock.setReadDelay(parsed->readDelay);
    std::unique_ptr<SiteLink> link;
    if (site) {
        link = std::make_unique<SiteLink>(*site, parsed->archive);
        QObject::connect(link.get(), &SiteLink::notice, [](const QString& text) { TellDock(text); });
        // Told as the records pile up and when they are all sent, not at every one sent.
        QObject::connect(link.get(), &SiteLink::waitingChanged, [told = qint64(0)](qint64 n) mutable {
            if (n > told || (n == 0 && told > 0))
                TellDock(WaitingText(n));
            told = n;
        });
        link->start();
    }
    // With --site, --once ends after one more try at sending what waits.
    const auto end = [&] {
        if (!link) {
            QCoreApplication::exit(0);
            return;
        }
        QObject::connect(link.get(), &SiteLink::flushed, [](bool) { QCoreApplication::exit(0); });
        link->flush();
    };
    int withoutLog = 0, faulty = 0, cancelled = 0;
    QObject::connect(&dock, &Dock::jobFinished, [&](DockJob* job) {
        std::printf("%s\n", qPrintable(Line(*job, parsed->archive)));
        std::fflush(stdout);
        const DownloadRecord& r = job->record();
        if (link && r.id > 0)
            link->recorded();
        if (job->outcome() == Outcome::Cancelled)
            ++cancelled;
        if (!r.hasLog())
            ++withoutLog;
        else if (!job->succeeded())
            ++faulty;
    });
    bool interrupted = false;
    QObject::connect(&dock, &Dock::served, end);
    QObject::connect(&dock, &Dock::stopped, end);
    // Ctrl+C: the downloads going on end, their files keep what came, and each is recorded.
    OnInterrupt([&] {
        interrupted = true;
        dock.stop();
    });
    if (!parsed->once)
        TellDock(QStringLiteral("watching for devices; the archive is %1 (Ctrl+C stops)")
                     .arg(QDir::toNativeSeparators(parsed->archive)));
    dock.start(parsed->once);
    QCoreApplication::exec();

    // Devices that could not be opened were told; in --once they count as failed.
    const int unopened = parsed->once ? int(dock.fleet().unopened().size()) : 0;
    if (parsed->once && dock.endedJobs() == 0 && unopened == 0) {
        TellDock(QStringLiteral("no ZELTA 5 or ORVEX device attached"));
        return 1;
    }
    if (dock.endedJobs() > 0)
        TellDock(QStringLiteral("%1 of %2 downloaded whole")
                     .arg(dock.succeededJobs())
                     .arg(Counted(dock.endedJobs(), "device", "devices")));
    if (interrupted && cancelled > 0)
        return kInterrupted;
    if (withoutLog > 0 || unopened > 0)
        return 1;
    return faulty > 0 ? 3 : 0;
}

} // namespace myrk5::cli
