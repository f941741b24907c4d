// Charts drawn by the chart view, checked on the rendered image: bars and lines
// stand where their data puts them, axis labels never touch or leave the picture,
// and the tooltip names the exact value under the pointer.
#include <gtest/gtest.h>

#include <QDate>
#include <QImage>
#include <QPainter>

#include "logui/chartview.h"

using namespace myrk5;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);
constexpr double kDaySeconds = 86400;
// 2022-05-03 00:00:00 on the device clock.
constexpr double kMay3 = 8158 * kDaySeconds;

QImage Render(const ChartView& view, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    view.paintChart(p, size);
    return image;
}

ChartLayout LayoutOf(const ChartView& view, QImage& image)
{
    return LayOutChart(view.chart(), view.font(), QRectF(image.rect()), &image);
}

// The rows of column x whose pixel has exactly this colour (a bar's fill).
int ColourRun(const QImage& image, int x, const QColor& c, int* top = nullptr)
{
    int n = 0, first = -1;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == c) {
            ++n;
            if (first < 0)
                first = y;
        }
    if (top)
        *top = first;
    return n;
}

ChartData DayBars()
{
    ChartData d;
    d.title = QStringLiteral("Per day");
    d.days = {QStringLiteral("2022-05-01"), QStringLiteral("2022-05-02"), QStringLiteral("2022-05-03")};
    d.yWhole = true;
    d.series = {{QStringLiteral("Red"), kRed, ChartShape::Bar, {{{0, 1}, {1, 3}, {2, 0}}}},
                {QStringLiteral("Blue"), kBlue, ChartShape::Bar, {{{0, 2}, {1, 0}, {2, 1}}}}};
    return d;
}

TEST(ChartView, BarsStackWhereTheDataPutsThem)
{
    ChartView view;
    view.setChart(DayBars());
    QImage image(700, 450, QImage::Format_RGB32);
    image = Render(view, image.size());
    const ChartLayout l = LayoutOf(view, image);
    int x[3];
    for (int i = 0; i < 3; ++i)
        x[i] = qRound(l.map(i, 0).x());
    EXPECT_LT(x[0], x[1]);
    EXPECT_NEAR(x[1] - x[0], x[2] - x[1], 1);

    const double unit = l.map(0, 0).y() - l.map(0, 1).y(); // pixels per event
    ASSERT_GT(unit, 10);
    int redTop = 0, blueTop = 0;
    EXPECT_NEAR(ColourRun(image, x[0], kRed, &redTop), unit, 3);
    EXPECT_NEAR(ColourRun(image, x[0], kBlue, &blueTop), 2 * unit, 3);
    EXPECT_LT(blueTop, redTop) << "the second series stacks on the first";
    EXPECT_NEAR(ColourRun(image, x[1], kRed), 3 * unit, 3);
    EXPECT_EQ(ColourRun(image, x[1], kBlue), 0);
    EXPECT_EQ(ColourRun(image, x[2], kRed), 0);
    EXPECT_NEAR(ColourRun(image, x[2], kBlue), unit, 3);
    // Every bar stands on the zero line.
    EXPECT_NEAR(redTop + ColourRun(image, x[0], kRed), l.map(0, 0).y(), 2);
    // The scale reaches the highest stack.
    EXPECT_GE(l.yHi, 3);
    EXPECT_EQ(l.yLo, 0);
}

TEST(ChartView, LinesPassThroughTheirPointsAndBreakWhereTheClockWentBack)
{
    ChartData d;
    d.title = QStringLiteral("Battery");
    ChartSeries s {QStringLiteral("Battery"), kBlue};
    // Up, down; then the clock goes back an half hour and a second line begins, lower.
    s.pieces = {{{kMay3, 3.6}, {kMay3 + 3600, 4.1}, {kMay3 + 7200, 3.8}}, {{kMay3 + 5400, 3.5}, {kMay3 + 9000, 3.4}}};
    d.series.push_back(s);
    ChartView view;
    view.setChart(d);
    QImage image(800, 500, QImage::Format_RGB32);
    image = Render(view, image.size());
    const ChartLayout l = LayoutOf(view, image);
    // Whether the picture is blue within 3 pixels of where the time t and the value v meet.
    const auto blueAt = [&](double t, double v) {
        const QPointF at = l.map(t, v);
        for (int x = qRound(at.x()) - 1; x <= qRound(at.x()) + 1; ++x)
            for (int y = qRound(at.y()) - 3; y <= qRound(at.y()) + 3; ++y) {
                const QColor c = image.pixelColor(x, y);
                if (c.blue() > 180 && c.red() < 120 && c.green() < 120)
                    return true;
            }
        return false;
    };
    for (const auto& piece : s.pieces)
        for (const ChartPoint& p : piece)
            EXPECT_TRUE(blueAt(p.x, p.y)) << p.y;
    // Half way along a segment, the line is half way between its ends.
    EXPECT_TRUE(blueAt(kMay3 + 1800, 3.85));
    // Where both lines run, each is there, and nothing joins the first line's end to the second's start.
    EXPECT_TRUE(blueAt(kMay3 + 6300, 3.875));
    EXPECT_TRUE(blueAt(kMay3 + 6300, 3.475));
    EXPECT_FALSE(blueAt(kMay3 + 6300, 3.65));
    EXPECT_FALSE(blueAt(kMay3 + 6300, 3.75));
}

