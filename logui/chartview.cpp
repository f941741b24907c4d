/*
 * Lays out, paints and hit-tests charts with plain QPainter calls. LayOutChart turns the data, a
 * font and a rectangle into a ChartLayout holding axis ranges, ticks, the plot rectangle and the
 * places of the texts; DrawChart then paints from the data and that layout. ChartView keeps the
 * data and a layout cached for its current size, which painting and tooltips share, so a tooltip
 * looks for a mark where it was drawn. paintChart makes a separate layout for another size and
 * device and leaves the cache alone. A layout belongs to the data it was made from, because its
 * legend refers to series by index.
 */
#include "logui/chartview.h"

#include <QDate>
#include <QEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "log/analysis.h"

namespace myrk5 {

namespace {

constexpr double kMargin = 8;
constexpr double kGap = 6;
constexpr double kTick = 4;
constexpr double kLabelGap = 14; // least room between two axis labels
constexpr double kHitRadius = 8; // how near the pointer must be to a point for its tooltip
// Lines of more points than this are drawn one pixel wide, which is many times faster.
constexpr std::size_t kDensePoints = 200;

const QColor kGrid(225, 225, 225);
const QColor kFrame(150, 150, 150);
const QColor kText(40, 40, 40);

// Device seconds count from 2000-01-01 00:00:00 on the device's clock, which has no zone.
const QDate kEpoch(2000, 1, 1);

// Rounds towards minus infinity where C++ division truncates towards zero. One second before the
// epoch gives -1 / 86400 = 0, minus 1 for the mixed signs, so it falls on day -1 and not on day 0.
// b must not be zero.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }
QDate DateOf(double t) { return kEpoch.addDays(FloorDiv(std::int64_t(std::floor(t)), 86400)); }
// Midnight at the start of d in device seconds; DateOf maps the result back to the same date.
double SecondsOf(const QDate& d) { return double(kEpoch.daysTo(d)) * 86400.0; }

enum class TimeFormat { Minutes, Days, Months, Years };

// One candidate spacing of the time axis, given either in seconds or in calendar months, which
// vary in length.
struct TimeStep {
    std::int64_t seconds; // 0 for steps of months
    // 0 for steps of seconds; must be positive when seconds is 0, because TimeTicks takes a
    // remainder by it.
    int months;
    TimeFormat format;
};

constexpr std::int64_t kDay = 86400;
// Ordered from fine to coarse: LayOutChart walks the table and stops at the first step whose
// labels fit, and falls back on the last entry when none does.
constexpr TimeStep kTimeSteps[] = {
    {60, 0, TimeFormat::Minutes},       {120, 0, TimeFormat::Minutes},       {300, 0, TimeFormat::Minutes},
    {600, 0, TimeFormat::Minutes},      {900, 0, TimeFormat::Minutes},       {1800, 0, TimeFormat::Minutes},
    {3600, 0, TimeFormat::Minutes},     {7200, 0, TimeFormat::Minutes},      {3 * 3600, 0, TimeFormat::Minutes},
    {6 * 3600, 0, TimeFormat::Minutes}, {12 * 3600, 0, TimeFormat::Minutes}, {kDay, 0, TimeFormat::Days},
    {2 * kDay, 0, TimeFormat::Days},    {7 * kDay, 0, TimeFormat::Days},     {14 * kDay, 0, TimeFormat::Days},
    {0, 1, TimeFormat::Months},         {0, 2, TimeFormat::Months},          {0, 3, TimeFormat::Months},
    {0, 6, TimeFormat::Months},         {0, 12, TimeFormat::Years},          {0, 24, TimeFormat::Years},
    {0, 60, TimeFormat::Years},         {0, 120, TimeFormat::Years},
};

QString TimeLabel(double t, TimeFormat format)
{
    const QDate d = DateOf(t);
    switch (format) {
    case TimeFormat::Minutes: {
        // Seconds since midnight of that day. For t = 90061 the date is 2000-01-02 and s is 3661,
        // which gives "01-02 01:01".
        const auto s = std::int64_t(std::floor(t)) - std::int64_t(SecondsOf(d));
        return QStringLiteral("%1-%2 %3:%4")
            .arg(d.month(), 2, 10, QLatin1Char('0'))
            .arg(d.day(), 2, 10, QLatin1Char('0'))
            .arg(s / 3600, 2, 10, QLatin1Char('0'))
            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'));
    }
    case TimeFormat::Days: return d.toString(QStringLiteral("yyyy-MM-dd"));
    case TimeFormat::Months: return d.toString(QStringLiteral("yyyy-MM"));
    case TimeFormat::Years: return d.toString(QStringLiteral("yyyy"));
    }
    return {};
}

// Returns the multiples of the step within lo to hi, in rising order. Steps in seconds count from
// the epoch, which is a midnight, so steps of whole days land on midnights. With lo = 100 and a
// step of 60 the first tick is ceil(1.67) * 60 = 120.
std::vector<double> TimeTicks(double lo, double hi, const TimeStep& step)
{
    std::vector<double> ticks;
    if (step.seconds > 0) {
        for (double t = std::ceil(lo / double(step.seconds)) * double(step.seconds); t <= hi; t += double(step.seconds))
            ticks.push_back(t);
        return ticks;
    }
    // Months: ticks on the first of those months whose number is a multiple of the step.
    const QDate first = DateOf(lo);
    QDate d(first.year(), first.month(), 1);
    // The first of lo's month can lie before lo, so this moves on to a month that is in range and
    // on the step. Months are numbered through the years: from mid-February 2024 with a step of 3,
    // March is 24290, remainder 2, and April is 24291, remainder 0, so quarters start in January,
    // April, July and October.
    while (SecondsOf(d) < lo || (d.year() * 12 + d.month() - 1) % step.months != 0)
        d = d.addMonths(1);
    for (; SecondsOf(d) <= hi; d = d.addMonths(step.months))
        ticks.push_back(SecondsOf(d));
    return ticks;
}

// A step of 1, 2 or 5 times a power of ten, at least rough.
double NiceStep(double rough)
{
    // rough must be above zero for the logarithm. For 0.3 the magnitude is 0.1; 0.1 and 0.2 are
    // too small, so the step is 0.5. For 7 none of the three is enough and the result is 10.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    for (double m : {1.0, 2.0, 5.0})
        if (m * magnitude >= rough * (1 - 1e-9))
            return m * magnitude;
    return 10 * magnitude;
}

// Decimals needed to tell neighbouring ticks apart: 0.5 gives ceil(0.30) = 1 and 0.05 gives
// ceil(1.30) = 2. The small subtraction stops 0.01 from giving 3 when its logarithm comes out
// slightly above 2.
int DecimalsOf(double step) { return step >= 1 ? 0 : int(std::ceil(-std::log10(step) - 1e-9)); }

bool Finite(double y) { return std::isfinite(y); }

// Keeps the labels in bounds and drops any that would touch the one kept before it.
std::vector<ChartLayout::Label> Thin(std::vector<ChartLayout::Label> labels, const QRectF& bounds)
{
    // Expects the labels from left to right, since each is compared with the last one kept. A
    // label is moved into bounds before the test, so a last label pushed to the left can be
    // dropped for touching its neighbour.
    std::vector<ChartLayout::Label> kept;
    for (ChartLayout::Label& l : labels) {
        if (l.rect.left() < bounds.left())
            l.rect.moveLeft(bounds.left());
        if (l.rect.right() > bounds.right())
            l.rect.moveRight(bounds.right());
        if (!kept.empty() && l.rect.left() < kept.back().rect.right() + kLabelGap / 2)
            continue;
        kept.push_back(std::move(l));
    }
    return kept;
}

std::size_t PointCount(const ChartSeries& s)
{
    std::size_t n = 0;
    for (const auto& piece : s.pieces)
        n += piece.size();
    return n;
}

// Where a point is drawn: on the plot's edge when it has no value.
QPointF PointAt(const ChartLayout& l, const ChartPoint& p, int markSize)
{
    // A value that is not finite must not reach map(), or the coordinates would be unusable; the
    // lower edge stands in for it, and the two marker values below then choose their own edge.
    QPointF at = l.map(p.x, Finite(p.y) ? p.y : l.yLo);
    if (p.y == kChartTop)
        at.setY(l.plot.top() + markSize / 2.0 + 1);
    if (p.y == kChartFloor)
        at.setY(l.plot.bottom() - markSize / 2.0 - 1);
    return at;
}

// Draws the mark centred on c. It changes the painter's pen and brush and does not restore them,
// so callers set their own before drawing anything else.
void DrawMark(QPainter& p, ChartShape shape, const QPointF& c, double size, const QColor& colour)
{
    const double h = size / 2;
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    switch (shape) {
    case ChartShape::Square: p.drawRect(QRectF(c.x() - h, c.y() - h, size, size)); break;
    case ChartShape::Triangle: {
        const QPointF corners[] = {{c.x(), c.y() - h}, {c.x() + h, c.y() + h}, {c.x() - h, c.y() + h}};
        p.drawPolygon(corners, 3);
        break;
    }
    case ChartShape::Cross:
        p.setPen(QPen(colour, 2));
        p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
        p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
        break;
    // Dots, and shapes without a case of their own, are circles.
    default:
        p.setPen(Qt::NoPen);
        p.drawEllipse(c, h, h);
        break;
    }
}

// The legend's picture of a series.
void DrawSwatch(QPainter& p, const ChartSeries& s, const QRectF& r)
{
    switch (s.shape) {
    case ChartShape::Line:
        p.setPen(QPen(s.colour, 2));
        p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
        break;
    case ChartShape::Bar:
        p.setPen(QPen(s.colour.darker(120), 1));
        p.setBrush(s.colour);
        p.drawRect(r.adjusted(3, 0, -3, 0));
        break;
    default: DrawMark(p, s.shape, r.center(), std::min(r.height(), 10.0), s.colour); break;
    }
}

QFont TitleFont(const QFont& font)
{
    QFont f = font;
    f.setBold(true);
    // A font set in pixels reports a point size of -1, so it has to be scaled through its pixel
    // size.
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 1.25);
    else
        f.setPixelSize(int(f.pixelSize() * 1.25));
    return f;
}

// The value range of the plotted points, or nullopt when none has a value.
struct Range {
    // Starts inverted, so the first value seen sets both ends and a range that saw nothing is not
    // valid.
    double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
    void see(double v)
    {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool valid() const { return lo <= hi; }
};

} // namespace

bool ChartData::empty() const
{
    // Points without a value count as data too, because they are still drawn as marks on the
    // plot's edge.
    return std::none_of(series.begin(), series.end(), [](const ChartSeries& s) { return PointCount(s) > 0; });
}

// Converts data coordinates to painter coordinates, where y grows downwards. With a plot 100 high
// and values from 0 to 50, y = 10 lands 20 above the bottom. Neither range may be empty, which
// LayOutChart ensures. Callers that need one coordinate pass 0 for the other.
QPointF ChartLayout::map(double x, double y) const
{
    return {plot.left() + (x - xLo) / (xHi - xLo) * plot.width(),
            plot.bottom() - (y - yLo) / (yHi - yLo) * plot.height()};
}

// The order of the steps matters. Title, legend and axis texts first take their heights from the
// top and bottom; the height left decides the value step; the value labels then decide the plot's
// left edge; and the plot's width decides the spacing of the x axis. The device is there so that
// text is measured at its resolution.
ChartLayout LayOutChart(const ChartData& data, const QFont& font, const QRectF& bounds, QPaintDevice* device)
{
    ChartLayout l;
    l.bounds = bounds;
    const QFontMetricsF fm(font, device);
    const QFontMetricsF tfm(TitleFont(font), device);
    const double lh = fm.height();
    const QRectF inner = bounds.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    double top = inner.top();
    l.title = QRectF(inner.left(), top, inner.width(), tfm.height());
    top += tfm.height() + kGap;

    // The legend, in rows at the bottom, each row centred.
    std::vector<std::pair<int, double>> items; // series, width
    for (int i = 0; i < int(data.series.size()); ++i)
        if (!data.series[std::size_t(i)].name.isEmpty())
            items.emplace_back(i, 18 + 5 + fm.horizontalAdvance(data.series[std::size_t(i)].name));
    std::vector<std::vector<std::pair<int, double>>> rows;
    double rowWidth = 0;
    for (const auto& item : items) {
        if (rows.empty() || rowWidth + 16 + item.second > inner.width()) {
            rows.emplace_back();
            // Starting at -16 cancels the gap in front of a row's first item. In 220 of width,
            // items of 100 and 100 take 216 and share a row; a third would need 332 and starts a
            // new one. An item wider than the row is placed in a row of its own.
            rowWidth = -16;
        }
        rows.back().push_back(item);
        rowWidth += 16 + item.second;
    }
    double bottom = inner.bottom() - double(rows.size()) * (lh + 2);
    double y = bottom;
    for (const auto& row : rows) {
        double w = -16;
        for (const auto& item : row)
            w += 16 + item.second;
        double x = inner.center().x() - w / 2;
        for (const auto& [series, width] : row) {
            l.legend.push_back({QRectF(x, y, 18, lh), QRectF(x + 23, y, width - 23, lh), series});
            x += width + 16;
        }
        y += lh + 2;
    }
    if (!rows.empty())
        bottom -= kGap;
    if (!data.xTitle.isEmpty()) {
        l.xTitle = QRectF(inner.left(), bottom - lh, inner.width(), lh);
        bottom -= lh + 2;
    }
    const double xLabelTop = bottom - lh;
    bottom = xLabelTop - kTick;
    const double plotTop = top + lh / 2; // room for the top label's upper half

    // The value scale: as many steps as fit with room between their labels.
    Range values;
    for (const ChartSeries& s : data.series) {
        // On a day axis bars are stacked, so the sums below set the scale and not the single
        // values.
        if (s.shape == ChartShape::Bar && !data.days.isEmpty())
            continue;
        for (const auto& piece : s.pieces)
            for (const ChartPoint& p : piece)
                if (Finite(p.y))
                    values.see(p.y);
    }
    if (!data.days.isEmpty()) { // stacked bars: the highest stack
        std::vector<double> stacks(std::size_t(data.days.size()), 0.0);
        for (const ChartSeries& s : data.series)
            if (s.shape == ChartShape::Bar && !s.pieces.empty())
                for (const ChartPoint& p : s.pieces.front())
                    if (p.x >= 0 && p.x < double(stacks.size()) && Finite(p.y))
                        stacks[std::size_t(p.x)] += p.y;
        for (double v : stacks)
            values.see(v);
    }
    if (!values.valid())
        values.see(0);
    double lo = values.lo - data.yPad, hi = values.hi + data.yPad;
    const bool bars = std::any_of(data.series.begin(), data.series.end(),
                                  [](const ChartSeries& s) { return s.shape == ChartShape::Bar; });
    if (bars) {
        lo = std::min(lo, 0.0); // bars stand on zero
    } else {
        // Points and lines keep clear of the frame.
        const double room = (hi - lo) * 0.03;
        // When zero is wanted and the room would reach below it, lo drops exactly to zero: for
        // values from 1 to 101 the room is 3, and the axis starts at 0 instead of -2, which would
        // add a step below zero.
        lo -= data.yFromZero && lo >= 0 && lo - room < 0 ? lo : room;
        hi += room;
    }
    // Marks without a value get a band of their own along the top.
    const bool topMarks = std::any_of(data.series.begin(), data.series.end(), [](const ChartSeries& s) {
        return std::any_of(s.pieces.begin(), s.pieces.end(), [](const auto& piece) {
            return std::any_of(piece.begin(), piece.end(), [](const ChartPoint& p) { return p.y == kChartTop; });
        });
    });
    if (topMarks)
        hi += (hi - lo) * 0.1;
    if (data.yFromZero)
        lo = std::min(lo, 0.0), hi = std::max(hi, 0.0);
    // A flat range would make map() divide by zero. A constant 12.5 without whole steps or padding
    // becomes 11.25 to 13.75. When the axis must include zero, a flat range can only be zero
    // itself, so the top alone moves.
    if (hi - lo < 1e-9) {
        const double room = data.yWhole || std::abs(hi) < 1e-9 ? 1.0 : std::abs(hi) * 0.1;
        hi += room;
        if (!data.yFromZero || lo > 0)
            lo -= room;
    }
    const double plotHeight = std::max(1.0, bottom - plotTop);
    // A step gets at least 2.2 text heights: with text 15 high and a plot of 300, at most 9 steps.
    const int maxSteps = std::max(1, int(plotHeight / (2.2 * lh)));
    double step = NiceStep((hi - lo) / maxSteps);
    if (data.yWhole)
        step = std::max(step, 1.0);
    // Both ends move out to whole steps: 3.2 to 11.7 with a step of 1 becomes 3 to 12. The
    // tolerance absorbs rounding, as 0.3 / 0.1 comes out just under 3 and would otherwise add an
    // empty step.
    l.yLo = std::floor(lo / step + 1e-9) * step;
    l.yHi = std::ceil(hi / step - 1e-9) * step;
    if (l.yHi <= l.yLo)
        l.yHi = l.yLo + step;
    const int decimals = DecimalsOf(step);
    double labelWidth = 0;
    // Ticks are computed from a whole count, not by repeated adding, so errors do not build up and
    // the top tick is not lost.
    const int steps = int(std::lround((l.yHi - l.yLo) / step));
    for (int i = 0; i <= steps; ++i) {
        const double v = l.yLo + i * step;
        l.yTicks.push_back(v);
        // The rectangle stays empty until the plot's left edge is known, which depends on the
        // widest of these labels. A value that rounding left just off zero is printed as zero.
        l.yLabels.push_back({QRectF(), QString::number(std::abs(v) < step * 1e-6 ? 0.0 : v, 'f', decimals)});
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(l.yLabels.back().text));
    }
    double left = inner.left();
    if (!data.yTitle.isEmpty()) {
        l.yTitle = QRectF(left, plotTop, lh, plotHeight);
        left += lh + kGap;
    }
    left += labelWidth + kTick + 3;

