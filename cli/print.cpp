// myrk5 print --pdf OUT.pdf [--page-size A4|Letter] [--factory] FILE.log
// Writes the pages "Print Log" would print for the file, as the grid shows it
// after loading, into a PDF file.
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <cstdio>

#include "cli/args.h"
#include "cli/commands.h"
#include "log/loader.h"
#include "log/logdocument.h"
#include "log/printlayout.h"

namespace myrk5::cli {

namespace {

constexpr int kPdfResolution = 1200; // dots per inch, as a printer at high resolution

} // namespace

int Print(const QStringList& args)
{
    const auto parsed = ParsePrintArgs(args);
    if (!parsed)
        return Refuse(parsed.refusal());
    DecodeOptions options; // "." as decimal separator
    options.FactoryMode = parsed->factory;
    const QString& out = parsed->out;
    const QString& file = parsed->file;
    const QPageSize::PageSizeId size = parsed->paper == PrintArgs::Paper::Letter ? QPageSize::Letter : QPageSize::A4;

    // The grid shows at most kGridRowCap rows; print what it would show.
    LogDocument log;
    log.load(file, options, kGridRowCap, true);
    const LoadResult& loaded = log.result();
    if (!loaded.ok()) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(loaded.Error));
        return 1;
    }
    if (loaded.LeftOut > 0)
        std::fprintf(stderr, "myrk5: %s holds more entries than the grid shows; the first %d are printed\n",
                     qPrintable(file), kGridRowCap);

    // The window's rule: anything but an empty grid prints.
    if (const QString refusal = PrintRefusal(log.rowCount()); !refusal.isEmpty()) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(refusal));
        return 1;
    }

    const PrintDocument doc = PrintDocument::Of(log);
    log.clear();

    const QPageLayout layout(QPageSize(size), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    QString error;
    if (!WriteLogPdf(out, doc, layout, kPdfResolution, 1, true, &error)) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

} // namespace myrk5::cli
