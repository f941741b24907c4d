// myrk5 print --pdf OUT.pdf [--page-size A4|Letter] [--factory] FILE.log
// Writes the pages "Print Log" would print for the file, as the grid shows it
// after loading, into a PDF file.
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <cstdio>

#include "cli/commands.h"
#include "log/loader.h"
#include "log/printlayout.h"

namespace myrk5::cli {

namespace {

constexpr int kPdfResolution = 1200;  // dots per inch, as a printer at high resolution

int UsageError(const QString& why)
{
    std::fprintf(stderr,
                 "myrk5 print: %s\nusage: myrk5 print --pdf OUT.pdf [--page-size A4|Letter] [--factory] FILE.log\n",
                 qPrintable(why));
    return 2;
}

}  // namespace

int Print(const QStringList& args)
{
    TDecodeOptions options;  // "." as decimal separator
    QString out, file;
    QPageSize::PageSizeId size = QPageSize::A4;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        const auto value = [&](const QString& name, QString& into) {
            if (a == name) {
                if (++i >= args.size()) return false;
                into = args[i];
            } else {
                into = a.mid(name.size() + 1);
            }
            return true;
        };
        if (a == u"--factory") {
            options.FactoryMode = true;
        } else if (a == u"--pdf" || a.startsWith(u"--pdf=")) {
            if (!value(QStringLiteral("--pdf"), out) || out.isEmpty()) return UsageError("--pdf needs a file name");
        } else if (a == u"--page-size" || a.startsWith(u"--page-size=")) {
            QString name;
            if (!value(QStringLiteral("--page-size"), name)) return UsageError("--page-size needs A4 or Letter");
            if (name.compare(u"A4", Qt::CaseInsensitive) == 0)
                size = QPageSize::A4;
            else if (name.compare(u"Letter", Qt::CaseInsensitive) == 0)
                size = QPageSize::Letter;
            else
                return UsageError("--page-size must be A4 or Letter");
        } else if (a.startsWith(u'-') && a != u"-") {
            return UsageError(QStringLiteral("unknown option '%1'").arg(a));
        } else if (file.isEmpty()) {
            file = a;
        } else {
            return UsageError("one log file only");
        }
    }
    if (out.isEmpty()) return UsageError("no --pdf output given");
    if (file.isEmpty()) return UsageError("no log file given");

    // The grid shows at most kGridRowCap rows; print what it would show.
    TLoadResult loaded = LoadLogFile(file, options, kGridRowCap, {}, true);
    if (!loaded.ok()) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(loaded.Error));
        return 1;
    }
    if (loaded.LeftOut > 0)
        std::fprintf(stderr, "myrk5: %s holds more entries than the grid shows; the first %d are printed\n",
                     qPrintable(file), kGridRowCap);

    // The window prints nothing for fewer than two rows; neither does this.
    if (loaded.Rows.size() < 2) {
        std::fprintf(stderr, "myrk5: Nothing in the log to print!\n");
        return 1;
    }

    TPrintDocument doc(file);
    doc.Lines.reserve(doc.Lines.size() + loaded.Rows.size());
    for (const TLogRow& row : loaded.Rows) doc.AddRow(row);
    loaded.Rows.clear();

    const QPageLayout layout(QPageSize(size), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    QString error;
    if (!WriteLogPdf(out, doc, layout, kPdfResolution, 1, true, &error)) {
        std::fprintf(stderr, "myrk5: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

}  // namespace myrk5::cli
