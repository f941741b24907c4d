/*
 * Turns a finished Review into two outputs: the acknowledgement table as CSV, built in memory, and
 * a paged PDF. For the PDF, WriteReviewPdf opens a PdfOutput, starts a painter on its device and
 * hands both to Report, which sets the sections down one after another through a single Flow. Flow
 * keeps the position on the page and a failure flag, so page breaks happen inside its calls and a
 * failed one is looked at after the drawing is over. The file is committed if that flag is clear
 * and cancelled if it is set.
 */
#include "incident/report.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <functional>

#include "incident/timeline.h"
#include "log/printlayout.h"

namespace myrk5 {

namespace {

// Gives UTF-8. A field is quoted if it holds a comma, a quote or a line feed, and goes out as it
// stands otherwise.
QByteArray CsvField(const QString& text)
{
    QByteArray s = text.toUtf8();
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n'))
        return s;
    // Inner quotes are doubled before the outer pair goes on, or that pair would be doubled too: a
    // "b" becomes "a ""b""".
    s.replace("\"", "\"\"");
    return '"' + s + '"';
}

constexpr double kReportPoints = 8;
constexpr double kTitlePoints = 14;

// Report fills the %1 of the second and third texts by their index, so adding or moving a text
// ahead of them means changing the indexes there as well.
const QString kExplanation[] = {
    QStringLiteral("Each wearer's device writes its log by its own clock, which may be off by minutes. When the dock "
                   "downloads a log it compares the device clock with the computer's and records how far the device "
                   "was ahead (the clock offset). Every time in this report is corrected to the computer's local "
                   "time: corrected time = device time - offset. A log without a known offset (a plain .log file) is "
                   "shown on its own clock and marked \"no offset known\"."),
    QStringLiteral("Radio messages and answers. A kind's own acknowledgement (Evac Ack, Roll Call Ack, Par Ack) "
                   "answers the latest evacuate, roll call or par check of that kind still waiting on that device; "
                   "the shared \"Evac/RollCall/ParCheck Acknowledge\" answers the latest waiting message of any kind. "
                   "A new message of a kind ends the wait for the one before it, which stays without an answer; a "
                   "second acknowledgement finds nothing to answer. An answer more than %1 minutes after its message "
                   "still answers it but is listed as \"answered late\", with its time."),
    QStringLiteral("The same radio message reaches every wearer: receipts of one kind within %1 seconds of each other "
                   "on the corrected time line are one team message, listed at its earliest receipt. For each wearer "
                   "the table says how many seconds after that wearer's own receipt the answer came, \"no answer\", "
                   "\"not received\" (the log covers that moment with the unit on and shows no receipt) or \"log does "
                   "not reach\" (the log begins later or ends earlier, or the unit was off)."),
    QStringLiteral("Alarms run from the entry that raised them to the one that cleared them: a pre-alarm ends at the "
                   "alarm it became or at a reset; an auto or manual alarm at \"Alarm Reset via Side Buttons\" or "
                   "\"Manual Reset via Side Buttons\"; a heat alarm when it cooled off or was reset; \"Other Unit in "
                   "Alarm\" at \"Other Unit Ack\" or a reset; every alarm at \"Turn Off\". On the time line they are "
                   "bars, pale where the log holds no clearing entry; events are ticks in the log grid's colours; "
                   "team messages are dashed lines marked E (evacuate), R (roll call) and P (par check)."),
    QStringLiteral("Each log's SHA-256 is computed from the file as read for this report; anyone holding the same file "
                   "gets the same value."),
};

// Text set down the pages from the top, with a new page whenever the next piece would
// pass the bottom margin.
class Flow {
public:
    // Leaves font_ set in the painter. The methods that change the painter's font put font_ back
    // before they return, so callers can count on it between calls.
    Flow(QPainter& p, QPagedPaintDevice& device, const QFont& font) : p_(p), device_(device), font_(font)
    {
        // All lengths are in device units, so the margin of 0.55 inch scales with the resolution:
        // at 600 dpi it is 330 units.
        const double dpi = device.logicalDpiY();
        margin_ = dpi * 0.55;
        width_ = device.width() - 2 * margin_;
        bottom_ = device.height() - margin_;
        y_ = margin_;
        p_.setFont(font_);
    }
    double width() const { return width_; }
    double left() const { return margin_; }
    // Height of one line in the body font, measured for the device so that it can be added to y_.
    // It does not follow a bold or larger font set in the painter.
    double line() const { return QFontMetricsF(font_, &device_).height(); }
    double room() const { return bottom_ - y_; }
    double fullPage() const { return bottom_ - margin_; }

