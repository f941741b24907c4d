// The "Charts" window offscreen: it shows what a log holds, says "No data"
// where a log holds nothing to draw, and saves its views.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QSet>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <memory>

#include "log/logdocument.h"
#include "logui/chartsform.h"
#include "logui/chartview.h"
#include "logtestutil.h"
#include "tests/common/testutil.h"

using namespace myrk5;
using myrk5::test::Entry;
using myrk5::test::Stamp;

namespace {

QByteArray ShiftLog()
{
    return Entry(1, 0, Stamp(2022, 5, 3, 7, 0, 0)) // Turn On
        + Entry(19, 402, Stamp(2022, 5, 3, 7, 0, 5)) // Battery Voltage 4.02
        + Entry(196, 0, Stamp(2022, 5, 3, 9, 0, 0)) // Evacuate
        + Entry(200, 0, Stamp(2022, 5, 3, 9, 0, 40)) // Evac Ack
        + Entry(195, 0, Stamp(2022, 5, 3, 10, 0, 0)) // Roll Call, unanswered
        + Entry(212, 41, Stamp(2022, 5, 3, 11, 0, 0)) // Internal Temp Value 41
        + Entry(209, 72, Stamp(2022, 5, 3, 12, 0, 0)) // heat alarm 72c
        + Entry(18, 341, Stamp(2022, 5, 4, 1, 0, 0)) // Battery Low 3.41
        + Entry(17, 350, Stamp(2022, 5, 4, 2, 0, 0)) // Battery Recovered 3.5
        + Entry(19, 360, Stamp(2022, 5, 4, 1, 30, 0)) // the clock went back half an hour
        + Entry(0, 0, Stamp(2022, 5, 4, 2, 30, 0)); // Turn Off
}

class ChartsFormTest : public ::testing::Test {
protected:
    QString Write(const char* name, const QByteArray& bytes)
    {
        const QString path = dir.filePath(QString::fromLatin1(name));
        myrk5::test::WriteAll(path, bytes);
        return path;
    }
    template <class T> T* Child(const char* name)
    {
        T* w = form.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLabel* NoData(ChartsForm::Chart chart)
    {
        return Child<QLabel>(qPrintable(QStringLiteral("lblNoData%1").arg(int(chart))));
    }
    void ShowTab(ChartsForm::Chart chart) { Child<QTabWidget>("tabCharts")->setCurrentIndex(int(chart)); }
    // The file loaded into a document as the window loads it; no name: nothing loaded.
    void ShowLog(const QString& path)
    {
        shown = std::make_unique<LogDocument>();
        if (!path.isEmpty())
            shown->load(path, {}, kGridRowCap, true);
        form.setDocument(shown.get());
    }

    QTemporaryDir dir;
    std::unique_ptr<LogDocument> shown;
    ChartsForm form;
};

TEST_F(ChartsFormTest, ShowsWhatTheLogHolds)
{
    ShowLog(Write("shift.log", ShiftLog()));
    form.show();
    EXPECT_TRUE(Child<QLabel>("lblSummary")->text().contains(QStringLiteral("11 entries")));
    EXPECT_TRUE(Child<QLabel>("lblSummary")->text().contains(QStringLiteral("went back once")));
    for (int c = 0; c < ChartsForm::kChartCount; ++c) {
        ShowTab(ChartsForm::Chart(c));
        EXPECT_FALSE(NoData(ChartsForm::Chart(c))->isVisible()) << c;
    }

    // Battery: the step back of the clock starts a second line; the low moment is marked.
    const ChartData& battery = form.chartView(ChartsForm::chBattery)->chart();
    ASSERT_EQ(battery.series.size(), 2u);
    ASSERT_EQ(battery.series[0].pieces.size(), 2u);
    EXPECT_EQ(battery.series[0].shape, ChartShape::Line);
    EXPECT_EQ(battery.series[0].pieces[0].size(), 3u);
    EXPECT_EQ(battery.series[0].pieces[1].size(), 1u);
    const ChartSeries& low = battery.series[1];
    EXPECT_EQ(low.name, QStringLiteral("Battery Low"));
    ASSERT_EQ(low.pieces.size(), 1u);
    ASSERT_EQ(low.pieces[0].size(), 1u);
    EXPECT_DOUBLE_EQ(low.pieces[0][0].y, 3.41);

    // Per day: the two days, five kinds each, in the legend's order.
    const ChartData& days = form.chartView(ChartsForm::chEventsPerDay)->chart();
    EXPECT_EQ(days.days, QStringList {QStringLiteral("2022-05-03")}); // the day after holds none of them
    ASSERT_EQ(days.series.size(), 5u);
    const double counts[] = {1, 1, 1, 0, 1}; // alarms (the heat alarm), evacuate, roll call, par check, acks
    for (std::size_t i = 0; i < 5; ++i) {
        ASSERT_EQ(days.series[i].pieces[0].size(), 1u);
        EXPECT_DOUBLE_EQ(days.series[i].pieces[0][0].y, counts[i]) << days.series[i].name.toStdString();
    }

    // Time to answer: the evacuation in seconds, the roll call along the top, unanswered.
    ChartView* acks = form.chartView(ChartsForm::chAckTimes);
    ASSERT_EQ(acks->chart().series.size(), 2u);
    EXPECT_EQ(acks->chart().yTitle, QStringLiteral("Time to answer (s)"));
    EXPECT_DOUBLE_EQ(acks->chart().series[0].pieces[0][0].y, 40);
    EXPECT_EQ(acks->chart().series[1].name, QStringLiteral("Unanswered"));
    const ChartLayout& l = acks->layout();
    EXPECT_EQ(acks->toolTipAt(l.map(acks->chart().series[0].pieces[0][0].x, 40)),
              QStringLiteral(
                  "Evacuate sent 2022-05-03 09:00:00\nanswered by Evac Ack at 2022-05-03 09:00:40\nafter 00:00:40"));

    const QAbstractItemModel* table = Child<QTableView>("tblAckTimes")->model();
    const auto cell = [table](int row, int column) { return table->index(row, column).data().toString(); };
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("Evacuate"));
    EXPECT_EQ(cell(0, 2), QStringLiteral("Evac Ack"));
    EXPECT_EQ(cell(0, 4), QStringLiteral("00:00:40"));
    EXPECT_EQ(table->headerData(0, Qt::Vertical).toString(), QStringLiteral("3")); // the grid's order number
    EXPECT_EQ(cell(1, 2), QStringLiteral("Unanswered"));
    EXPECT_EQ(cell(1, 4), QString());
}

TEST_F(ChartsFormTest, AClockThatKeepsGoingBackGivesPointsWithoutLines)
{
    QByteArray log;
    for (int i = 0; i < 60; ++i) // every other reading is an hour earlier than the one before
        log += Entry(19, 380 - i, Stamp(2022, 5, 3, 10 + (i % 2 ? 0 : 1), i, 0));
    ShowLog(Write("jumps.log", log));
    form.show();
    EXPECT_EQ(form.analysis().ClockJumps, 30);
    const ChartData& battery = form.chartView(ChartsForm::chBattery)->chart();
    ASSERT_EQ(battery.series.size(), 1u); // the readings as points; no "Battery Low"
    EXPECT_EQ(battery.series[0].shape, ChartShape::Dot);
    ASSERT_EQ(battery.series[0].pieces.size(), 1u);
    EXPECT_EQ(battery.series[0].pieces[0].size(), 60u);
}

TEST_F(ChartsFormTest, SummaryReadsAsSentences)
{
    ShowLog(Write("shift.log", ShiftLog()));
    EXPECT_EQ(Child<QLabel>("lblSummary")->text().toStdString(),
              QStringLiteral("shift.log: 11 entries from 2022-05-03 07:00:00 to 2022-05-04 02:30:00 on 2 days.\n"
                             "Battery lowest 3.41 V, last 3.60 V, first \"Battery Low\" at 2022-05-04 01:00:00. "
                             "1 alarm (1 heat alarm). Turned on once, on for 20:00:00 in all.\n"
                             "The clock went back once in this log: lines are broken there, and times across a step "
                             "back are not counted.")
                  .toStdString());
    ShowLog(Write("one.log", Entry(19, 380, Stamp(2022, 5, 3, 7, 0, 0)) + Entry(19, 0xFA0000)));
    EXPECT_EQ(Child<QLabel>("lblSummary")->text().toStdString(),
              QStringLiteral("one.log: 2 entries from 2022-05-03 07:00:00 to 2022-05-03 07:00:00 on 1 day.\n"
                             "Battery lowest 3.80 V, last 3.80 V. No alarms. On for 00:00:00 in all.\n"
                             "1 damaged entry is left out.")
                  .toStdString());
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
        ShowLog(c.file);
        EXPECT_TRUE(Child<QLabel>("lblSummary")->text().contains(QLatin1String(c.summary)))
            << Child<QLabel>("lblSummary")->text().toStdString();
        for (int chart = 0; chart < ChartsForm::kChartCount; ++chart) {
            ShowTab(ChartsForm::Chart(chart));
            QLabel* label = NoData(ChartsForm::Chart(chart));
            EXPECT_TRUE(label->isVisible()) << chart;
            EXPECT_TRUE(label->text().startsWith(QStringLiteral("No data"))) << chart;
            EXPECT_FALSE(Child<QPushButton>("btnSavePng")->isEnabled());
            EXPECT_TRUE(form.chartView(ChartsForm::chBattery)->chart().empty());
        }
        QString error;
        EXPECT_FALSE(form.ExportChart(ChartsForm::chBattery, dir.filePath(QStringLiteral("x.png")), &error));
        EXPECT_FALSE(error.isEmpty());
    }