    // Room at the right for half a label centred on the last tick.
    const double sampleWidth = data.days.isEmpty() ? fm.horizontalAdvance(QStringLiteral("00-00 00:00"))
                                                   : fm.horizontalAdvance(QStringLiteral("0000-00-00"));
    const double right = inner.right() - sampleWidth / 2;
    // At least 1 in each direction, so map() and the spacing below still work in a tiny window.
    l.plot = QRectF(QPointF(left, plotTop), QPointF(std::max(left + 1, right), std::max(plotTop + 1, bottom)));
    for (std::size_t i = 0; i < l.yLabels.size(); ++i) {
        const double cy = l.map(0, l.yTicks[i]).y();
        l.yLabels[i].rect = QRectF(left - kTick - 3 - labelWidth, cy - lh / 2, labelWidth, lh);
    }

    // The time or day axis: the first spacing at which labels fit, labels thinned to it.
    std::vector<ChartLayout::Label> xLabels;
    // Uses map(), so xLo and xHi must be set before the first call.
    const auto label = [&](double x, const QString& text) {
        const double w = fm.horizontalAdvance(text);
        xLabels.push_back({QRectF(l.map(x, 0).x() - w / 2, xLabelTop, w, lh), text});
    };
    if (!data.days.isEmpty()) {
        const auto n = data.days.size();
        // Day i is centred on x = i and owns the slot from i - 0.5 to i + 0.5, so the first and
        // last bars fit whole.
        l.xLo = -0.5;
        l.xHi = double(n) - 0.5;
        const double slot = l.plot.width() / double(n);
        // Narrow days fill their slot: thin bars with gaps between them flicker.
        l.barHalfWidth = slot < 5 ? slot / 2 : slot * 0.4;
        double widest = 0;
        for (const QString& d : data.days)
            widest = std::max(widest, fm.horizontalAdvance(d));
        // Labels go on regular days: with slots of 20 and a widest label of 70, (70 + 14) / 20
        // rounds up to 5, a label on every fifth day.
        const auto every = std::max<qsizetype>(1, qsizetype(std::ceil((widest + kLabelGap) / slot)));
        for (qsizetype i = 0; i < n; i += every) {
            l.xTicks.push_back(double(i));
            label(double(i), data.days[i]);
        }
    } else {
        Range times;
        std::size_t barCount = 0;
        for (const ChartSeries& s : data.series) {
            for (const auto& piece : s.pieces)
                for (const ChartPoint& p : piece)
                    times.see(p.x);
            if (s.shape == ChartShape::Bar)
                barCount = std::max(barCount, PointCount(s));
        }
        if (!times.valid())
            times.see(0);
        const double span = times.hi - times.lo;
        // When all points share one instant, half an hour on either side gives the axis a width.
        const double pad = span > 0 ? span * 0.02 : 1800;
        l.xLo = times.lo - pad;
        l.xHi = times.hi + pad;
        // Bars on a time axis get thinner as they get more numerous, within 1 to 5: a plot of 600
        // with 100 bars gives a half width of 1.5.
        l.barHalfWidth = std::clamp(l.plot.width() / (4.0 * double(std::max<std::size_t>(barCount, 1))), 1.0, 5.0);
        for (std::size_t i = 0; i < std::size(kTimeSteps); ++i) {
            const TimeStep& s = kTimeSteps[i];
            // Months count as 28 days, their shortest, so the spacing is not overestimated.
            const double least = s.seconds > 0 ? double(s.seconds) : double(s.months) * 28 * kDay;
            const double spacing = least / (l.xHi - l.xLo) * l.plot.width();
            // Skipping before the ticks are built matters for long logs: ten years in steps of a
            // minute would be over five million ticks. The last step is not skipped, so the axis
            // does not end up without a step tried.
            if (spacing < sampleWidth * 0.5 && i + 1 < std::size(kTimeSteps))
                continue; // surely too dense
            l.xTicks = TimeTicks(l.xLo, l.xHi, s);
            xLabels.clear();
            double widest = 0;
            for (double t : l.xTicks) {
                label(t, TimeLabel(t, s.format));
                widest = std::max(widest, xLabels.back().rect.width());
            }
            if (spacing >= widest + kLabelGap)
                break;
        }
    }
    l.xLabels = Thin(std::move(xLabels), bounds);
    return l;
}

