/*
 * Draws three wearers' logs as a time line into an image and checks that events can be found at
 * the pixels where they show. The fixture writes the logs to temporary files and builds the review
 * from them before the test body runs. One Timeline then both paints and answers questions about
 * points, so the pixels and the results of eventAt, laneAt and timeAt come from the same geometry.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include "incident/timeline.h"
#include "teamlogs.h"

namespace myrk5 {
namespace {

class TimelineDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        std::vector<ReviewSource> sources;
        for (const test::TeamWearer& w : test::TeamLogs()) {
            ReviewSource s;
            s.file = dir_.filePath(w.serial + QStringLiteral(".log"));
            s.serial = w.serial;
            s.clockDrift = w.drift;
            ASSERT_TRUE(test::WriteTeamFile(s.file, w.log));
            sources.push_back(s);
        }
        review_ = BuildReview(sources, test::TeamFrom(), test::TeamTo());
    }

    QTemporaryDir dir_;
    Review review_;
    // The origin is 0,0 and the image takes its size from here, so a point of the time line is
    // also a pixel of the image.
    const QRectF rect_ {0, 0, 1280, 600};
};

TEST_F(TimelineDrawing, EventsAreFoundWhereTheyAreDrawnInTheGridsColours)
{
    // The twenty minutes around the evacuate, zoomed in as the window would.
    const std::int64_t from = test::IncidentAt(13, 55, 0), to = test::IncidentAt(14, 15, 0);
    const Timeline line(review_, rect_, from, to, QFont());
    QImage image(rect_.size().toSize(), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        line.draw(p);
    }
    struct Case {
        int lane;
        std::int64_t time;
        // The entry's place in its whole log, counted from 1 and including what lies before the
        // span: four entries precede A's Evac Ack of 14:00:40, so it is 5.
        int order;
        QColor colour;
    };
    for (const Case c : {Case {0, test::IncidentAt(14, 0, 40), 5, QColor(225, 113, 0)}, // Evac Ack
                         Case {1, test::IncidentAt(14, 5, 0), 3, QColor(255, 0, 0)}, // heat alarm, 72c
                         Case {2, test::IncidentAt(14, 0, 2), 2, QColor(225, 113, 0)}}) { // Evacuate
        const QRectF lane = line.laneRect(c.lane);
        const QPoint at(int(line.xAt(c.time)), int(lane.top() + lane.height() * 0.4)); // the pixel of the event
        const TimelineHit hit = line.eventAt(at);
        EXPECT_EQ(hit.lane, c.lane) << c.order;
        EXPECT_EQ(hit.order, c.order) << c.lane;
        EXPECT_EQ(image.pixelColor(at), c.colour) << c.lane;
        EXPECT_EQ(line.timeAt(line.xAt(c.time)), c.time);
    }
    // Between events there is nothing to hit, and outside the lanes no lane.
    const QRectF lane = line.laneRect(0);
    EXPECT_FALSE(line.eventAt(QPointF(line.xAt(test::IncidentAt(14, 10, 0)), lane.center().y())).valid());
    EXPECT_EQ(line.laneAt(QPointF(rect_.left() + 1, lane.center().y())), -1);
    // The heat alarm's bar runs from raised to cooled off, below the ticks.
    const QRectF b = line.laneRect(1);
    const double barY = b.top() + b.height() * 0.8;
    EXPECT_EQ(image.pixelColor(QPointF(line.xAt(test::IncidentAt(14, 7, 0)), barY).toPoint()), QColor(255, 0, 0));
    // The alarm ended at 14:09, so at 14:10 the bar's height must show the same colour as the lane
    // near its top, whatever that colour is.
    EXPECT_EQ(image.pixelColor(QPointF(line.xAt(test::IncidentAt(14, 10, 0)), barY).toPoint()),
              image.pixelColor(QPointF(line.xAt(test::IncidentAt(14, 10, 0)), b.top() + 2).toPoint()));
}

} // namespace
} // namespace myrk5
