/*
 * Lays a review out in a rectangle, paints it and answers what lies at a point. The constructor
 * fixes the geometry once: names on the left, message letters above the lanes, the axis below.
 * Drawing and hit testing both go through xAt(), timeAt() and laneRect(), so what is painted and
 * what the mouse finds agree. draw() paints in layers, and a later layer covers an earlier one:
 * shading, axis, alarm bars, event ticks, message lines, frame. Both the ticks and eventAt()
 * search the events by halving, which needs them ascending by time.
 */
#include "incident/timeline.h"

#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

namespace myrk5 {

namespace {

// Room around things, in fifteenths of a text line (pixels at a screen's usual size), so
// the PDF's fine resolution keeps the same proportions.
constexpr double kGap = 6;
constexpr double kTick = 4;
constexpr double kHitRadius = 5; // how near the pointer must be to an event to hit it
constexpr double kLabelGap = 14; // least room between two axis labels
double Unit(const QFontMetricsF& fm) { return fm.height() / 15; }
constexpr double kMaxLaneLines = 2.5; // a lane is at most this many text lines high

const QColor kGrid(225, 225, 225);
const QColor kFrame(150, 150, 150);
const QColor kText(40, 40, 40);
const QColor kShade(246, 246, 246); // every other lane
const QColor kPlain(150, 150, 150); // events the grid does not colour

// Second 0 of the axis, so whole multiples of 86400 fall on midnight.
const QDate kAxisEpoch(2000, 1, 1);

// Rounds down where C++ division rounds toward zero: -1 / 86400 is 0, but here -1, the day before
// the epoch.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

// Steps of the time axis, seconds.
constexpr std::int64_t kSteps[] = {1,         2,     5,         10,        15,         30,        60,       120,
                                   300,       600,   900,       1800,      3600,       2 * 3600,  3 * 3600, 6 * 3600,
                                   12 * 3600, 86400, 2 * 86400, 7 * 86400, 14 * 86400, 28 * 86400};

QColor Colour(const Rgb& c) { return QColor(c.R, c.G, c.B); }
// A look with ButtonFace set has no colour of its own to show, so it gets the plain grey.
QColor LookColour(const CellLook& look) { return look.ButtonFace ? kPlain : Colour(look.Background); }

// The step picks the form: a date from one day up, seconds below a minute, else hours and minutes.
// The second of the day stays within 0 to 86399 before the epoch too: t = -1 is day -1, second
// 86399, so 23:59:59.
QString TickLabel(std::int64_t t, std::int64_t step)
{
    const std::int64_t s = t - FloorDiv(t, 86400) * 86400;
    const QTime time(int(s / 3600), int(s / 60 % 60), int(s % 60));
    if (step >= 86400)
        return kAxisEpoch.addDays(FloorDiv(t, 86400)).toString(QStringLiteral("yyyy-MM-dd"));
    return time.toString(step < 60 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm"));
}

// A row holding nothing but the event text is run through the grid's own colour rule, so the
// marker follows that rule when it changes.
QColor MessageColour(MessageKind kind)
{
    LogRow row;
    row.Event = MessageKindText(kind);
    return LookColour(RowLook(row));
}

QString MessageLetter(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Evacuate: return QStringLiteral("E");
    case MessageKind::RollCall: return QStringLiteral("R");
    case MessageKind::ParCheck: return QStringLiteral("P");
    }
    return {};
}

} // namespace

// The range is kept at least one second long, because xAt() divides by it.
Timeline::Timeline(const Review& review, const QRectF& rect, std::int64_t from, std::int64_t to, const QFont& font)
    : review_(review), rect_(rect), from_(from), to_(std::max(to, from + 1)), font_(font)
{
    const QFontMetricsF fm(font_);
    const double u = Unit(fm);
    double widest = fm.horizontalAdvance(QStringLiteral("00000000"));
    for (const Lane& lane : review_.lanes)
        widest = std::max(widest, fm.horizontalAdvance(lane.serial));
    // Long serials may take at most 30 percent of the width, 300 of 1000 units; draw() elides what
    // does not fit.
    labelWidth_ = std::min(widest + 2 * kGap * u, rect.width() * 0.3);
    // Two text lines, one for the tick labels and one for the dates, plus the tick marks and a
    // gap.
    axisHeight_ = 2 * fm.height() + (kTick + kGap) * u;
    const double markers = fm.height() + kGap * u; // the strip of message markers on top
    // In a tiny rectangle the plot still keeps a size of at least 1 each way, since timeAt()
    // divides by its width.
    plot_ =
        QRectF(rect.left() + labelWidth_, rect.top() + markers, std::max(1.0, rect.width() - labelWidth_ - kGap * u),
               std::max(1.0, rect.height() - markers - axisHeight_));
    // A review without lanes counts as one, which avoids a division by zero and leaves an empty
    // plot.
    const int lanes = std::max<int>(1, int(review_.lanes.size()));
    // With 300 units of height, 4 lanes and a line of 15, each lane gets min(75, 37.5) = 37.5. The
    // plot then shrinks to 150, so the axis sits right below the last lane.
    laneHeight_ = std::min(plot_.height() / lanes, kMaxLaneLines * fm.height());
    plot_.setHeight(laneHeight_ * lanes);
}

// Linear and not clamped: a time outside the range gives an x outside the plot, so callers limit
// it themselves.
double Timeline::xAt(std::int64_t t) const
{
    return plot_.left() + double(t - from_) * plot_.width() / double(to_ - from_);
}

// Rounded to whole seconds. With 3600 s over 720 units, one unit is 5 s, and x = left + 10 gives
// from + 50.
std::int64_t Timeline::timeAt(double x) const
{
    return from_ + std::int64_t(std::llround((x - plot_.left()) * double(to_ - from_) / plot_.width()));
}

QRectF Timeline::laneRect(int lane) const
{
    if (lane < 0 || lane >= int(review_.lanes.size()))
        return {};
    return QRectF(plot_.left(), plot_.top() + lane * laneHeight_, plot_.width(), laneHeight_);
}

int Timeline::laneAt(const QPointF& point) const
{
    if (!plot_.contains(point) || laneHeight_ <= 0)
        return -1;
    const int lane = int((point.y() - plot_.top()) / laneHeight_);
    // The plot's bottom edge still counts as inside, which would give an index one past the last
    // lane; a review without lanes has a plot of one lane's height as well. Both end as -1.
    return lane < int(review_.lanes.size()) ? lane : -1;
}

TimelineHit Timeline::eventAt(const QPointF& point) const
{
    const int lane = laneAt(point);
    if (lane < 0)
        return {};
    const auto& events = review_.lanes[std::size_t(lane)].events;
    // The radius becomes a stretch of time, 25 s either way at 5 s per unit, so only events within
    // it are measured.
    const std::int64_t lo = timeAt(point.x() - kHitRadius), hi = timeAt(point.x() + kHitRadius);
    auto it = std::lower_bound(events.begin(), events.end(), lo,
                               [](const ReviewEvent& e, std::int64_t v) { return e.time < v; });
    TimelineHit best;
    // One more than the radius, because timeAt() rounds and can let in an event slightly beyond
    // it.
    double nearest = kHitRadius + 1;
    for (; it != events.end() && it->time <= hi; ++it) {
        const double d = std::abs(xAt(it->time) - point.x());
        if (d < nearest) { // the first of equal times: the earlier row
            nearest = d;
            best = {lane, it->order};
        }
    }
    return best;
}

void Timeline::draw(QPainter& p) const
{
    p.save();
    p.setFont(font_);
    // Without smoothing, thin lines and narrow ticks stay sharp.
    p.setRenderHint(QPainter::Antialiasing, false);
    const QFontMetricsF fm(font_);
    const double line = fm.height();
    const double u = Unit(fm);

    // Lanes: shading and names.
    for (std::size_t i = 0; i < review_.lanes.size(); ++i) {
        const QRectF r = laneRect(int(i));
        // Shaded across the whole width, so the name and its lane read as one row.
        if (i % 2 == 1)
            p.fillRect(QRectF(rect_.left(), r.top(), rect_.width(), r.height()), kShade);
        const Lane& lane = review_.lanes[i];
        p.setPen(lane.error.isEmpty() ? kText : kFrame);
        const QRectF label(rect_.left() + kGap * u / 2, r.top(), labelWidth_ - 2 * kGap * u, r.height());
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(lane.serial, Qt::ElideRight, label.width()));
    }

