// The review's time line drawn with QPainter into a rectangle for a visible time
// range: one lane per wearer with its events in the grid's colours, alarm spans as bars,
// team messages as markers, a time axis with ticks along the bottom. The PDF and the
// review window draw with it; the window asks it what lies under the mouse.
#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <cstdint>

#include "incident/review.h"

class QPainter;

namespace myrk5 {

struct TimelineHit {
    int lane = -1;
    int order = 0; // the event's grid row
    bool valid() const { return lane >= 0; }
};

// Keeps a reference to the review, which must outlive it; cheap to make for each paint.
class Timeline {
public:
    // from < to: the visible range on the corrected axis.
    Timeline(const Review& review, const QRectF& rect, std::int64_t from, std::int64_t to, const QFont& font);

    void draw(QPainter& painter) const;

    // The event drawn nearest the point, within a few pixels of it on its lane.
    TimelineHit eventAt(const QPointF& point) const;
    // The lane under the point, or -1.
    int laneAt(const QPointF& point) const;
    // Corrected time at x, and back.
    double xAt(std::int64_t t) const;
    std::int64_t timeAt(double x) const;

    QRectF plot() const { return plot_; } // the lanes' drawing area, right of the names
    QRectF laneRect(int lane) const;

private:
    const Review& review_;
    QRectF rect_, plot_;
    std::int64_t from_, to_;
    QFont font_;
    double laneHeight_ = 0, labelWidth_ = 0, axisHeight_ = 0;
};

// What one call draws.
void DrawTimeline(QPainter& painter, const Review& review, const QRectF& rect, std::int64_t from, std::int64_t to,
                  const QFont& font);

} // namespace myrk5