// Needs the layout made from this same data, and leaves the painter's state as it found it.
void DrawChart(QPainter& p, const ChartData& data, const ChartLayout& l, const QFont& font)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(l.bounds, Qt::white);
    p.setPen(kText);
    p.setFont(TitleFont(font));
    p.drawText(l.title, Qt::AlignCenter, data.title);
    p.setFont(font);
    // With too little room for a plot, the title is all that is drawn.
    if (l.plot.width() < 20 || l.plot.height() < 20) {
        p.restore();
        return;
    }

    // Grid, then the data, then the frame and the labels over them.
    p.setPen(QPen(kGrid, 1));
    for (double v : l.yTicks) {
        const double y = l.map(0, v).y();
        p.drawLine(QPointF(l.plot.left(), y), QPointF(l.plot.right(), y));
    }
    for (double x : l.xTicks) {
        const double px = l.map(x, 0).x();
        p.drawLine(QPointF(px, l.plot.top()), QPointF(px, l.plot.bottom()));
    }

    p.save();
    // The clip reaches 6 beyond the plot so that marks on its edge are not cut in half.
    p.setClipRect(l.plot.adjusted(-6, -6, 6, 6));
    // Height reached so far per day. Segments stack in the order of the series, and toolTipAt adds
    // them up in that same order.
    std::vector<double> stacks(std::size_t(data.days.size()), 0.0);
    const double zero = l.map(0, std::clamp(0.0, l.yLo, l.yHi)).y();
    for (const ChartSeries& s : data.series) {
        if (s.shape == ChartShape::Bar) {
            // Crisp edges: thin bars side by side would blur into each other.
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(l.barHalfWidth >= 2 ? QPen(s.colour.darker(120), 1) : Qt::NoPen);
            p.setBrush(s.colour);
            for (const auto& piece : s.pieces)
                for (const ChartPoint& pt : piece) {
                    if (!Finite(pt.y) || pt.y <= 0)
                        continue;
                    double base = 0;
                    if (!data.days.isEmpty()) {
                        if (pt.x < 0 || pt.x >= double(stacks.size()))
                            continue;
                        // exchange returns the old height as this segment's base and stores the
                        // new one: on a stack of 3, a value of 2 is drawn from 3 to 5. The check
                        // above must come first, as x becomes an index here.
                        base = std::exchange(stacks[std::size_t(pt.x)], stacks[std::size_t(pt.x)] + pt.y);
                    }
                    const QPointF top = l.map(pt.x, base + pt.y);
                    const double bottomY = data.days.isEmpty() ? zero : l.map(0, base).y();
                    p.drawRect(
                        QRectF(QPointF(top.x() - l.barHalfWidth, top.y()), QPointF(top.x() + l.barHalfWidth, bottomY)));
                }
            p.setRenderHint(QPainter::Antialiasing);
            continue;
        }
        if (s.shape == ChartShape::Line) {
            const bool dense = PointCount(s) > kDensePoints;
            QPen pen(s.colour, dense ? 1.0 : 2.0);
            // A cosmetic pen keeps its width whatever the painter's scaling, which keeps dense
            // lines on the fast path.
            pen.setCosmetic(dense);
            pen.setJoinStyle(Qt::RoundJoin);
            pen.setCapStyle(Qt::RoundCap);
            // Pieces are drawn as separate lines, so a gap in the data stays a gap.
            for (const auto& piece : s.pieces) {
                QPolygonF line;
                line.reserve(qsizetype(piece.size()));
                for (const ChartPoint& pt : piece)
                    line << PointAt(l, pt, s.markSize);
                p.setPen(pen);
                p.setBrush(Qt::NoBrush);
                p.drawPolyline(line);
                // A line through one point would show nothing, so a lone point gets a dot.
                if (s.showPoints || piece.size() == 1)
                    for (const QPointF& c : line)
                        DrawMark(p, ChartShape::Dot, c, 6, s.colour);
            }
            continue;
        }
        for (const auto& piece : s.pieces)
            for (const ChartPoint& pt : piece)
                DrawMark(p, s.shape, PointAt(l, pt, s.markSize), s.markSize, s.colour);
    }
    // Ends the clip, since tick marks and labels lie outside the plot.
    p.restore();

    p.setPen(QPen(kFrame, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(l.plot);
    for (double v : l.yTicks) {
        const double y = l.map(0, v).y();
        p.drawLine(QPointF(l.plot.left() - kTick, y), QPointF(l.plot.left(), y));
    }
    for (double x : l.xTicks) {
        const double px = l.map(x, 0).x();
        p.drawLine(QPointF(px, l.plot.bottom()), QPointF(px, l.plot.bottom() + kTick));
    }
    p.setPen(kText);
    for (const auto& label : l.yLabels)
        p.drawText(label.rect, Qt::AlignRight | Qt::AlignVCenter, label.text);
    for (const auto& label : l.xLabels)
        p.drawText(label.rect, Qt::AlignCenter, label.text);
    if (!data.xTitle.isEmpty())
        p.drawText(l.xTitle, Qt::AlignCenter, data.xTitle);
    if (!data.yTitle.isEmpty()) {
        p.save();
        // The title reads upwards: the origin moves to its centre and turns, so width and height
        // change places in the rectangle.
        p.translate(l.yTitle.center());
        p.rotate(-90);
        p.drawText(QRectF(-l.yTitle.height() / 2, -l.yTitle.width() / 2, l.yTitle.height(), l.yTitle.width()),
                   Qt::AlignCenter, data.yTitle);
        p.restore();
    }
    for (const auto& item : l.legend) {
        const ChartSeries& s = data.series[std::size_t(item.series)];
        DrawSwatch(p, s, item.swatch.adjusted(0, 3, 0, -3));
        p.setPen(kText);
        p.drawText(item.text, Qt::AlignLeft | Qt::AlignVCenter, s.name);
    }
    p.restore();
}

ChartView::ChartView(QWidget* parent) : QWidget(parent)
{
    setMinimumSize(320, 220);
    // Qt then does not clear the background before painting, which works because DrawChart fills
    // the whole widget with white first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ChartView::setChart(ChartData chart)
{
    data_ = std::move(chart);
    // An invalid size matches no real widget size, so the next layout() call works out a layout
    // for the new data.
    layoutSize_ = QSize();
    setAccessibleName(data_.title);
    update();
}

// Hides QWidget::layout(), which returns a QLayout. The cache is renewed when the size differs
// from the one it was made for, which setChart also forces.
const ChartLayout& ChartView::layout() const
{
    if (layoutSize_ != size()) {
        layout_ = LayOutChart(data_, font(), QRectF(rect()), const_cast<ChartView*>(this));
        layoutSize_ = size();
    }
    return layout_;
}

void ChartView::paintChart(QPainter& painter, const QSize& size) const
{
    // Measures with the painter's own device, so text in an image is laid out for that image's
    // resolution and not the screen's.
    DrawChart(painter, data_, LayOutChart(data_, font(), QRectF(QPointF(0, 0), size), painter.device()), font());
}

void ChartView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    DrawChart(p, data_, layout(), font());
}

// Returns an empty string when nothing is near enough. A day axis looks for the bar segment under
// the pointer, a time axis for the nearest point.
QString ChartView::toolTipAt(QPointF pos) const
{
    const ChartLayout& l = layout();
    if (data_.empty() || !l.plot.adjusted(-kHitRadius, -kHitRadius, kHitRadius, kHitRadius).contains(pos))
        return {};
    const auto value = [this](double y) { return QString::number(y, 'f', data_.yDecimals) + data_.yUnit; };
    const auto tip = [&](int series, const ChartPoint& pt, double total) -> QString {
        // A chart's own tip function replaces the standard text on both kinds of axis.
        if (data_.tip)
            return data_.tip(series, pt);
        const ChartSeries& s = data_.series[std::size_t(series)];
        if (!data_.days.isEmpty())
            return tr("%1\n%2: %3\nIn all: %4")
                .arg(data_.days.value(qsizetype(pt.x)), s.name, value(pt.y), value(total));
        const QString time = QString::fromStdString(FormatIsoTime(std::int64_t(pt.x)));
        return Finite(pt.y) ? QStringLiteral("%1\n%2: %3").arg(s.name, time, value(pt.y))
                            : QStringLiteral("%1\n%2").arg(s.name, time);
    };

    if (!data_.days.isEmpty()) {
        // The bar segment under the pointer.
        const double slot = l.plot.width() / double(data_.days.size());
        // With slots of 20, a pointer 47 into the plot is over day 2. The test below then rejects
        // the gaps between bars, with 1 of slack.
        const auto day = std::int64_t(std::floor((pos.x() - l.plot.left()) / slot));
        if (day < 0 || day >= data_.days.size() || std::abs(pos.x() - l.map(double(day), 0).x()) > l.barHalfWidth + 1)
            return {};
        double total = 0;
        for (const ChartSeries& s : data_.series)
            for (const auto& piece : s.pieces)
                for (const ChartPoint& pt : piece)
                    if (std::int64_t(pt.x) == day && Finite(pt.y))
                        total += pt.y;
        double base = 0;
        for (int i = 0; i < int(data_.series.size()); ++i)
            for (const auto& piece : data_.series[std::size_t(i)].pieces)
                for (const ChartPoint& pt : piece) {
                    // Skips what DrawChart skips, so the bases here match the segments on screen.
                    if (std::int64_t(pt.x) != day || !Finite(pt.y) || pt.y <= 0)
                        continue;
                    const double top = l.map(0, base + pt.y).y(), bottom = l.map(0, base).y();
                    base += pt.y;
                    if (pos.y() >= top - 1 && pos.y() <= bottom + 1)
                        return tip(i, pt, total);
                }
        return {};
    }

    // The nearest point within reach; a bar anywhere along its height.
    double best = kHitRadius;
    int bestSeries = -1;
    const ChartPoint* bestPoint = nullptr;
    const double zero = l.map(0, std::clamp(0.0, l.yLo, l.yHi)).y();
    for (int i = 0; i < int(data_.series.size()); ++i) {
        const ChartSeries& s = data_.series[std::size_t(i)];
        for (const auto& piece : s.pieces)
            for (const ChartPoint& pt : piece) {
                const QPointF c = PointAt(l, pt, s.markSize);
                double d = std::hypot(c.x() - pos.x(), c.y() - pos.y());
                // Between a bar's top and its baseline, just the sideways distance beyond the
                // bar's edge counts, so it is 0 anywhere on the bar.
                if (s.shape == ChartShape::Bar && pos.y() >= c.y() - 2 && pos.y() <= zero + 2)
                    d = std::max(0.0, std::abs(c.x() - pos.x()) - l.barHalfWidth);
                if (d <= best) {
                    best = d;
                    bestSeries = i;
                    bestPoint = &pt;
                }
            }
    }
    return bestPoint ? tip(bestSeries, *bestPoint, 0) : QString();
}

bool ChartView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString text = toolTipAt(help->pos());
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
        } else {
            // Qt hides the tip when the pointer leaves this small rectangle, so moving on to
            // another point asks for a new text.
            QToolTip::showText(help->globalPos(), text, this, QRect(help->pos() - QPoint(4, 4), QSize(8, 8)));
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace myrk5

#include "moc_chartview.cpp"