    // The time axis: the step that keeps labels apart, grid lines, and the date below.
    const double labelWidth = fm.horizontalAdvance(QStringLiteral("00:00:00")) + kLabelGap * u;
    // The coarsest step stands when none is wide enough. With 3600 s over 720 units and 70 needed
    // per label, 300 s gives 60 and fails, 600 s gives 120 and is taken.
    std::int64_t step = kSteps[std::size(kSteps) - 1];
    for (const std::int64_t s : kSteps)
        if (double(s) * plot_.width() / double(to_ - from_) >= labelWidth) {
            step = s;
            break;
        }
    const double axisTop = plot_.bottom();
    p.setPen(kFrame);
    p.drawLine(QPointF(plot_.left(), axisTop), QPointF(plot_.right(), axisTop));
    std::int64_t lastDay = std::numeric_limits<std::int64_t>::min();
    double lastDateRight = -1e9;
    // Starts at the first multiple of step not before from_: with from_ = 1003 and step = 60 that
    // is 1020.
    for (std::int64_t t = FloorDiv(from_ + step - 1, step) * step; t <= to_; t += step) {
        const double x = xAt(t);
        p.setPen(kGrid);
        p.drawLine(QPointF(x, plot_.top()), QPointF(x, axisTop));
        p.setPen(kFrame);
        p.drawLine(QPointF(x, axisTop), QPointF(x, axisTop + kTick * u));
        p.setPen(kText);
        const QString text = TickLabel(t, step);
        const double w = fm.horizontalAdvance(text);
        // Labels at the ends are pushed inward rather than cut off.
        const double left = std::clamp(x - w / 2, rect_.left(), rect_.right() - w);
        p.drawText(QRectF(left, axisTop + kTick * u, w + 1, line), Qt::AlignCenter, text);
        const std::int64_t day = FloorDiv(t, 86400);
        // A date that would run into the one before is left out and lastDay is not moved, so the
        // next tick of that day tries again. From a step of one day up the tick labels are dates
        // already.
        if (step < 86400 && day != lastDay && left >= lastDateRight) {
            const QString date = kAxisEpoch.addDays(day).toString(QStringLiteral("yyyy-MM-dd"));
            const double dw = fm.horizontalAdvance(date);
            const double dl = std::clamp(x - dw / 2, rect_.left(), rect_.right() - dw);
            p.drawText(QRectF(dl, axisTop + kTick * u + line, dw + 1, line), Qt::AlignCenter, date);
            lastDay = day;
            lastDateRight = dl + dw + kLabelGap * u;
        }
    }