    // Starts a new page if the height does not fit in what is left of this one. At the top of a
    // page it accepts any height: a piece taller than a page would fit no better on the next one,
    // and breaking there would only leave an empty page.
    bool ensure(double height)
    {
        if (y_ + height <= bottom_ || y_ == margin_)
            return true;
        return newPage();
    }
    bool newPage()
    {
        // On failure y_ stays where it was and drawing goes on over the current page. The flag is
        // not reset later, so one check at the end catches a failure anywhere in the report.
        if (!device_.newPage())
            return failed_ = true, false;
        y_ = margin_;
        return true;
    }
    void gap(double lines = 0.6) { y_ += line() * lines; }

    void paragraph(const QString& text, const QFont& font)
    {
        p_.setFont(font);
        // The text is measured first with the width fixed and a height too large to limit it,
        // which gives the wrapped height that ensure() needs.
        const QRectF bounds = p_.boundingRect(QRectF(margin_, 0, width_, 1e9), Qt::TextWordWrap, text);
        ensure(bounds.height());
        // The rectangle is made after ensure(), which may have moved y_ to the top of a new page.
        p_.drawText(QRectF(margin_, y_, width_, bounds.height()), Qt::TextWordWrap, text);
        y_ += bounds.height();
        p_.setFont(font_);
    }
    void paragraph(const QString& text) { paragraph(text, font_); }

    // One table row: cells at the given fractions of the width.
    void row(const QStringList& cells, const std::vector<double>& at, bool bold = false)
    {
        // "at" needs at least as many entries as there are cells, in rising order. The header row
        // and the rows under it share one such list, which keeps their columns in line.
        QFont f = font_;
        f.setBold(bold);
        p_.setFont(f);
        const double h = line();
        ensure(h);
        for (qsizetype i = 0; i < cells.size(); ++i) {
            const double x = margin_ + width_ * at[std::size_t(i)];
            // A cell reaches to the start of the next column, the last one to the right margin.
            // With columns at 0.2 and 0.32 the cell gets 12 % of the width.
            const double w = (i + 1 < cells.size() ? margin_ + width_ * at[std::size_t(i) + 1] : margin_ + width_) - x;
            // Long text is cut with an ellipsis rather than wrapped, so a row stays one line high;
            // the quarter line taken off keeps it clear of the next column.
            const QString text = QFontMetricsF(f, &device_).elidedText(cells[i], Qt::ElideRight, w - h / 4);
            p_.drawText(QRectF(x, y_, w, h), Qt::AlignLeft | Qt::AlignVCenter, text);
        }
        y_ += h;
        p_.setFont(font_);
    }

