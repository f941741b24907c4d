#include "log/printlayout.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>

#include <algorithm>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <limits>

#include "log/logdocument.h"

namespace myrk5 {

namespace {

constexpr int kBodyFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
constexpr int kFooterFlags = Qt::AlignHCenter | Qt::AlignBottom | Qt::TextSingleLine;
const QString kColumnGap = QStringLiteral("    ");

} // namespace

QString PrintRefusal(std::int64_t rowCount)
{
    return rowCount > 0 ? QString() : QStringLiteral("Nothing in the log to print!");
}

QString PrintTitle(const QString& loadedFileName)
{
    return QFileInfo(loadedFileName).fileName() + QStringLiteral("  (Z5 Log)");
}

QString CentredTitle(const QString& title)
{
    if (title.size() >= kTitleWidth)
        return title;
    return QString((kTitleWidth - title.size()) / 2, u' ') + title;
}

QString PrintRowLine(QStringView order, QStringView time, QStringView event)
{
    QString line;
    line.reserve(std::max<qsizetype>(order.size(), 6) + std::max<qsizetype>(time.size(), kTimeWidth) + event.size() +
                 8);
    if (order.size() < 6)
        line.fill(u' ', 6 - order.size());
    line += order;
    line += kColumnGap;
    line += time;
    // Times run from 19 to 22 characters; the events start in one column, under their title.
    if (time.size() < kTimeWidth)
        line += QString(kTimeWidth - time.size(), u' ');
    line += kColumnGap;
    line += event;
    return line;
}

PrintDocument::PrintDocument(const QString& loadedFileName) : Title(PrintTitle(loadedFileName))
{
    Lines = {CentredTitle(Title), QStringLiteral(" "),
             QStringLiteral("IDX   ") + kColumnGap + QStringLiteral("TIME STAMP            ") + kColumnGap +
                 QStringLiteral("EVENT"),
             QStringLiteral(" ")};
}

PrintDocument PrintDocument::Of(const LogDocument& log, std::span<const int> order)
{
    PrintDocument doc(log.fileName());
    doc.DeviceSerial = log.deviceSerial();
    const std::vector<LogRow>& rows = log.rows();
    doc.Lines.reserve(doc.Lines.size() + rows.size());
    if (order.empty())
        for (const LogRow& row : rows)
            doc.AddRow(row);
    else
        for (const int i : order)
            doc.AddRow(rows[std::size_t(i)]);
    return doc;
}

void PrintDocument::AddRow(const LogRow& row)
{
    Lines.push_back(PrintRowLine(QString::number(row.Order), row.Time, row.Event));
}

// ---- measures ----------------------------------------------------------------

namespace {
bool PrintableAscii(const QString& text)
{
    for (QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return false;
    return true;
}
} // namespace

FontMeasure::FontMeasure(const QFont& font, const QPaintDevice* device) : metrics_(font, device)
{
    oneLine_ = metrics_.boundingRect(QRectF(0, 0, 1e9, 1e9), kBodyFlags, QStringLiteral("M")).height();
    advance_ = metrics_.horizontalAdvance(u'M');
    // Every printable ASCII character as wide as "M": a line's width is then
    // its length times that, with no text layout needed.
    fixedPitch_ = advance_ > 0;
    for (char16_t c = 0x20; c <= 0x7E && fixedPitch_; ++c)
        fixedPitch_ = metrics_.horizontalAdvance(QChar(c)) == advance_;
}

double FontMeasure::TextWidth(const QString& text) const { return metrics_.horizontalAdvance(text); }

double FontMeasure::TextHeight(const QString&) const
{
    // Like a canvas' text height: the height of a line of the font, whatever the glyphs.
    return metrics_.height();
}

LineSize FontMeasure::WrappedSize(const QString& text, double width) const
{
    if (fixedPitch_ && double(text.size()) * advance_ < width - 0.5 && PrintableAscii(text))
        return {oneLine_, true};
    const double h = metrics_.boundingRect(QRectF(0, 0, width, 1e9), kBodyFlags, text).height();
    return {h, h < 1.5 * oneLine_};
}

// ---- layout ------------------------------------------------------------------

PageMetrics MeasurePage(double pageWidth, double pageHeight, const PrintMeasure& measure)
{
    PageMetrics m;
    m.PageWidth = pageWidth;
    m.PageHeight = pageHeight;
    m.Margin = 5 * measure.TextWidth(QStringLiteral("M"));
    m.DocEnd = pageHeight - m.Margin - 2 * measure.TextHeight(QStringLiteral("8"));
    return m;
}

PrintPlan LayOutPages(const PrintDocument& doc, double pageWidth, double pageHeight, const PrintMeasure& measure)
{
    PrintPlan plan;
    plan.Metrics = MeasurePage(pageWidth, pageHeight, measure);
    const PageMetrics& m = plan.Metrics;
    const double width = m.BodyWidth();
    plan.Pages.emplace_back();
    double top = m.Margin;
    const int count = int(doc.Lines.size());
    // The header lines stay on page 1 whatever their height.
    for (int i = 0; i < std::min(kHeaderLines, count); ++i) {
        const LineSize size = measure.WrappedSize(doc.Lines[std::size_t(i)], width);
        plan.Pages.back().push_back({i, top, size.Height, size.OneLine});
        top += size.Height;
    }
    for (int i = kHeaderLines; i < count; ++i) {
        const LineSize size = measure.WrappedSize(doc.Lines[std::size_t(i)], width);
        const double h = size.Height;
        if (top + h >= m.DocEnd) {
            plan.Pages.emplace_back();
            top = m.Margin;
        }
        if (m.PageHeight - 2 * m.Margin < h) {
            plan.Error = kLineTooLong;
            plan.FailedLine = i;
            return plan;
        }
        plan.Pages.back().push_back({i, top, h, size.OneLine});
        top += h;
    }
    return plan;
}

// ---- drawing -----------------------------------------------------------------

QFont PrintFont()
{
    QFont font;
    // "Courier" where it is an outline font. On Windows it is a bitmap font that does not
    // print; "Courier New", the TrueType Courier every Windows has, takes its place.
    const auto outline = [](const QString& f) {
        return QFontDatabase::hasFamily(f) && QFontDatabase::isSmoothlyScalable(f);
    };
    if (outline(QString::fromLatin1(FONT_NAME))) {
        font = QFont(QString::fromLatin1(FONT_NAME));
    } else if (outline(QStringLiteral("Courier New"))) {
        font = QFont(QStringLiteral("Courier New"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        // Where the platform's fixed font is not fixed pitch (offscreen on Windows, which
        // falls back to the first family it has), the first fixed-pitch family installed.
        if (!QFontInfo(font).fixedPitch()) {
            const QStringList families = QFontDatabase::families();
            const auto fixed = std::find_if(families.begin(), families.end(),
                                            [](const QString& f) { return QFontDatabase::isFixedPitch(f); });
            if (fixed != families.end())
                font = QFont(*fixed);
        }
    }
    font.setPointSize(FONT_SIZE);
    font.setBold(false);
    font.setItalic(false);
    return font;
}

void PaintPage(QPainter& painter, const PrintDocument& doc, const PrintPlan& plan, int pageIndex)
{
    const PageMetrics& m = plan.Metrics;
    painter.drawText(m.Footer(), kFooterFlags, QString::number(pageIndex + 1));
    // A line that needs no wrap goes straight to its baseline, where the
    // wrapping layout would put it, without laying it out again.
    const double ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
    for (const PlacedLine& l : plan.Pages[std::size_t(pageIndex)]) {
        const QString& text = doc.Lines[std::size_t(l.Line)];
        if (l.OneLine)
            painter.drawText(QPointF(m.Margin, l.Top + ascent), text);
        else
            painter.drawText(QRectF(m.Margin, l.Top, m.BodyWidth(), l.Height), kBodyFlags, text);
    }
}

PrintRun::PrintRun(PrintDocument doc, PrintPlan plan, int copies, bool collate)
    : doc_(std::move(doc)), plan_(std::move(plan)), copies_(std::max(1, copies)), collate_(collate)
{
    total_ = plan_.ok() ? int(plan_.Pages.size()) * copies_ : 0;
}

PrintRun::~PrintRun()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

bool PrintRun::Begin(QPagedPaintDevice& device)
{
    device_ = &device;
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(&device))
        return false;
    painter_->setFont(PrintFont());
    return true;
}

bool PrintRun::Step(qint64 deadlineMs)
{
    if (!painter_ || !painter_->isActive() || failed_)
        return false;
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
        if (clock.elapsed() >= deadlineMs)
            break;
    }
    return done_ == total_;
}

void PrintRun::End()
{
    if (painter_ && painter_->isActive())
        painter_->end();
}

namespace {

// The document's XMP metadata: title and creator as Qt writes them, and the device serial
// as the subject and keywords, where PDF readers show it.
QByteArray XmpMetadata(const QString& title, const QString& deviceSerial)
{
    const QString subject = QStringLiteral("Device serial ") + deviceSerial;
    return QStringLiteral("<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
                          "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
                          "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
                          "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                          "xmlns:pdf=\"http://ns.adobe.com/pdf/1.3/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">\n"
                          "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">%1</rdf:li></rdf:Alt></dc:title>\n"
                          "<dc:subject><rdf:Bag><rdf:li>%2</rdf:li></rdf:Bag></dc:subject>\n"
                          "<pdf:Keywords>%2</pdf:Keywords>\n"
                          "<xmp:CreatorTool>HIDMyrk5Config</xmp:CreatorTool>\n"
                          "</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end=\"w\"?>")
        .arg(title.toHtmlEscaped(), subject.toHtmlEscaped())
        .toUtf8();
}

} // namespace

PdfOutput::PdfOutput(const QString& path, const QPageLayout& layout, int resolution, const QString& title,
                     const QString& deviceSerial)
    : path_(path), file_(std::make_unique<QSaveFile>(path))
{
    writer_ = std::make_unique<QPdfWriter>(file_.get());
    writer_->setResolution(resolution);
    writer_->setPageLayout(layout);
    writer_->setTitle(title);
    writer_->setCreator(QStringLiteral("HIDMyrk5Config"));
    if (!deviceSerial.isEmpty())
        writer_->setDocumentXmpMetadata(XmpMetadata(title, deviceSerial));
}

PdfOutput::~PdfOutput()
{
    writer_.reset();
    if (file_->isOpen())
        file_->cancelWriting();
}

bool PdfOutput::Open()
{
    if (file_->open(QIODevice::WriteOnly))
        return true;
    error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->errorString());
    return false;
}

QPagedPaintDevice& PdfOutput::Device() { return *writer_; }

bool PdfOutput::Commit()
{
    if (file_->commit())
        return true;
    error_ = QStringLiteral("Cannot write \"%1\": %2").arg(path_, file_->errorString());
    return false;
}

void PdfOutput::Cancel()
{
    if (file_->isOpen())
        file_->cancelWriting();
}

bool WriteLogPdf(const QString& path, const PrintDocument& doc, const QPageLayout& layout, int resolution, int copies,
                 bool collate, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    PdfOutput out(path, layout, resolution, doc.Title, doc.DeviceSerial);
    if (!out.Open())
        return fail(out.Error());
    QPagedPaintDevice& device = out.Device();
    PrintPlan plan = LayOutPages(doc, device.width(), device.height(), FontMeasure(PrintFont(), &device));
    if (!plan.ok())
        return fail(plan.Error);
    PrintRun run(doc, std::move(plan), copies, collate);
    if (!run.Begin(device))
        return fail(QStringLiteral("Cannot write \"%1\": the PDF could not be started").arg(path));
    const bool complete = run.Step(std::numeric_limits<qint64>::max());
    run.End();
    if (!complete)
        return fail(QStringLiteral("Cannot write \"%1\": a new page could not be started").arg(path));
    if (!out.Commit())
        return fail(out.Error());
    return true;
}

} // namespace myrk5
