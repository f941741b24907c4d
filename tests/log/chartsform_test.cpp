// The "Charts" window offscreen: it shows what a log holds, says "No data"
// where a log holds nothing to draw, and saves its views.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QImage>
#include <QSet>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>

#include "logui/chartsform.h"
#include "logtestutil.h"
#include "tests/common/testutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

QByteArray ShiftLog()
{
    return Entry(1, 0, Stamp(2022, 5, 3, 7, 0, 0))          // Turn On
           + Entry(19, 402, Stamp(2022, 5, 3, 7, 0, 5))     // Battery Voltage 4.02
           + Entry(196, 0, Stamp(2022, 5, 3, 9, 0, 0))      // Evacuate
           + Entry(200, 0, Stamp(2022, 5, 3, 9, 0, 40))     // Evac Ack
           + Entry(195, 0, Stamp(2022, 5, 3, 10, 0, 0))     // Roll Call, unanswered
           + Entry(212, 41, Stamp(2022, 5, 3, 11, 0, 0))    // Internal Temp Value 41
           + Entry(209, 72, Stamp(2022, 5, 3, 12, 0, 0))    // heat alarm 72c
           + Entry(18, 341, Stamp(2022, 5, 4, 1, 0, 0))     // Battery Low 3.41
           + Entry(17, 350, Stamp(2022, 5, 4, 2, 0, 0))     // Battery Recovered 3.5
           + Entry(19, 360, Stamp(2022, 5, 4, 1, 30, 0))    // the clock went back half an hour
           + Entry(0, 0, Stamp(2022, 5, 4, 2, 30, 0));      // Turn Off
}

class ChartsFormTest : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        myrk5::test::WriteAll(path, bytes);
        return path;
    }
    template <class T>
    T* Child(const char* name)
    {
        T* w = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLabel* NoData(TformCharts::TChart chart) { return Child<QLabel>(qPrintable(QStringLiteral("lblNoData%1").arg(int(chart)))); }
    void ShowTab(TformCharts::TChart chart) { Child<QTabWidget>("tabCharts")->setCurrentIndex(int(chart)); }

    QTemporaryDir dir;
    TformCharts form;
};

TEST_F(ChartsFormTest, ShowsWhatTheLogHolds)
{
    form.ShowLog(Write("shift.log", ShiftLog()), false);
    form.show();
    EXPECT_TRUE(Child<QLabel>("lblSummary")->text().contains(QStringLiteral("11 entries")));
    EXPECT_TRUE(Child<QLabel>("lblSummary")->text().contains(QStringLiteral("went back once")));
    for (int c = 0; c < TformCharts::kChartCount; ++c) {
        ShowTab(TformCharts::TChart(c));
        EXPECT_FALSE(NoData(TformCharts::TChart(c))->isVisible()) << c;
    }

    // Battery: the step back of the clock starts a second line; the low moment is marked.
    const QList<QAbstractSeries*> battery = Child<QChartView>("chtBattery")->chart()->series();
    ASSERT_EQ(battery.size(), 3);
    const auto* first = qobject_cast<QLineSeries*>(battery[0]);
    const auto* second = qobject_cast<QLineSeries*>(battery[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->count(), 3);
    EXPECT_EQ(second->count(), 1);
    const auto* low = qobject_cast<QLineSeries*>(battery.last());
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->name(), QStringLiteral("Battery Low"));
    ASSERT_EQ(low->count(), 1);
    EXPECT_DOUBLE_EQ(low->at(0).y(), 3.41);

    const QAbstractItemModel* table = Child<QTableView>("tblAckTimes")->model();
    const auto cell = [table](int row, int column) { return table->index(row, column).data().toString(); };
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Evacuate"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Evac Ack"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("00:00:40"));
    EXPECT_EQ(table->headerData(0, Qt::Vertical).toString(), QStringLiteral("3"));  // the grid's order number
    EXPECT_EQ(cell(1, 2), QStringLiteral("Unanswered"));
    EXPECT_EQ(cell(1, 4), QString());
}