    // A log with a heat alarm but no readings still has a temperature chart.
    ShowLog(Write("heat.log", Entry(209, 0, Stamp(2022, 5, 3, 12, 0, 0))));
    EXPECT_TRUE(form.HasData(ChartsForm::chTemperature));
    EXPECT_FALSE(form.HasData(ChartsForm::chBattery));
}

TEST_F(ChartsFormTest, ShowsTheDocumentAndFollowsItsLoads)
{
    const QString path = Write("shift.log", ShiftLog());
    LogDocument log;
    ASSERT_TRUE(log.load(path, {}));
    ASSERT_TRUE(QFile::remove(path)); // the charts read the rows, not the file again
    form.show();
    form.setDocument(&log);
    EXPECT_TRUE(Child<QLabel>("lblSummary")->text().startsWith(QStringLiteral("shift.log: 11 entries")))
        << Child<QLabel>("lblSummary")->text().toStdString();
    EXPECT_TRUE(form.HasData(ChartsForm::chBattery));

    log.loadBytes(Entry(212, 41, Stamp(2022, 5, 3, 11, 0, 0)) + Entry(212, 42, Stamp(2022, 5, 3, 12, 0, 0)), {},
                  QStringLiteral("next.log"));
    EXPECT_TRUE(Child<QLabel>("lblSummary")->text().startsWith(QStringLiteral("next.log: 2 entries")))
        << Child<QLabel>("lblSummary")->text().toStdString();
    EXPECT_FALSE(form.HasData(ChartsForm::chBattery));
    EXPECT_TRUE(form.HasData(ChartsForm::chTemperature));
}

TEST_F(ChartsFormTest, SavesViewsAsPngAndSvg)
{
    ShowLog(Write("shift.log", ShiftLog())); // a window not shown saves at a set size
    for (int c = 0; c < ChartsForm::kChartCount; ++c) {
        SCOPED_TRACE(c);
        const QString png = dir.filePath(QStringLiteral("chart%1.png").arg(c));
        const QString svg = dir.filePath(QStringLiteral("chart%1.svg").arg(c));
        QString error;
        ASSERT_TRUE(form.ExportChart(ChartsForm::Chart(c), png, &error)) << error.toStdString();
        ASSERT_TRUE(form.ExportChart(ChartsForm::Chart(c), svg, &error)) << error.toStdString();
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
    EXPECT_FALSE(form.ExportChart(ChartsForm::chBattery, dir.filePath(QStringLiteral("chart.bmp")), &error));
    EXPECT_FALSE(form.ExportChart(ChartsForm::chBattery, dir.filePath(QStringLiteral("no/such/dir/c.png")), &error));
}

} // namespace