    // Keeps bars and ticks out of the names and the axis; the extra room on top is for the message
    // letters.
    p.setClipRect(plot_.adjusted(0, -line - kGap * u, 0, 0));
    // Alarm spans: bars in the lower third of the lane, open ones paler to the log's end.
    for (std::size_t i = 0; i < review_.lanes.size(); ++i) {
        const Lane& lane = review_.lanes[i];
        const QRectF r = laneRect(int(i));
        for (const AlarmSpan& a : lane.alarms) {
            const bool open = a.cleared == kNoTime;
            // An open alarm in a log with nothing timed after it ends where it was raised, never
            // before.
            const std::int64_t end = open ? std::max(lane.last, a.raised) : a.cleared;
            if (end < from_ || a.raised > to_)
                continue;
            // Both ends are cut to the visible range, and a bar is at least 2 units wide so that a
            // brief alarm can still be seen.
            const double x0 = xAt(std::max(a.raised, from_)), x1 = std::max(x0 + 2, xAt(std::min(end, to_)));
            QColor c = LookColour(a.look);
            if (open)
                c.setAlpha(110);
            p.fillRect(QRectF(x0, r.top() + r.height() * 0.66, x1 - x0, r.height() * 0.26), c);
        }
    }

    // Events: one tick per tick width; where several fall together, a coloured one wins
    // over a plain one, and the later over the earlier.
    const double tickWidth = std::max(2.0, std::round(fm.averageCharWidth() / 4)); // whole pixels on a screen
    // Gathered by colour over all lanes, so the brush is set once per colour and the ticks go out
    // in batches.
    QHash<QRgb, std::vector<QRectF>> ticks;
    for (std::size_t i = 0; i < review_.lanes.size(); ++i) {
        const auto& events = review_.lanes[i].events;
        const QRectF r = laneRect(int(i));
        const double top = r.top() + r.height() * 0.12, height = r.height() * 0.5;
        auto it = std::lower_bound(events.begin(), events.end(), from_,
                                   [](const ReviewEvent& e, std::int64_t v) { return e.time < v; });
        std::int64_t bucket = std::numeric_limits<std::int64_t>::min();
        const ReviewEvent* shown = nullptr;
        const auto flush = [&] {
            if (!shown)
                return;
            const bool plain = shown->look.ButtonFace;
            // Plain ticks are 60 percent as high and stand on the same base line as the coloured
            // ones.
            const double h = plain ? height * 0.6 : height;
            ticks[LookColour(shown->look).rgb()].push_back(
                QRectF(double(bucket) * tickWidth, top + (height - h), tickWidth, h));
        };
        for (; it != events.end() && it->time <= to_; ++it) {
            // Buckets count from x = 0, not from the plot's edge, so ticks sit on multiples of
            // their width: at width 2, x = 101.3 falls in bucket 50 and is drawn at 100.
            const auto b = std::int64_t(std::floor(xAt(it->time) / tickWidth));
            // Times ascend, so a bucket never comes back once left and its winner can be stored.
            if (b != bucket) {
                flush();
                bucket = b;
                shown = &*it;
            } else if (!it->look.ButtonFace || shown->look.ButtonFace) {
                shown = &*it;
            }
        }
        // The last bucket has no later event to store it.
        flush();
    }
    p.setPen(Qt::NoPen);
    // The hash has no fixed order. That does not show, since a lane has one tick per bucket and
    // ticks do not overlap.
    for (auto it = ticks.cbegin(); it != ticks.cend(); ++it) {
        p.setBrush(QColor::fromRgb(it.key()));
        p.drawRects(it.value().data(), int(it.value().size()));
    }

    // Team messages: a line across the lanes and the kind's letter above them.
    for (const TeamMessage& m : review_.messages) {
        if (m.time < from_ || m.time > to_)
            continue;
        const double x = xAt(m.time);
        const QColor c = MessageColour(m.kind);
        p.setPen(QPen(c, 1, Qt::DashLine));
        p.drawLine(QPointF(x, plot_.top()), QPointF(x, plot_.bottom()));
        p.setPen(c);
        const QString letter = MessageLetter(m.kind);
        const double w = fm.horizontalAdvance(letter) + 2;
        p.drawText(QRectF(x - w / 2, plot_.top() - line - kGap * u / 2, w, line), Qt::AlignCenter, letter);
    }
    // The frame comes last and unclipped, so no bar or tick covers its edge.
    p.setClipping(false);
    p.setPen(kFrame);
    p.setBrush(Qt::NoBrush);
    p.drawRect(plot_);
    p.restore();
}

void DrawTimeline(QPainter& painter, const Review& review, const QRectF& rect, std::int64_t from, std::int64_t to,
                  const QFont& font)
{
    Timeline(review, rect, from, to, font).draw(painter);
}

} // namespace myrk5
