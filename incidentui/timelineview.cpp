/*
 * Draws a review as a time line and turns mouse, wheel and keys into changes of two pieces of
 * state, the visible range from_ to to_ and the cursor. Zooming, panning, dragging and showing the
 * whole all end in setVisibleRange, which fits the range into the review, repaints and emits
 * rangeChanged. No layout is kept: painting, hit tests and coordinate conversions each build a
 * Timeline from the review, widget rectangle, range and font, so what is drawn and what the mouse
 * finds agree. The review is held by pointer and read at each of these steps.
 */
#include "incidentui/timelineview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "incident/timeline.h"

namespace myrk5 {

TimelineView::TimelineView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pbTimeline"));
    setAccessibleName(tr("Time line"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true); // the cursor follows the mouse
    // Qt no longer clears the background with this set, so paintEvent has to fill the whole
    // rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TimelineView::setReview(const Review* review)
{
    review_ = review;
    // Written directly, not through setCursorTime, so that cursorMoved goes out below even when
    // there was no cursor before.
    cursor_ = kNoTime;
    showWhole();
    emit cursorMoved(cursor_);
}

void TimelineView::showWhole()
{
    if (review_ && review_->from != kNoTime && review_->to > review_->from)
        setVisibleRange(review_->from, review_->to);
    else
        setVisibleRange(0, kLeastRange);
}

void TimelineView::setVisibleRange(std::int64_t from, std::int64_t to)
{
    std::int64_t lo = from, hi = to;
    if (review_ && review_->to > review_->from) {
        const std::int64_t span = review_->to - review_->from;
        // Too narrow or too wide a request is fitted first, then moved inside without changing its
        // width: for a review from 100 to 200, 190 to 230 becomes 160 to 200. A review shorter
        // than kLeastRange is shown at its own length.
        std::int64_t width = std::clamp(hi - lo, std::min(kLeastRange, span), span);
        lo = std::clamp(lo, review_->from, review_->to - width);
        hi = lo + width;
    } else if (hi <= lo) {
        hi = lo + kLeastRange;
    }
    if (lo == from_ && hi == to_)
        return;
    from_ = lo;
    to_ = hi;
    update();
    emit rangeChanged();
}

void TimelineView::zoom(double factor, std::int64_t anchor)
{
    if (anchor == kNoTime)
        anchor = from_ + (to_ - from_) / 2;
    const double width = double(to_ - from_) / factor;
    // share is where the anchor lies in the view, and it stays there. Range 0 to 120, factor 1.5,
    // anchor 30: the width becomes 80, share is 0.25, so the new range is 10 to 90.
    const double share = to_ > from_ ? double(anchor - from_) / double(to_ - from_) : 0.5;
    const auto lo = std::int64_t(std::llround(double(anchor) - share * width));
    setVisibleRange(lo, lo + std::max<std::int64_t>(1, std::llround(width)));
}

void TimelineView::pan(double part)
{
    const auto by = std::int64_t(std::llround(part * double(to_ - from_)));
    setVisibleRange(from_ + by, to_ + by);
}

void TimelineView::setCursorTime(std::int64_t t)
{
    if (t == cursor_)
        return;
    cursor_ = t;
    update();
    emit cursorMoved(t);
}

std::int64_t TimelineView::timeAtX(double x) const
{
    if (!review_)
        return kNoTime;
    return Timeline(*review_, QRectF(rect()), from_, to_, font()).timeAt(x);
}

QPointF TimelineView::eventPoint(int lane, int order) const
{
    if (!review_ || lane < 0 || std::size_t(lane) >= review_->lanes.size())
        return {};
    const Timeline line(*review_, QRectF(rect()), from_, to_, font());
    for (const ReviewEvent& e : review_->lanes[std::size_t(lane)].events)
        if (e.order == order)
            return {line.xAt(e.time), line.laneRect(lane).center().y()};
    return {};
}

int TimelineView::fullHeight() const
{
    if (!review_)
        return minimumSizeHint().height();
    // Lanes grow to a height of their own at most; the axis is drawn under them.
    const Timeline line(*review_, QRectF(0, 0, width(), 1e6), from_, to_, font());
    const QFontMetrics fm(font());
    return std::max(minimumSizeHint().height(), int(std::ceil(line.plot().bottom())) + 3 * fm.height());
}

void TimelineView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    if (!review_)
        return;
    const Timeline line(*review_, QRectF(rect()), from_, to_, font());
    line.draw(p);
    if (hasFocus()) { // where the keys go
        p.setPen(QPen(palette().highlight().color(), 1, Qt::DotLine));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
    if (cursor_ != kNoTime && cursor_ >= from_ && cursor_ <= to_) {
        const QRectF plot = line.plot();
        const double x = line.xAt(cursor_);
        p.setPen(QPen(palette().highlight().color(), 1));
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
}

void TimelineView::wheelEvent(QWheelEvent* e)
{
    const int steps = e->angleDelta().y() / 120;
    if (steps == 0 || !review_) {
        e->ignore();
        return;
    }
    zoom(std::pow(kZoomStep, steps), timeAtX(e->position().x()));
    e->accept();
}

void TimelineView::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(e);
    pressed_ = true;
    dragging_ = false;
    pressAt_ = e->position().toPoint();
    pressFrom_ = from_;
    pressTo_ = to_;
}

void TimelineView::mouseMoveEvent(QMouseEvent* e)
{
    if (!review_)
        return;
    const QPointF at = e->position();
    if (pressed_ && (dragging_ || (at.toPoint() - pressAt_).manhattanLength() >= kDragStart)) {
        // Once set it stays until the release, so moving back near the press goes on dragging.
        dragging_ = true;
        setCursor(Qt::ClosedHandCursor);
        // The time under the press stays under the mouse.
        const Timeline line(*review_, QRectF(rect()), pressFrom_, pressTo_, font());
        // Both times are read in the range at the press, not in the current one, which this drag
        // has already moved. Press over 50, mouse now over 70: by is -20 and the view goes back 20
        // seconds.
        const std::int64_t by = line.timeAt(pressAt_.x()) - line.timeAt(at.x());
        setVisibleRange(pressFrom_ + by, pressTo_ + by);
        return;
    }
    const Timeline line(*review_, QRectF(rect()), from_, to_, font());
    if (line.plot().contains(at))
        setCursorTime(line.timeAt(at.x()));
}

void TimelineView::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    // A click sets the cursor, a drag does not. The release after a double click finds pressed_
    // false, since the double click handler does not set it.
    if (pressed_ && !dragging_ && review_)
        setCursorTime(timeAtX(e->position().x()));
    pressed_ = dragging_ = false;
    unsetCursor();
}

void TimelineView::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (!review_ || e->button() != Qt::LeftButton)
        return;
    const TimelineHit hit = Timeline(*review_, QRectF(rect()), from_, to_, font()).eventAt(e->position());
    if (hit.valid())
        emit eventActivated(hit.lane, hit.order);
}

