// The "Charts" window: what one log says at a glance. Battery voltage and
// temperatures over time, alarms and messages per day, how fast messages were
// acknowledged and when the unit was on; each chart saves as PNG or SVG.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "log/analysis.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QTabWidget;
class QTableView;

namespace myrk5 {

class ChartView;
class LogDocument;
class TextTableModel;

class ChartsForm : public QWidget {
    Q_OBJECT
public:
    // The views, in the order of their tabs.
    enum Chart { chBattery, chTemperature, chEventsPerDay, chAckTimes, chPower, kChartCount };

    explicit ChartsForm(QWidget* parent = nullptr);

    // The one charts window of owner, made on first use: shows the log and comes to the front.
    static ChartsForm* ShowFor(QWidget* owner, const LogDocument* log);

    // Shows the document's charts, and each log it loads later while the window is shown.
    void setDocument(const LogDocument* log);
    // Analyses the document's rows and shows their charts. No document, one never
    // loaded, one that could not be read or a log without data shows "No data" where
    // it applies.
    void ShowLog();

    const LogAnalysis& analysis() const { return analysis_; }
    bool HasData(Chart chart) const;
    ChartView* chartView(Chart chart) const { return views_[chart]; }
    // Writes a chart as PNG or SVG, chosen by the file's suffix, at the size the
    // window shows it (a default size when it is not shown); false with a message
    // when there is nothing to write or the file cannot be written.
    bool ExportChart(Chart chart, const QString& FileName, QString* error = nullptr);

private:
    void buildLayout();
    QWidget* makePage(Chart chart, QWidget* content, const QString& noData);
    // Views are worked out when their tab is first shown: opening the window costs one view.
    void buildPage(int chart);
    void showBattery();
    void showTemperature();
    void showEventsPerDay();
    void showAckTimes();
    void showPower();
    void showSummary();
    void updateButtons();
    void btnSaveClick(const QString& suffix);

    LogAnalysis analysis_;
    QPointer<const LogDocument> log_;
    QString fileName_;
    bool built_[kChartCount] = {};

    QLabel* lblSummary;
    QTabWidget* tabCharts;
    QStackedWidget* pages_[kChartCount];
    ChartView* views_[kChartCount];
    QLabel* lblAckSummary;
    QTableView* tblAckTimes;
    QTableView* tblPower;
    TextTableModel* ackModel_;
    TextTableModel* powerModel_;
    QPushButton* btnSavePng;
    QPushButton* btnSaveSvg;
    QPushButton* btnClose;
};

} // namespace myrk5
