#include "log/printlayout.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <limits>

namespace myrk5 {

namespace {

constexpr int kBodyFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr int kFooterFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine;
const QString kColumnGap = QStringLiteral("    ");

}  // namespace

QString PrintTitle(const QString& loadedFileName)
{
    return QFileInfo(loadedFileName).fileName() + QStringLiteral("  (Z5 Log)");
}

QString CentredTitle(const QString& title)
{
    if (title.size() >= kTitleWidth) return title;
    return QString((kTitleWidth - title.size()) / 2, u' ') + title;
}

QString PrintRowLine(QStringView order, QStringView time, QStringView event)
{
    QString line;
    line.reserve(std::max<qsizetype>(order.size(), 6) + time.size() + event.size() + 8);
    if (order.size() < 6) line.fill(u' ', 6 - order.size());
    line += order;
    line += kColumnGap;
    line += time;
    line += kColumnGap;
    line += event;
    return line;
}

TPrintDocument::TPrintDocument(const QString& loadedFileName) : Title(PrintTitle(loadedFileName))
{
    Lines = {CentredTitle(Title), QStringLiteral(" "),
             QStringLiteral("IDX   ") + kColumnGap + QStringLiteral("TIME STAMP            ") + kColumnGap +
                 QStringLiteral("EVENT"),
             QStringLiteral(" ")};
}

void TPrintDocument::AddRow(const TLogRow& row)
{
    Lines.push_back(PrintRowLine(QString::number(row.Order), row.Time, row.Event));
}

// ---- measures ----------------------------------------------------------------

TFontMeasure::TFontMeasure(const QFont& font, const QPaintDevice* device) : font_(font), device_(device) {}

double TFontMeasure::TextWidth(const QString& text) const
{
    return QFontMetricsF(font_, device_).horizontalAdvance(text);
}

double TFontMeasure::TextHeight(const QString&) const
{
    // Like a canvas' text height: the height of a line of the font, whatever the glyphs.
    return QFontMetricsF(font_, device_).height();
}

double TFontMeasure::WrappedHeight(const QString& text, double width) const
{
    const QRectF r = QFontMetricsF(font_, device_).boundingRect(QRectF(0, 0, width, 1e9), kBodyFlags, text);
    return r.height();
}

// ---- layout ------------------------------------------------------------------

TPageMetrics PageMetrics(double pageWidth, double pageHeight, const TPrintMeasure& measure)
{
    TPageMetrics m;
    m.PageWidth = pageWidth;
    m.PageHeight = pageHeight;
    m.Margin = 5 * measure.TextWidth(QStringLiteral("M"));
    m.DocEnd = pageHeight - m.Margin - 2 * measure.TextHeight(QStringLiteral("8"));
    return m;
}

TPrintPlan LayOutPages(const TPrintDocument& doc, double pageWidth, double pageHeight, const TPrintMeasure& measure)
{
    TPrintPlan plan;
    plan.Metrics = PageMetrics(pageWidth, pageHeight, measure);
    const TPageMetrics& m = plan.Metrics;
    const double width = m.BodyWidth();
    plan.Pages.emplace_back();
    double top = m.Margin;
    const int count = int(doc.Lines.size());
    // The header lines stay on page 1 whatever their height.
    for (int i = 0; i < std::min(kHeaderLines, count); ++i) {
        const double h = measure.WrappedHeight(doc.Lines[std::size_t(i)], width);
        plan.Pages.back().push_back({i, top, h});
        top += h;
    }
    for (int i = kHeaderLines; i < count; ++i) {
        const double h = measure.WrappedHeight(doc.Lines[std::size_t(i)], width);
        if (top + h >= m.DocEnd) {
            plan.Pages.emplace_back();
            top = m.Margin;
        }
        if (m.PageHeight - 2 * m.Margin < h) {
            plan.Error = kLineTooLong;
            plan.FailedLine = i;
            return plan;
        }
        plan.Pages.back().push_back({i, top, h});
        top += h;
    }
    return plan;
}

// ---- drawing -----------------------------------------------------------------

QFont PrintFont()
{
    QFont font;
    if (QFontDatabase::hasFamily(QString::fromLatin1(FONT_NAME)))
        font = QFont(QString::fromLatin1(FONT_NAME));
    else
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(FONT_SIZE);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

void PaintPage(QPainter& painter, const TPrintDocument& doc, const TPrintPlan& plan, int pageIndex)
{
    const TPageMetrics& m = plan.Metrics;
    painter.drawText(m.Footer(), kFooterFlags, QString::number(pageIndex + 1));
    for (const TPlacedLine& l : plan.Pages[std::size_t(pageIndex)])
        painter.drawText(QRectF(m.Margin, l.Top, m.BodyWidth(), l.Height), kBodyFlags, doc.Lines[std::size_t(l.Line)]);
}

TPrintRun::TPrintRun(TPrintDocument doc, TPrintPlan plan, int copies, bool collate)
    : doc_(std::move(doc)), plan_(std::move(plan)), copies_(std::max(1, copies)), collate_(collate)
{
    total_ = plan_.ok() ? int(plan_.Pages.size()) * copies_ : 0;
}

TPrintRun::~TPrintRun()
{
    if (painter_ && painter_->isActive()) painter_->end();
}

bool TPrintRun::Begin(QPagedPaintDevice& device)
{
    device_ = &device;
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&device)) return false;
    painter_->setFont(PrintFont());
    return true;
}

