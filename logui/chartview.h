// A chart drawn with QPainter: a title, a time or day axis along the bottom, a value
// scale at the left, a legend, and the exact value under the pointer as a tooltip.
// The window, a PNG and an SVG are drawn by the same code at any size, so whatever
// the window shows is what a saved file holds. Axis labels are thinned until they
// fit; the scale is part of the drawing, never scrolled away.
#pragma once

#include <QColor>
#include <QRect>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <limits>
#include <vector>

class QPaintDevice;
class QPainter;

namespace myrk5 {

enum class ChartShape { Line, Dot, Square, Triangle, Cross, Bar };

struct ChartPoint {
    double x = 0; // device seconds on a time axis; the day's index on a day axis
    double y = 0; // kChartTop or kChartFloor: no value, drawn on that edge of the plot
    int ref = -1; // the caller's index of what the point stands for (its tooltip)
};
inline constexpr double kChartTop = std::numeric_limits<double>::infinity();
inline constexpr double kChartFloor = -std::numeric_limits<double>::infinity();

struct ChartSeries {
    ChartSeries() = default;
    ChartSeries(QString name_, QColor colour_, ChartShape shape_ = ChartShape::Line,
                std::vector<std::vector<ChartPoint>> pieces_ = {})
        : name(std::move(name_)), colour(colour_), shape(shape_), pieces(std::move(pieces_))
    {
    }

    QString name; // in the legend and the tooltip
    QColor colour;
    ChartShape shape = ChartShape::Line;
    // Line: each piece is one connected line (a new piece where the clock went back).
    // Other shapes draw each point alone. Bar: on a day axis one point per day, in
    // order, stacked on the series before; on a time axis a bar from 0 up to the point.
    std::vector<std::vector<ChartPoint>> pieces;
    bool showPoints = false; // a Line marks its points too
    int markSize = 9;
};

struct ChartData {
    QString title;
    QString xTitle, yTitle;
    QStringList days; // a day axis with these labels; empty: a time axis
    std::vector<ChartSeries> series;
    double yPad = 0; // room below and above the values, in the scale's units
    bool yFromZero = false; // the scale includes 0
    bool yWhole = false; // steps of whole numbers (counts)
    QString yUnit; // after a value in a tooltip
    int yDecimals = 0; // of a value in a tooltip
    // A point's tooltip from the series' index and the point; default: the series'
    // name, the time (or the day) and the value.
    std::function<QString(int series, const ChartPoint&)> tip;

    bool empty() const;
};

// Where one drawing of a chart put things, for the tooltips and the tests.
struct ChartLayout {
    struct Label {
        QRectF rect;
        QString text;
    };
    QRectF bounds, plot;
    double xLo = 0, xHi = 1, yLo = 0, yHi = 1;
    std::vector<Label> xLabels, yLabels;
    std::vector<double> xTicks, yTicks;
    QRectF title, xTitle, yTitle; // yTitle: the rotated text's box
    struct LegendItem {
        QRectF swatch, text;
        int series;
    };
    std::vector<LegendItem> legend;

    QPointF map(double x, double y) const;
    // Half the width of a bar on a day axis, in pixels.
    double barHalfWidth = 0;
};

// The layout of data drawn into bounds with font on device (whose resolution sets the
// text's size).
ChartLayout LayOutChart(const ChartData& data, const QFont& font, const QRectF& bounds, QPaintDevice* device);
void DrawChart(QPainter& painter, const ChartData& data, const ChartLayout& layout, const QFont& font);

class ChartView : public QWidget {
    Q_OBJECT
public:
    explicit ChartView(QWidget* parent = nullptr);

    void setChart(ChartData chart);
    const ChartData& chart() const { return data_; }
    // The layout at the view's present size.
    const ChartLayout& layout() const;
    // The tooltip at a point of the view; empty where no data is under it.
    QString toolTipAt(QPointF pos) const;
    // Draws the chart into a painter at size, as the view would show it at that size.
    void paintChart(QPainter& painter, const QSize& size) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    ChartData data_;
    mutable ChartLayout layout_;
    mutable QSize layoutSize_;
};

} // namespace myrk5
