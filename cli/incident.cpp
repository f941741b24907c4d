// myrk5 incident (--archive DIR | --site FILE) [--serial S]... | FILE.log... --from TIME --to TIME --pdf OUT.pdf
//   [--csv OUT.csv]
// The review of a team's logs over a time span, as a PDF report and the acknowledgement
// table as CSV. From the site archive the logs are fetched into a folder of this run's own.
#include <QDateTime>
#include <QPageLayout>
#include <QPageSize>
#include <QSaveFile>
#include <QTemporaryDir>
#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "cli/sitesettings.h"
#include "incident/report.h"
#include "incident/review.h"
#include "incident/sitesources.h"
#include "incident/sources.h"

namespace myrk5::cli {

namespace {

constexpr int kReportResolution = 1200; // dots per inch, as myrk5 print

QString WriteCsv(const QString& path, const QByteArray& csv)
{
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(csv) != csv.size() || !f.commit())
        return QStringLiteral("Cannot write \"%1\": %2").arg(path, f.errorString());
    return {};
}

} // namespace

int Incident(const QStringList& args)
{
    const auto parsed = ParseIncidentArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    std::vector<ReviewSource> sources;
    QString origin;
    QTemporaryDir cache; // the site archive's logs, for this run only
    if (!parsed->site.isEmpty()) {
        const auto settings = LoadSiteSettings(parsed->site, false);
        if (!settings)
            return 1;
        if (!cache.isValid()) {
            std::fprintf(stderr, "myrk5: cannot make a temporary folder: %s\n", qPrintable(cache.errorString()));
            return 1;
        }
        if (const QString e = SiteSources(*settings, parsed->serials, parsed->from, parsed->to, cache.path(), sources);
            !e.isEmpty()) {
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(e));
            return 1;
        }
        origin = QStringLiteral("the site archive %1 on %2").arg(settings->database, settings->host);
    } else if (!parsed->archive.isEmpty()) {
        if (const QString e = ArchiveSources(parsed->archive, parsed->serials, parsed->from, parsed->to, sources);
            !e.isEmpty()) {
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(e));
            return 1;
        }
        origin = QStringLiteral("the archive %1").arg(parsed->archive);
    } else {
        sources = FileSources(parsed->files);
        origin = QStringLiteral("log files");
    }

    const Review review = BuildReview(sources, parsed->from, parsed->to);
    int status = 0;
    for (const Lane& lane : review.lanes)
        if (!lane.error.isEmpty()) {
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(lane.error));
            status = 1;
        }

    const QPageSize::PageSizeId size = parsed->paper == PrintArgs::Paper::Letter ? QPageSize::Letter : QPageSize::A4;
    const QPageLayout layout(QPageSize(size), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    const ReportInfo info {QStringLiteral(MYRK5_VERSION),
                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), origin};
    if (const QString e = WriteReviewPdf(parsed->pdf, review, info, layout, kReportResolution); !e.isEmpty()) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(e));
        return 1;
    }
    if (!parsed->csv.isEmpty())
        if (const QString e = WriteCsv(parsed->csv, AcknowledgementCsv(review)); !e.isEmpty()) {
            std::fprintf(stderr, "myrk5: %s\n", qPrintable(e));
            return 1;
        }
    return status;
}

} // namespace myrk5::cli
