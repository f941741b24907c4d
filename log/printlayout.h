// The printed log: its text lines, their placement on pages, drawing the pages
// on any paged device, and writing them into a PDF file. Qt Gui only, so the
// command-line tool prints the same pages as the window.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "log/logrow.h"

class QPagedPaintDevice;
class QPainter;
class QPaintDevice;
class QPdfWriter;
class QSaveFile;

namespace myrk5 {

class LogDocument;

inline constexpr const char* FONT_NAME = "Courier";
inline constexpr int FONT_SIZE = 12; // points
inline constexpr int kTitleWidth = 80; // the title is centred on a line of this many characters
inline constexpr int kHeaderLines = 4;
inline const QString kLineTooLong = QStringLiteral("Line too long to fit on single page.");

// Why a grid of rowCount rows is not printed, or empty when it is: anything but an empty
// grid prints. "Print Log" and myrk5 print both ask here.
QString PrintRefusal(std::int64_t rowCount);
// "unit7.log  (Z5 Log)" for the log file last loaded.
QString PrintTitle(const QString& loadedFileName);
// Preceded by (80 - length) / 2 blanks when shorter than 80 characters.
QString CentredTitle(const QString& title);
inline constexpr int kTimeWidth = 22; // the longest time stamp, "12/14/2021 12:30:00 AM"
// Order number right-aligned in 6 characters, time stamp left-aligned in kTimeWidth (longer
// ones in full), event text.
QString PrintRowLine(QStringView order, QStringView time, QStringView event);

// The lines of one printout: four header lines, then one per grid row.
struct PrintDocument {
    QString Title; // not centred; also the job's name
    std::vector<QString> Lines;
    // The serial of the device the log came from in this run; empty for a log opened from a file.
    QString DeviceSerial;

    explicit PrintDocument(const QString& loadedFileName);
    // The log's pages: its rows in the order given (indices into its rows; none: load
    // order), titled with its file name and carrying its device's serial.
    static PrintDocument Of(const LogDocument& log, std::span<const int> order = {});
    void AddRow(const LogRow& row);
    int RowCount() const { return int(Lines.size()) - kHeaderLines; }
};

struct LineSize {
    double Height = 0;
    bool OneLine = true; // no wrap needed
};

// Text measures in device units, as the printer's canvas gives them.
class PrintMeasure {
public:
    virtual ~PrintMeasure() = default;
    virtual double TextWidth(const QString& text) const = 0;
    virtual double TextHeight(const QString& text) const = 0;
    // Height of the text drawn with word wrap in the given width.
    virtual LineSize WrappedSize(const QString& text, double width) const = 0;
};

// Measures of a font on a paint device.
class FontMeasure : public PrintMeasure {
public:
    FontMeasure(const QFont& font, const QPaintDevice* device);
    double TextWidth(const QString& text) const override;
    double TextHeight(const QString& text) const override;
    LineSize WrappedSize(const QString& text, double width) const override;

private:
    QFontMetricsF metrics_;
    double oneLine_ = 0; // height of a line drawn with word wrap
    double advance_ = 0; // of every printable ASCII character when fixedPitch_
    bool fixedPitch_ = false;
};

struct PageMetrics {
    double PageWidth = 0, PageHeight = 0;
    double Margin = 0; // MARGIN: five times the width of "M"
    double DocEnd = 0; // the lowest y body lines may reach
    QRectF Footer() const { return {0, DocEnd, PageWidth, PageHeight - Margin - DocEnd}; } // rFooter
    double BodyWidth() const { return PageWidth - 2 * Margin; }
};
PageMetrics MeasurePage(double pageWidth, double pageHeight, const PrintMeasure& measure);

struct PlacedLine {
    int Line = 0; // index into PrintDocument::Lines
    double Top = 0, Height = 0;
    bool OneLine = true;
};

struct PrintPlan {
    PageMetrics Metrics;
    std::vector<std::vector<PlacedLine>> Pages; // page number = index + 1
    QString Error; // kLineTooLong, or empty
    int FailedLine = -1; // the line that did not fit
    bool ok() const { return Error.isEmpty(); }
};

// Places the lines: header lines from the top margin of page 1, then each row
// line below the last, on a new page when it would reach DocEnd. A line taller
// than the page less two margins stops the plan with kLineTooLong.
PrintPlan LayOutPages(const PrintDocument& doc, double pageWidth, double pageHeight, const PrintMeasure& measure);

// The print font: FONT_NAME at FONT_SIZE points, or the platform's fixed-pitch
// font at that size where FONT_NAME is not installed (the first fixed-pitch family
// installed where the platform's is not fixed pitch).
QFont PrintFont();

// Draws one planned page (its lines and its number in the footer). The painter
// is active on the device and has PrintFont() set.
void PaintPage(QPainter& painter, const PrintDocument& doc, const PrintPlan& plan, int pageIndex);

// Draws the planned pages on a paged device in steps, so a window can stay
// responsive between them. Copies are drawn here for devices that cannot make
// them: whole documents one after the other when collated, each page repeated
// otherwise.
class PrintRun {
public:
    PrintRun(PrintDocument doc, PrintPlan plan, int copies = 1, bool collate = true);
    ~PrintRun();

    const PrintPlan& Plan() const { return plan_; }
    int Total() const { return total_; } // pages to draw, copies included
    int Done() const { return done_; }

    // Starts painting on the device; false when it refuses.
    bool Begin(QPagedPaintDevice& device);
    // Draws pages until all are drawn or the deadline passes (at least one
    // page per call); true when all are drawn. False with Failed() when the
    // device refused a new page.
    bool Step(qint64 deadlineMs);
    bool Failed() const { return failed_; }
    // Ends painting; the device's document is complete.
    void End();

private:
    PrintDocument doc_;
    PrintPlan plan_;
    int copies_ = 1;
    bool collate_ = true;
    int total_ = 0;
    int done_ = 0;
    bool failed_ = false;
    QPagedPaintDevice* device_ = nullptr;
    std::unique_ptr<QPainter> painter_;
};

// A PDF file written page by page; it appears under its name only on Commit().
class PdfOutput {
public:
    // The title and, when known, the device's serial go into the file's metadata.
    PdfOutput(const QString& path, const QPageLayout& layout, int resolution, const QString& title,
              const QString& deviceSerial = {});
    ~PdfOutput();
    // False (with Error()) when the file cannot be written.
    bool Open();
    QPagedPaintDevice& Device();
    bool Commit();
    void Cancel();
    QString Error() const { return error_; }

private:
    QString path_;
    std::unique_ptr<QSaveFile> file_;
    std::unique_ptr<QPdfWriter> writer_;
    QString error_;
};

// Writes the printout as a PDF file in one go. The file appears under its name
// only when complete; on failure nothing is left there and error says why.
bool WriteLogPdf(const QString& path, const PrintDocument& doc, const QPageLayout& layout, int resolution, int copies,
                 bool collate, QString* error);

} // namespace myrk5
