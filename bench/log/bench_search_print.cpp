// "Find" over 9,999 rows against a bare loop that upper-cases and searches the
// same texts; the printed log of 9,999 rows into a PDF against bare drawText of
// the same lines into the same PDF writer.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

#include "bench/log/loggen.h"
#include "log/loader.h"
#include "log/logmodel.h"
#include "log/printlayout.h"

using namespace myrk5;

namespace {

constexpr int kResolution = 1200;

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

const QString& LogFile9999()
{
    static const QString path = [] {
        const QString p = TempDir().filePath(QStringLiteral("bench9999.log"));
        QFile f(p);
        f.open(QIODevice::WriteOnly);
        f.write(bench::MakeLog(9999));
        return p;
    }();
    return path;
}

const std::vector<LogRow>& Rows9999()
{
    static const std::vector<LogRow> rows = LoadLogFile(LogFile9999(), DecodeOptions {}).Rows;
    return rows;
}

// Search texts: a few rows, many rows (every afternoon), none.
const char* const kNeedles[] = {"low", "pm", "xyz"};

void BM_FindBare(benchmark::State& state)
{
    const std::vector<LogRow>& rows = Rows9999();
    const QString needle = QString::fromLatin1(kNeedles[state.range(0)]).toUpper();
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const LogRow& r : rows)
            if (r.Time.toUpper().contains(needle) || r.Event.toUpper().contains(needle))
                ++found;
        benchmark::DoNotOptimize(found);
    }
    state.counters["matches"] = found;
}

void BM_FindInModel(benchmark::State& state)
{
    LogModel model;
    model.document()->load(LogFile9999(), DecodeOptions {});
    const QString needle = QString::fromLatin1(kNeedles[state.range(0)]);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.Find(needle).Row);
    state.counters["matches"] = model.FoundCount();
}

BENCHMARK(BM_FindBare)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindInModel)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

PrintDocument& Document9999()
{
    static PrintDocument doc = [] {
        PrintDocument d(LogFile9999());
        for (const LogRow& r : Rows9999())
            d.AddRow(r);
        return d;
    }();
    return doc;
}

QPageLayout A4() { return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()); }

// The same lines, one drawText each at a fixed line pitch, a new page when full.
void BM_PdfBareDrawText(benchmark::State& state)
{
    const PrintDocument& doc = Document9999();
    const QString path = TempDir().filePath(QStringLiteral("bare.pdf"));
    int pages = 0;
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        QPdfWriter writer(&file);
        writer.setResolution(kResolution);
        writer.setPageLayout(A4());
        QPainter p(&writer);
        const QFont font = PrintFont();
        p.setFont(font);
        const QFontMetricsF fm(font, &writer);
        const double margin = 5 * fm.horizontalAdvance(u'M'), pitch = fm.height();
        const double bottom = writer.height() - margin - 2 * pitch;
        double y = margin;
        pages = 1;
        for (const QString& line : doc.Lines) {
            if (y + pitch >= bottom) {
                writer.newPage();
                ++pages;
                y = margin;
            }
            p.drawText(QPointF(margin, y + fm.ascent()), line);
            y += pitch;
        }
        p.end();
    }
    state.counters["pages"] = pages;
}

void BM_PdfWriteLog(benchmark::State& state)
{
    const PrintDocument& doc = Document9999();
    const QString path = TempDir().filePath(QStringLiteral("log.pdf"));
    for (auto _ : state) {
        QString error;
        if (!WriteLogPdf(path, doc, A4(), kResolution, 1, true, &error))
            state.SkipWithError(qPrintable(error));
    }
}

// The layout alone: measuring every line.
void BM_PdfLayOutPages(benchmark::State& state)
{
    const PrintDocument& doc = Document9999();
    QFile file(TempDir().filePath(QStringLiteral("unused.pdf")));
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QPdfWriter writer(&file);
    writer.setResolution(kResolution);
    writer.setPageLayout(A4());
    const FontMeasure measure(PrintFont(), &writer);
    std::size_t pages = 0;
    for (auto _ : state)
        pages = LayOutPages(doc, writer.width(), writer.height(), measure).Pages.size();
    state.counters["pages"] = double(pages);
}

BENCHMARK(BM_PdfBareDrawText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfWriteLog)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfLayOutPages)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