void TimelineView::keyPressEvent(QKeyEvent* e)
{
    if (e->modifiers() & Qt::ShiftModifier && (e->key() == Qt::Key_Left || e->key() == Qt::Key_Right)) {
        // The cursor from the keyboard: from the middle of the view, a step at a time.
        const std::int64_t step = std::max<std::int64_t>(1, std::llround(kCursorStep * double(to_ - from_)));
        // A cursor out of view, or none, is first put in the middle without a step. The step is 2
        // percent of the range but at least 1: 72 seconds in an hour's view, 1 in one of 10
        // seconds.
        std::int64_t t = cursor_ == kNoTime || cursor_ < from_ || cursor_ > to_
            ? from_ + (to_ - from_) / 2
            : cursor_ + (e->key() == Qt::Key_Left ? -step : step);
        t = std::clamp(t, from_, to_);
        setCursorTime(t);
        e->accept();
        return;
    }
    switch (e->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: zoomIn(); break;
    case Qt::Key_Minus: zoomOut(); break;
    case Qt::Key_Left: pan(-kPanStep); break;
    case Qt::Key_Right: pan(kPanStep); break;
    case Qt::Key_Home: showWhole(); break;
    default: QWidget::keyPressEvent(e); return;
    }
    e->accept();
}

} // namespace myrk5