    // Reserves a full-width area for the caller to draw in and moves on past it. A height above
    // fullPage() would run over the bottom margin, so the caller has to limit it.
    QRectF take(double height)
    {
        ensure(height);
        const QRectF r(margin_, y_, width_, height);
        y_ += height;
        return r;
    }
    bool failed() const { return failed_; }

private:
    QPainter& p_;
    QPagedPaintDevice& device_;
    QFont font_;
    double margin_ = 0, width_ = 0, bottom_ = 0, y_ = 0;
    bool failed_ = false;
};

// No value gives an empty text, which leaves the table cell or CSV field blank.
QString Seconds(const std::optional<std::int64_t>& s) { return s ? QString::number(*s) : QString(); }

QString LocalText(const QDateTime& utc)
{
    return utc.isValid() ? utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QStringLiteral("-");
}

// In the words of myrk5 verify, with what they mean for a reader without the program.
QString HashCheck(const Lane& lane)
{
    // The words compared here are those BuildLane stores through VerdictWord. A word that matches
    // none of the three falls through to "no record", so a changed word there must be changed here
    // too.
    if (lane.check == QLatin1String("ok"))
        return QStringLiteral("ok, the same as the one the archive recorded at the download");
    if (lane.check == QLatin1String("changed"))
        return QStringLiteral("CHANGED: the archive recorded %1 at the download").arg(lane.storedSha256);
    if (lane.check == QLatin1String("missing"))
        return QStringLiteral("missing: the file could not be read again");
    return QStringLiteral("no record: the archive keeps no hash taken at the download of this file");
}

void Report(QPainter& p, QPagedPaintDevice& device, const Review& review, const ReportInfo& info, Flow& flow)
{
    QFont bold = p.font();
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(kTitlePoints);
    QFont heading = bold;
    heading.setPointSizeF(kReportPoints + 2);
    const auto head = [&](const QString& text) {
        // Room for three lines is asked for before the heading is drawn, so that it does not stand
        // alone at the foot of a page with its text on the next.
        flow.gap();
        flow.ensure(3 * flow.line());
        flow.paragraph(text, heading);
        flow.gap(0.3);
    };

    flow.paragraph(QStringLiteral("Incident review"), title);
    flow.paragraph(QStringLiteral("From %1 to %2, local time of the computer")
                       .arg(FormatReviewTime(review.from), FormatReviewTime(review.to)));
    // The count goes in first and the three texts together in one call, so a "%3" inside the
    // origin is not taken for a place marker.
    flow.paragraph(QStringLiteral("%1 logs from %2. Made %3 by myrk5 version %4.")
                       .arg(review.lanes.size())
                       .arg(info.origin, info.made, info.version));

    head(QStringLiteral("How to read this report"));
    for (std::size_t i = 0; i < std::size(kExplanation); ++i) {
        QString text = kExplanation[i];
        if (i == 1)
            text = text.arg(kAckLimitSeconds / 60);
        if (i == 2)
            text = text.arg(kTeamMessageTolerance);
        flow.paragraph(text);
        flow.gap(0.4);
    }

    head(QStringLiteral("Time line"));
    // Each lane gets 1.6 lines of height, with at least one lane counted, and 5 lines are added
    // for the rest of the drawing: 5 lanes ask for 13 lines. The limit of a page less 4 lines
    // keeps many lanes from running over the bottom margin.
    const double lanesHeight = double(std::max<std::size_t>(1, review.lanes.size())) * 1.6 * flow.line();
    const double height = std::min(flow.fullPage() - 4 * flow.line(), lanesHeight + 5 * flow.line());
    const QRectF area = flow.take(height);
    QFont small = p.font();
    small.setPointSizeF(kReportPoints - 1);
    // The font is tied to the device so that its point size is worked out at the PDF's resolution.
    DrawTimeline(p, review, area, review.from, review.to, QFont(small, &device));

    head(QStringLiteral("Acknowledgements"));
    const std::vector<double> ackAt {0, 0.2, 0.32, 0.46, 0.62, 0.82};
    flow.row({QStringLiteral("Message time"), QStringLiteral("Message"), QStringLiteral("Serial"),
              QStringLiteral("Answer"), QStringLiteral("Answered at"), QStringLiteral("Seconds")},
             ackAt, true);
    if (review.messages.empty())
        flow.paragraph(QStringLiteral("No evacuate, roll call or par check in this time."));
    // One row for each pair of message and lane, answered or not. receipts runs parallel to lanes:
    // BuildReview sizes it to the number of sources, so the same index serves both.
    for (const TeamMessage& m : review.messages)
        for (std::size_t i = 0; i < review.lanes.size(); ++i) {
            const Receipt& r = m.receipts[i];
            flow.row({FormatReviewTime(m.time), MessageKindText(m.kind), review.lanes[i].serial, AnswerText(r.answer),
                      FormatReviewTime(r.answered), Seconds(r.seconds())},
                     ackAt);
        }

    head(QStringLiteral("Alarms"));
    const std::vector<double> alarmAt {0, 0.09, 0.32, 0.5, 0.68, 0.78};
    flow.row({QStringLiteral("Serial"), QStringLiteral("Alarm"), QStringLiteral("Raised"), QStringLiteral("Cleared"),
              QStringLiteral("Seconds"), QStringLiteral("Cleared by")},
             alarmAt, true);
    const std::vector<AlarmSpan> alarms = review.alarms();
    if (alarms.empty())
        flow.paragraph(QStringLiteral("No alarm in this time."));
    // An alarm without a clearing entry says so in the "Cleared" column instead of showing a
    // blank.
    for (const AlarmSpan& a : alarms)
        flow.row({review.lanes[std::size_t(a.lane)].serial, AlarmKindText(a.kind), FormatReviewTime(a.raised),
                  a.cleared == kNoTime ? QStringLiteral("not in the log") : FormatReviewTime(a.cleared),
                  Seconds(a.seconds()), a.clearedBy},
                 alarmAt);

    head(QStringLiteral("Logs"));
    for (const Lane& lane : review.lanes) {
        // Asks for six lines at once so that the short block about one log tends to stay on one
        // page.
        flow.ensure(6 * flow.line());
        flow.paragraph(lane.station.isEmpty()
                           ? lane.serial
                           : QStringLiteral("%1, downloaded at station %2").arg(lane.serial, lane.station),
                       bold);
        // Only the file name is printed, without its folder.
        flow.paragraph(lane.choice.isEmpty()
                           ? QStringLiteral("File: %1").arg(QFileInfo(lane.file).fileName())
                           : QStringLiteral("File: %1 (%2)").arg(QFileInfo(lane.file).fileName(), lane.choice));
        flow.paragraph(QStringLiteral("Downloaded: %1 (local time)   Clock offset: %2")
                           .arg(LocalText(lane.downloaded), lane.offsetText()));
        flow.paragraph(QStringLiteral("SHA-256: %1").arg(lane.sha256.isEmpty() ? QStringLiteral("-") : lane.sha256));
        // A lane with an error holds no entries and no first or last time, so the reason takes the
        // place of the hash verdict and the entry count.
        if (!lane.error.isEmpty())
            flow.paragraph(QStringLiteral("Could not be read: %1").arg(lane.error));
        else
            flow.paragraph(QStringLiteral("Hash: %1. Entries in this time: %2. The log runs from %3 to %4.")
                               .arg(HashCheck(lane))
                               .arg(lane.events.size())
                               .arg(FormatReviewTime(lane.first), FormatReviewTime(lane.last)));
        flow.gap(0.4);
    }
}

} // namespace

QByteArray AcknowledgementCsv(const Review& review)
{
    // The column order here and the order of the fields joined in the loop must be changed
    // together.
    QByteArray out = "message_time,message,serial,answer_time,seconds\n";
    for (const TeamMessage& m : review.messages)
        for (std::size_t i = 0; i < review.lanes.size(); ++i) {
            const Receipt& r = m.receipts[i];
            // Both answer fields depend on this one test, so they are filled or empty together. A
            // late answer still has a time and counts as one.
            const bool answered = r.answer == Answer::Answered || r.answer == Answer::Late;
            out += FormatReviewTime(m.time).toLatin1() + ',' + CsvField(MessageKindText(m.kind)) + ',' +
                CsvField(review.lanes[i].serial) + ',' +
                (answered ? FormatReviewTime(r.answered).toLatin1() : QByteArray()) + ',' +
                (answered ? Seconds(r.seconds()).toLatin1() : QByteArray()) + '\n';
        }
    return out;
}

QString WriteReviewPdf(const QString& path, const Review& review, const ReportInfo& info, const QPageLayout& layout,
                       int resolution)
{
    PdfOutput out(path, layout, resolution, QStringLiteral("Incident review"));
    if (!out.Open())
        return out.Error();
    QPagedPaintDevice& device = out.Device();
    QPainter p;
    // out is already open here, so a painter that cannot start has to cancel it before the error
    // is returned.
    if (!p.begin(&device)) {
        out.Cancel();
        return QStringLiteral("Cannot write \"%1\"").arg(path);
    }
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(kReportPoints);
    // Any letter spacing turns ligatures off, so the text reads back letter for letter.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.02);
    font.setStretch(QFont::SemiCondensed);
    // Flow takes its body font from the painter, so the font must be set, and tied to the device,
    // before Flow is made.
    p.setFont(QFont(font, &device));
    Flow flow(p, device, p.font());
    Report(p, device, review, info, flow);
    // The painter has to end before the output is committed or cancelled, since ending it is what
    // completes the drawing on the device.
    p.end();
    // Tested before Commit(), so a report that lost a page does not replace the file at the path.
    if (flow.failed()) {
        out.Cancel();
        return QStringLiteral("Cannot write \"%1\": no room for a new page").arg(path);
    }
    if (!out.Commit())
        return out.Error();
    return {};
}

} // namespace myrk5