TEST(ChartView, AxisLabelsNeverTouchAndStayInThePicture)
{
    ChartData time;
    time.title = QStringLiteral("Two years");
    time.xTitle = QStringLiteral("Device time");
    time.yTitle = QStringLiteral("Volts");
    ChartSeries s {QStringLiteral("Battery"), kBlue};
    s.pieces.emplace_back();
    for (int i = 0; i < 2000; ++i)
        s.pieces.back().push_back({kMay3 + i * 9000.0, 3.5 + (i % 50) / 100.0});
    time.series.push_back(s);

    ChartData days;
    days.title = QStringLiteral("Many days");
    days.yWhole = true;
    ChartSeries bars {QStringLiteral("Alarms"), kRed, ChartShape::Bar, {{}}};
    for (int i = 0; i < 400; ++i) {
        days.days << QDate(2022, 1, 1).addDays(i * 2).toString(QStringLiteral("yyyy-MM-dd"));
        bars.pieces.front().push_back({double(i), double(i % 7)});
    }
    days.series.push_back(bars);

    ChartData hours = time; // a short log: labels with hours
    hours.series.front().pieces.front().resize(12);

    for (const ChartData* data : {&time, &days, &hours})
        for (int width : {360, 800, 1800}) {
            SCOPED_TRACE(data->title.toStdString() + " at " + std::to_string(width));
            ChartView view;
            view.setChart(*data);
            QImage image(width, 420, QImage::Format_RGB32);
            const ChartLayout l = LayoutOf(view, image);
            ASSERT_GE(l.xLabels.size(), 2u);
            ASSERT_GE(l.yLabels.size(), 2u);
            for (const auto* labels : {&l.xLabels, &l.yLabels})
                for (std::size_t i = 0; i < labels->size(); ++i) {
                    EXPECT_TRUE(l.bounds.contains((*labels)[i].rect)) << (*labels)[i].text.toStdString();
                    for (std::size_t j = i + 1; j < labels->size(); ++j)
                        EXPECT_FALSE((*labels)[i].rect.intersects((*labels)[j].rect))
                            << (*labels)[i].text.toStdString() << " and " << (*labels)[j].text.toStdString();
                }
            // The scale sits left of the plot, inside the picture, and the legend below it.
            EXPECT_LE(l.yLabels.front().rect.right(), l.plot.left());
            ASSERT_EQ(l.legend.size(), 1u);
            EXPECT_GE(l.legend.front().text.top(), l.xLabels.front().rect.bottom());
            EXPECT_TRUE(l.bounds.contains(l.legend.front().text));
            // Every day label names the day under it.
            if (!data->days.isEmpty())
                for (const auto& label : l.xLabels) {
                    const auto day = data->days.indexOf(label.text);
                    ASSERT_GE(day, 0);
                    EXPECT_NEAR(label.rect.center().x(), l.map(double(day), 0).x(), label.rect.width() / 2 + 1);
                }
        }
}

TEST(ChartView, TooltipNamesTheValueUnderThePointer)
{
    ChartData d;
    d.title = QStringLiteral("Battery");
    d.yUnit = QStringLiteral(" V");
    d.yDecimals = 2;
    d.series = {
        {QStringLiteral("Battery (V)"), kBlue, ChartShape::Line, {{{kMay3 + 25200, 4.02}, {kMay3 + 30000, 3.9}}}},
        {QStringLiteral("Battery Low"), kRed, ChartShape::Square, {{{kMay3 + 28000, kChartFloor}}}}};
    ChartView view;
    view.setChart(d);
    view.resize(640, 400);
    const ChartLayout& l = view.layout();
    EXPECT_EQ(view.toolTipAt(l.map(kMay3 + 25200, 4.02) + QPointF(2, -2)),
              QStringLiteral("Battery (V)\n2022-05-03 07:00:00: 4.02 V"));
    const QPointF floor(l.map(kMay3 + 28000, 0).x(), l.plot.bottom() - 5);
    EXPECT_EQ(view.toolTipAt(floor), QStringLiteral("Battery Low\n2022-05-03 07:46:40"));
    EXPECT_EQ(view.toolTipAt(l.plot.topLeft() + QPointF(3, 3)), QString());

    ChartView bars;
    bars.setChart(DayBars());
    bars.resize(640, 400);
    const ChartLayout& b = bars.layout();
    EXPECT_EQ(bars.toolTipAt(b.map(1, 1.5)), QStringLiteral("2022-05-02\nRed: 3\nIn all: 3"));
    EXPECT_EQ(bars.toolTipAt(b.map(0, 2)), QStringLiteral("2022-05-01\nBlue: 2\nIn all: 3"));
    EXPECT_EQ(bars.toolTipAt(b.map(2, 2.5)), QString()) << "above the bar";
}

} // namespace