bool TPrintRun::Step(qint64 deadlineMs)
{
    if (!painter_ || !painter_->isActive() || failed_) return false;
    const int pages = int(plan_.Pages.size());
    QElapsedTimer clock;
    clock.start();
    while (done_ < total_) {
        if (done_ > 0 && !device_->newPage()) {
            failed_ = true;
            return false;
        }
        const int page = collate_ ? done_ % pages : done_ / copies_;
        PaintPage(*painter_, doc_, plan_, page);
        ++done_;
        if (clock.elapsed() >= deadlineMs) break;
    }
    return done_ == total_;
}

void TPrintRun::End()
{
    if (painter_ && painter_->isActive()) painter_->end();
}

TPdfOutput::TPdfOutput(const QString& path, const QPageLayout& layout, int resolution, const QString& title)
    : path_(path), file_(std::make_unique<QSaveFile>(path))
{
    writer_ = std::make_unique<QPdfWriter>(file_.get());
    writer_->setResolution(resolution);
    writer_->setPageLayout(layout);
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("HIDMyrk5Config"));
}

TPdfOutput::~TPdfOutput()
{
    writer_.reset();
    if (file_->isOpen()) file_->cancelWriting();
}

bool TPdfOutput::Open()
{
    if (file_->open(QIODevice::WriteOnly)) return true;
    error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->errorString());
    return false;
}

QPagedPaintDevice& TPdfOutput::Device() { return *writer_; }

bool TPdfOutput::Commit()
{
    if (file_->commit()) return true;
    error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->errorString());
    return false;
}

void TPdfOutput::Cancel()
{
    if (file_->isOpen()) file_->cancelWriting();
}

bool WriteLogPdf(const QString& path, const TPrintDocument& doc, const QPageLayout& layout, int resolution,
                 int copies, bool collate, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    TPdfOutput out(path, layout, resolution, doc.Title);
    if (!out.Open()) return fail(out.Error());
    QPagedPaintDevice& device = out.Device();
    TPrintPlan plan = LayOutPages(doc, device.width(), device.height(), TFontMeasure(PrintFont(), &device));
    if (!plan.ok()) return fail(plan.Error);
    TPrintRun run(doc, std::move(plan), copies, collate);
    if (!run.Begin(device)) return fail(QStringLiteral("Cannot write \"%1\": the PDF could not be started").arg(path));
    const bool complete = run.Step(std::numeric_limits<qint64>::max());
    run.End();
    if (!complete) return fail(QStringLiteral("Cannot write \"%1\": a new page could not be started").arg(path));
    if (!out.Commit()) return fail(out.Error());
    return true;
}

}  // namespace myrk5