TEST_F(ChartsFormTest, AClockThatKeepsGoingBackGivesPointsWithoutLines)
{
    QByteArray log;
    for (int i = 0; i < 60; ++i)  // every other reading is an hour earlier than the one before
        log += Entry(19, 380 - i, Stamp(2022, 5, 3, 10 + (i % 2 ? 0 : 1), i, 0));
    form.ShowLog(Write("jumps.log", log), false);
    form.show();
    EXPECT_EQ(form.analysis().ClockJumps, 30);
    const QList<QAbstractSeries*> battery = Child<QChartView>("chtBattery")->chart()->series();
    ASSERT_EQ(battery.size(), 2);  // the readings as points, and the (empty) low marks
    const auto* points = qobject_cast<QLineSeries*>(battery[0]);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(points->count(), 60);
    EXPECT_EQ(points->pen().style(), Qt::NoPen);
}

TEST_F(ChartsFormTest, SaysNoDataWhereThereIsNone)
{
    const struct {
        const char* name;
        QString file;
        const char* summary;
    } cases[] = {
        {"empty log", Write("empty.log", {}), "0 entries"},
        {"all damaged", Write("bad.log", Entry(19, 0xFA0000) + Entry(196, 0xFA0000)), "2 damaged"},
        {"no valid time", Write("undated.log", Entry(19, 380, Stamp(2000, 1, 1, 0, 0, 0))), "none with a valid time"},
        {"missing file", dir.filePath(QStringLiteral("missing.log")), "missing.log"},
        {"nothing loaded", QString(), "No log is loaded"},
    };
    form.show();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.ShowLog(c.file, false);
        EXPECT_TRUE(Child<QLabel>("lblSummary")->text().contains(QLatin1String(c.summary)))
            << Child<QLabel>("lblSummary")->text().toStdString();
        for (int chart = 0; chart < TformCharts::kChartCount; ++chart) {
            ShowTab(TformCharts::TChart(chart));
            QLabel* label = NoData(TformCharts::TChart(chart));
            EXPECT_TRUE(label->isVisible()) << chart;
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("No data"))) << chart;
            EXPECT_FALSE(Child<QPushButton>("btnSavePng")->isEnabled());
            EXPECT_TRUE(Child<QChartView>("chtBattery")->chart()->series().isEmpty());
        }
        QString error;
        EXPECT_FALSE(form.ExportChart(TformCharts::chBattery, dir.filePath(QStringLiteral("x.png")), &error));
        EXPECT_FALSE(error.isEmpty());
    }

    // A log with a heat alarm but no readings still has a temperature chart.
    form.ShowLog(Write("heat.log", Entry(209, 0, Stamp(2022, 5, 3, 12, 0, 0))), false);
    EXPECT_TRUE(form.HasData(TformCharts::chTemperature));
    EXPECT_FALSE(form.HasData(TformCharts::chBattery));
}

TEST_F(ChartsFormTest, SavesViewsAsPngAndSvg)
{
    form.ShowLog(Write("shift.log", ShiftLog()), false);
    form.show();
    for (int c = 0; c < TformCharts::kChartCount; ++c) {
        SCOPED_TRACE(c);
        const QString png = dir.filePath(QStringLiteral("chart%1.png").arg(c));
        const QString svg = dir.filePath(QStringLiteral("chart%1.svg").arg(c));
        QString error;
        ASSERT_TRUE(form.ExportChart(TformCharts::TChart(c), png, &error)) << error.toStdString();
        ASSERT_TRUE(form.ExportChart(TformCharts::TChart(c), svg, &error)) << error.toStdString();
        const QImage image(png);
        EXPECT_GT(image.width(), 300);
        EXPECT_GT(image.height(), 200);
        // The chart is drawn: many colours (axes, labels, series), not a blank page.
        QSet<QRgb> colours;
        int unlikeCorner = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2) {
                colours.insert(image.pixel(x, y));
                unlikeCorner += image.pixel(x, y) != image.pixel(0, 0);
            }
        EXPECT_GT(colours.size(), 10);
        EXPECT_GT(unlikeCorner, image.width() * image.height() / 200);
        const QByteArray svgText = myrk5::test::ReadAll(svg);
        EXPECT_TRUE(svgText.contains("<svg"));
        const auto shapes = svgText.count("<path") + svgText.count("<polyline") + svgText.count("<rect") +
                            svgText.count("<text") + svgText.count("<line");
        EXPECT_GT(shapes, 10) << "the axes, the labels and the data are drawn";
    }
    QString error;
    EXPECT_FALSE(form.ExportChart(TformCharts::chBattery, dir.filePath(QStringLiteral("chart.bmp")), &error));
    EXPECT_FALSE(form.ExportChart(TformCharts::chBattery, dir.filePath(QStringLiteral("no/such/dir/c.png")), &error));
}

}  // namespace
