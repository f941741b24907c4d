#include "incident/timeline.h"

#include <QPainter>

namespace myrk5 {

Timeline::Timeline(const Review& review, const QRectF& rect, std::int64_t from, std::int64_t to, const QFont& font)
    : review_(review), rect_(rect), plot_(rect), from_(from), to_(to), font_(font)
{
}
void Timeline::draw(QPainter&) const { }
TimelineHit Timeline::eventAt(const QPointF&) const { return {}; }
int Timeline::laneAt(const QPointF&) const { return -1; }
double Timeline::xAt(std::int64_t) const { return 0; }
std::int64_t Timeline::timeAt(double) const { return 0; }
QRectF Timeline::laneRect(int) const { return {}; }
void DrawTimeline(QPainter& painter, const Review& review, const QRectF& rect, std::int64_t from, std::int64_t to,
                  const QFont& font)
{
    Timeline(review, rect, from, to, font).draw(painter);
}

} // namespace myrk5
