/*
 * Shows one analysed log as three charts, two tables and a text summary, and saves a tab as an
 * image. ShowLog is the way in: it replaces analysis_, from which each show function rebuilds its
 * part of the window, then turns each page to its content or to a no-data text. HasData decides
 * that turn, the state of the save buttons and whether ExportChart goes ahead, so it and the show
 * functions must agree on what counts as data. The widgets must exist before ShowLog runs. Tab
 * order must equal the TChart values, because tab indices and TChart are converted into each
 * other.
 */
#include "log/chartsform.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScatterSeries>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include "log/catalogue.h"

namespace myrk5 {

namespace {

// More steps back of the clock than this and a series is drawn as points only.
constexpr std::size_t kMaxLines = 24;
// Width of one day's bar in the events chart; wide logs scroll.
constexpr int kDayWidth = 22;

// Colours of the battery line, the battery low marks and the heat alarm marks; the other series
// name theirs where they are built.
const QColor kBatteryColour(40, 90, 200);
const QColor kLowColour(200, 0, 0);
const QColor kHeatColour(255, 0, 0);

QString Iso(std::int64_t t) { return QString::fromStdString(FormatIsoTime(t)); }

// Device time as the axis shows it: the clock's reading, in the local zone of the axis.
qint64 AxisMSecs(std::int64_t t)
{
    const TCivilTime c = CivilTime(t);
    // The reading is taken as local time because the axis also formats its labels in local time. A
    // device reading of 14:30 becomes the local moment 14:30 and is labelled 14:30 again, so the
    // PC's zone does not shift it.
    return QDateTime(QDate(c.Year, c.Month, c.Day), QTime(c.Hour, c.Minute, c.Second)).toMSecsSinceEpoch();
}

// Formats seconds as hh:mm:ss with a day count in front once there is a full day. For 93784 s,
// days is 1 and the rest gives 02:03:04, so the text is "1 d 02:03:04"; 7384 s gives just
// "02:03:04".
QString Duration(std::int64_t s)
{
    const std::int64_t days = s / 86400;
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(hms) : hms;
}

// Takes hundredths of a volt: 1234 becomes 12.34 V, with the decimal sign of the user's locale.
QString Volts(std::uint32_t hundredths) { return QLocale().toString(hundredths / 100.0, 'f', 2) + QStringLiteral(" V"); }

QLatin1StringView MessageText(TMessageKind k)
{
    switch (k) {
    case TMessageKind::Evacuate: return EVACUATE;
    case TMessageKind::RollCall: return ROLL_CALL;
    case TMessageKind::ParCheck: return PAR_CHECK;
    }
    // Reached only by a value that is none of the three kinds; the caller then shows an empty
    // text.
    return {};
}

// Maps the event code of an acknowledgement to its display text. A code not listed gives an empty
// text, so its table cell stays blank while the row still counts as answered.
QLatin1StringView AckText(std::uint8_t code)
{
    switch (code) {
    case 0xC1: return MANUAL_ACK;
    case 0xC6: return PAR_ACK;
    case 0xC7: return ROLL_CALL_ACK;
    case 0xC8: return EVAC_ACK;
    default: return {};
    }
}

// The chart has no parent yet. The caller must hand it to SetChart, which gives it to a view.
QChart* NewChart(const QString& title)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(6, 6, 6, 6));
    return chart;
}

// Replaces the view's chart; the view owns and deletes the old one.
void SetChart(QChartView* view, QChart* chart)
{
    // Fetch the old chart first, since the view returns the new one after setChart. It is deleted
    // only after the swap, when the view no longer uses it.
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

// Adds a bottom axis over lo..hi, in milliseconds, and returns it so that series can be attached.
// The caller must have found at least one moment, or lo and hi still hold their extreme start
// values.
QDateTimeAxis* TimeAxis(QChart* chart, qint64 lo, qint64 hi)
{
    if (hi <= lo) {  // one moment: show an hour around it
        lo -= 1800 * 1000;
        hi += 1800 * 1000;
    }
    auto* x = new QDateTimeAxis;
    // Up to two days, 172800000 ms, the labels need the time of day; over longer spans the date
    // with its year is enough.
    x->setFormat(hi - lo <= 2LL * 86400 * 1000 ? QStringLiteral("MM-dd hh:mm") : QStringLiteral("yyyy-MM-dd"));
    x->setTickCount(7);
    x->setRange(QDateTime::fromMSecsSinceEpoch(lo), QDateTime::fromMSecsSinceEpoch(hi));
    chart->addAxis(x, Qt::AlignBottom);
    return x;
}

// A value axis over lo..hi with a little room, ticks on round numbers.
QValueAxis* ValueAxis(QChart* chart, double lo, double hi, double pad, const QString& format, const QString& title)
{
    // The padding must be above zero when lo equals hi. Otherwise rough would be 0 and its
    // logarithm would give no usable step.
    lo -= pad;
    hi += pad;
    // Aims at about six intervals. For 11.80 to 12.60 with 0.05 of room, the range is 11.75 to
    // 12.65, rough is 0.15 and magnitude 0.1.
    const double rough = (hi - lo) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    // Takes the first of 1, 2, 5 or 10 times the magnitude that is not below rough; once step is
    // large enough the later factors change nothing. In the example 0.1 is too small, so step
    // becomes 0.2.
    for (double m : {2.0, 5.0, 10.0})
        if (step < rough) step = magnitude * m;
    // Widen both ends to whole steps so that the ticks, counted from anchor 0, fall on the ends.
    // The example ends up as 11.6 to 12.8.
    lo = std::floor(lo / step) * step;
    hi = std::ceil(hi / step) * step;
    auto* y = new QValueAxis;
    y->setRange(lo, hi + step * 1e-6);  // keeps the top tick despite rounding
    y->setTickType(QValueAxis::TicksDynamic);
    y->setTickAnchor(0);
    y->setTickInterval(step);
    y->setLabelFormat(format);
    y->setTitleText(title);
    chart->addAxis(y, Qt::AlignLeft);
    return y;
}

// The axes must already be in the chart and the series must be added before attachAxis, because a
// series can only use axes of its own chart. The chart owns the series from here on.
void Attach(QChart* chart, QAbstractSeries* s, QAbstractAxis* x, QAbstractAxis* y)
{
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
}

// The points of one series as lines, a new line wherever the clock stepped
// back so that no line runs back in time; with many steps, points only.
// Returns the number of steps back.
std::size_t AddLines(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QString& name, const QColor& colour,
                     const std::vector<const TSeriesPoint*>& points, const std::function<double(std::uint32_t)>& value)
{
    // Each inner list is one unbroken run of the clock, so the number of lists is the number of
    // steps back plus one.
    std::vector<QList<QPointF>> lines;
    std::int64_t previous = kNoTime;
    for (const TSeriesPoint* p : points) {
        // The empty test comes first, so the first point opens a line without being compared with
        // kNoTime. Later points open a new line only where IsClockJump reports a jump from the
        // point before.
        if (lines.empty() || IsClockJump(previous, p->Time)) lines.emplace_back();
        lines.back().append(QPointF(double(AxisMSecs(p->Time)), value(p->Value)));
        previous = p->Time;
    }
    if (lines.empty()) return 0;
    // From 25 lines on, all runs go into one scatter series. This keeps a log with a restless
    // clock from creating a series for each short run.
    if (lines.size() > kMaxLines) {
        auto* dots = new QScatterSeries;
        dots->setName(name);
        dots->setColor(colour);
        dots->setBorderColor(colour);
        dots->setMarkerSize(5);
        for (const QList<QPointF>& l : lines) dots->append(l);
        Attach(chart, dots, x, y);
        return lines.size() - 1;
    }
    // Counts the points of the whole series, not of one line, so all its lines get markers or none
    // do, apart from lines of a single point.
    const bool fewPoints = points.size() <= 60;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* line = new QLineSeries;
        line->setName(name);
        QPen pen(colour);
        pen.setWidthF(1.5);
        line->setPen(pen);
        // A line of one point draws nothing without its marker.
        line->setPointsVisible(fewPoints || lines[i].size() == 1);
        line->replace(lines[i]);
        Attach(chart, line, x, y);
        // All lines of one series share a name and colour, so only the first keeps its legend
        // entry. The markers exist only once the series is in the chart, which is why this follows
        // Attach.
        if (i > 0)
            for (QLegendMarker* m : chart->legend()->markers(line)) m->setVisible(false);
    }
    return lines.size() - 1;
}

// Builds a scatter series for single events, larger than the dots in AddLines so that it stands
// out over a line. It belongs to no chart until the caller passes it to Attach.
QScatterSeries* Marks(const QString& name, const QColor& colour, QScatterSeries::MarkerShape shape)
{
    auto* s = new QScatterSeries;
    s->setName(name);
    s->setColor(colour);
    s->setBorderColor(colour.darker());
    s->setMarkerShape(shape);
    s->setMarkerSize(11);
    return s;
}

// The item is owned by the table once setItem takes it. Durations pass a right alignment so that
// their digits line up.
QTableWidgetItem* Cell(const QString& text, Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align);
    return item;
}

// Makes a read-only table with no rows; the show functions set the row count for each log. The
// object name is set from name, while the titles arrive already translated.
QTableWidget* NewTable(const QStringList& titles, const char* name, QWidget* parent)
{
    auto* t = new QTableWidget(0, int(titles.size()), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(titles);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setDefaultSectionSize(22);
    t->horizontalHeader()->setStretchLastSection(true);
    return t;
}

// Middle part of the proposed file names, indexed by TChart, so the order must follow its values.
// They are not translated.
const char* kChartNames[] = {"battery", "temperature", "events-per-day", "acknowledgements", "power"};

}  // namespace

TformCharts::TformCharts(QWidget* parent) : QWidget(parent)
{
    // Keeps the form a window of its own even when it is given a parent.
    setWindowFlag(Qt::Window);
    setObjectName("formCharts");
    setWindowTitle(tr("Charts"));
    buildLayout();
    resize(1000, 680);
    // Comes after buildLayout because it writes to the labels, tables and pages. With an empty
    // name it puts the form in its "no log" state.
    ShowLog(QString(), false);
}

// Wraps a tab's content in a stack whose second page is a centred text for logs without such data.
// tabCharts must exist already, as it is the parent of the stack.
QWidget* TformCharts::makePage(TChart chart, QWidget* content, const QString& noData)
{
    auto* stack = new QStackedWidget(tabCharts);
    auto* label = new QLabel(noData, stack);
    label->setObjectName(QStringLiteral("lblNoData%1").arg(int(chart)));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSize(f.pointSize() + 2);
    label->setFont(f);
    // The content must be added first: ShowLog selects index 0 for data and index 1 for the label.
    stack->addWidget(content);
    stack->addWidget(label);
    pages_[chart] = stack;
    lblNoData_[chart] = label;
    return stack;
}

void TformCharts::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName("lblSummary");
    lblSummary->setWordWrap(true);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(lblSummary);

    tabCharts = new QTabWidget(this);
    tabCharts->setObjectName("tabCharts");
    const auto view = [this](const char* name) {
        auto* v = new QChartView(this);
        v->setObjectName(name);
        v->setRenderHint(QPainter::Antialiasing);
        return v;
    };
    chtBattery = view("chtBattery");
    chtTemperature = view("chtTemperature");
    chtEventsPerDay = view("chtEventsPerDay");
    auto* dayScroll = new QScrollArea(this);
    dayScroll->setWidget(chtEventsPerDay);
    // The chart fills the tab when there is room. When the minimum width set by showEventsPerDay
    // is larger than the tab, the area scrolls instead of squeezing the bars.
    dayScroll->setWidgetResizable(true);
    dayScroll->setFrameShape(QFrame::NoFrame);

    ackPage_ = new QWidget(this);
    auto* ackLayout = new QVBoxLayout(ackPage_);
    ackLayout->setContentsMargins(0, 0, 0, 0);
    lblAckSummary = new QLabel(ackPage_);
    lblAckSummary->setObjectName("lblAckSummary");
    lblAckSummary->setWordWrap(true);
    tblAckTimes = NewTable({tr("Message"), tr("Sent"), tr("Answered by"), tr("Answered"), tr("Time to answer")},
                           "tblAckTimes", ackPage_);
    // Undoes the stretch set by NewTable. The last column is right-aligned, and stretching would
    // push its times to the far edge, away from the rest of the row.
    tblAckTimes->horizontalHeader()->setStretchLastSection(false);
    ackLayout->addWidget(lblAckSummary);
    ackLayout->addWidget(tblAckTimes, 1);
    tblPower = NewTable({tr("On from"), tr("On until"), tr("Time on"), tr("Note")}, "tblPower", this);

    // Keep the tabs in the order of TChart: updateButtons and btnSaveClick cast the current index
    // to TChart, and ExportChart selects a tab by its TChart value.
    tabCharts->addTab(makePage(chBattery, chtBattery, tr("No data: this log holds no battery readings with a valid time.")),
                      tr("Battery"));
    tabCharts->addTab(makePage(chTemperature, chtTemperature,
                               tr("No data: this log holds no temperature readings or heat alarms with a valid time.")),
                      tr("Temperature"));
    tabCharts->addTab(makePage(chEventsPerDay, dayScroll,
                               tr("No data: this log holds no alarms, messages or acknowledgements with a valid time.")),
                      tr("Events per Day"));
    tabCharts->addTab(makePage(chAckTimes, ackPage_,
                               tr("No data: this log holds no evacuate, roll call or par check messages with a valid time.")),
                      tr("Acknowledgements"));
    tabCharts->addTab(makePage(chPower, tblPower, tr("No data: this log holds no entries with a valid time.")),
                      tr("Power"));
    outer->addWidget(tabCharts, 1);

    auto* buttons = new QHBoxLayout;
    btnSavePng = new QPushButton(tr("Save as PNG..."), this);
    btnSavePng->setObjectName("btnSavePng");
    btnSaveSvg = new QPushButton(tr("Save as SVG..."), this);
    btnSaveSvg->setObjectName("btnSaveSvg");
    btnClose = new QPushButton(tr("Close"), this);
    btnClose->setObjectName("btnClose");
    buttons->addWidget(btnSavePng);
    buttons->addWidget(btnSaveSvg);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    outer->addLayout(buttons);

    // Connected last, because adding the first tab already changes the current index and
    // updateButtons needs both save buttons and the analysis to be in place.
    connect(tabCharts, &QTabWidget::currentChanged, this, &TformCharts::updateButtons);
    connect(btnSavePng, &QPushButton::clicked, this, [this] { btnSaveClick(QStringLiteral("png")); });
    connect(btnSaveSvg, &QPushButton::clicked, this, [this] { btnSaveClick(QStringLiteral("svg")); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

// Loads and shows a log; it can be called again at any time to replace the one on show. An empty
// name stands for no log and leaves an empty analysis with an error text for the summary.
void TformCharts::ShowLog(const QString& FileName, bool FactoryMode)
{
    fileName_ = FileName;
    if (FileName.isEmpty()) {
        // Start from an empty analysis so that nothing of the previous log stays on the pages.
        analysis_ = TLogAnalysis{};
        analysis_.Error = tr("No log is loaded. Open or download a log first.");
    } else {
        analysis_ = AnalyseLogFile(FileName, FactoryMode);
    }
    setWindowTitle(FileName.isEmpty() ? tr("Charts") : tr("Charts - %1").arg(QFileInfo(FileName).fileName()));
    showSummary();
    showBattery();
    showTemperature();
    showEventsPerDay();
    showAckTimes();
    showPower();
    // The show functions run for empty data too, which clears what an earlier log left behind;
    // this then hides the empty content.
    for (int c = 0; c < kChartCount; ++c) pages_[c]->setCurrentIndex(HasData(TChart(c)) ? 0 : 1);
    // Called directly, since loading a log does not change the current tab and so sends no
    // currentChanged.
    updateButtons();
}

// True when the page for chart would show something. Marks alone are enough for the battery and
// temperature charts, even without a single reading.
bool TformCharts::HasData(TChart chart) const
{
    const TLogAnalysis& a = analysis_;
    switch (chart) {
    case chBattery: return !a.Battery.empty() || !a.BatteryLow.empty();
    case chTemperature: return !a.Temperature.empty() || !a.HeatAlarms.empty();
    case chEventsPerDay:
        // A day may be listed with all five counts at zero. The sum uses the same counts as
        // showEventsPerDay, so a true answer means at least one bar there.
        return std::any_of(a.Days.begin(), a.Days.end(), [](const TDayCounts& d) {
            return d.Alarms + d.Evacuate + d.RollCall + d.ParCheck + d.Acks > 0;
        });
    case chAckTimes: return !a.Messages.empty();
    case chPower: return !a.Power.empty();
    default: return false;
    }
}

void TformCharts::showSummary()
{
    const TLogAnalysis& a = analysis_;
    // After a failed analysis the error text is the whole summary, and no figures are read.
    if (!a.ok()) {
        lblSummary->setText(a.Error);
        return;
    }
    const QLocale loc;
    QStringList lines;
    const QString name = QFileInfo(fileName_).fileName();
    if (a.First == kNoTime)
        lines << tr("%1: %Ln entries, none with a valid time.", nullptr, int(a.Entries)).arg(name);
    else
        lines << tr("%1: %Ln entries from %2 to %3 on %4 days.", nullptr, int(a.Entries))
                     .arg(name, Iso(a.First), Iso(a.Last))
                     .arg(a.Days.size());

    // Never stays empty: either Used() is 0 and the first text is added, or the alarm counts are.
    // The line therefore always has words before its full stop.
    QStringList facts;
    if (a.Used() == 0) facts << tr("Nothing to chart");
    // BatteryLast is read without a test of its own, so it must be set whenever BatteryMin is.
    if (a.BatteryMin)
        facts << tr("Battery lowest %1, last %2").arg(Volts(*a.BatteryMin), Volts(*a.BatteryLast));
    if (const auto low = a.FirstBatteryLow())
        facts << tr("first \"Battery Low\" %1").arg(Iso(*low));
    if (a.Used() > 0) facts << tr("alarms %1").arg(a.Alarms) << tr("heat alarms %1").arg(a.HeatAlarms.size());
    if (!a.Power.empty())
        facts << tr("turned on %1 times, on for %2 in all").arg(a.PowerOn).arg(Duration(a.TimeOn));
    lines << facts.join(QStringLiteral(" \u00b7 ")) + QLatin1Char('.');

    QStringList notes;
    if (a.Damaged > 0 || a.NoTime > 0)
        notes << tr("%1 damaged entries and %2 entries without a valid time are left out.").arg(a.Damaged).arg(a.NoTime);
    if (a.ClockJumps > 0)
        notes << tr("The clock went back %1 in this log: lines are broken there, and times across a step back "
                    "are not counted.")
                     .arg(a.ClockJumps == 1 ? tr("once") : tr("%1 times").arg(a.ClockJumps));
    if (!notes.isEmpty()) lines << notes.join(QLatin1Char(' '));
    lblSummary->setText(lines.join(QLatin1Char('\n')));
}

void TformCharts::showBattery()
{
    const TLogAnalysis& a = analysis_;
    QChart* chart = NewChart(tr("Battery voltage"));
    if (HasData(chBattery)) {
        // Start with the limits crossed so that the first moment replaces both. HasData has made
        // sure that there is at least one reading or mark.
        qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
        std::uint32_t vlo = std::numeric_limits<std::uint32_t>::max(), vhi = 0;
        // Holds pointers into analysis_, which must not change until AddLines is done.
        std::vector<const TSeriesPoint*> points;
        for (const TSeriesPoint& p : a.Battery) {
            points.push_back(&p);
            vlo = std::min(vlo, p.Value);
            vhi = std::max(vhi, p.Value);
        }
        // Marks widen the time range as readings do, so that one before the first or after the
        // last reading is still inside the axis.
        for (const TMark& m : a.BatteryLow) {
            const qint64 ms = AxisMSecs(m.Time);
            lo = std::min(lo, ms);
            hi = std::max(hi, ms);
        }
        for (const TSeriesPoint* p : points) {
            const qint64 ms = AxisMSecs(p->Time);
            lo = std::min(lo, ms);
            hi = std::max(hi, ms);
        }
        // Without readings vlo still holds its huge start value, so both limits go to 0 and
        // ValueAxis makes a small range around it.
        if (points.empty()) vlo = vhi = 0;
        auto* x = TimeAxis(chart, lo, hi);
        auto* y = ValueAxis(chart, vlo / 100.0, vhi / 100.0, 0.05, QStringLiteral("%.2f"), tr("Volts"));
        AddLines(chart, x, y, tr("Battery (V)"), kBatteryColour, points, [](std::uint32_t v) { return v / 100.0; });
        // A "Battery Low" without a reading sits on the axis floor.
        auto* low = Marks(QString(BATTERY_LOW), kLowColour, QScatterSeries::MarkerShapeRectangle);
        for (const TMark& m : a.BatteryLow)
            low->append(double(AxisMSecs(m.Time)), m.Value ? *m.Value / 100.0 : y->min());
        Attach(chart, low, x, y);
    }
    // Done even without data, so that the chart of the previous log is dropped.
    SetChart(chtBattery, chart);
}

void TformCharts::showTemperature()
{
    const TLogAnalysis& a = analysis_;
    QChart* chart = NewChart(tr("Temperatures"));
    if (HasData(chTemperature)) {
        qint64 lo = std::numeric_limits<qint64>::max(), hi = std::numeric_limits<qint64>::min();
        double vlo = std::numeric_limits<double>::max(), vhi = std::numeric_limits<double>::lowest();
        // Widens the time range for every entry but the value range only when there is a value, so
        // a heat alarm without a temperature does not pull the axis towards a made-up number.
        const auto see = [&](std::int64_t t, std::optional<double> v) {
            const qint64 ms = AxisMSecs(t);
            lo = std::min(lo, ms);
            hi = std::max(hi, ms);
            if (v) {
                vlo = std::min(vlo, *v);
                vhi = std::max(vhi, *v);
            }
        };
        for (const TSeriesPoint& p : a.Temperature) see(p.Time, double(p.Value));
        for (const TMark& m : a.HeatAlarms)
            see(m.Time, m.Value ? std::optional<double>(*m.Value) : std::nullopt);
        // Still crossed means that no entry had a value; 0 for both with a padding of 1 gives an
        // axis from -1 to 1.
        if (vlo > vhi) vlo = vhi = 0;
        auto* x = TimeAxis(chart, lo, hi);
        auto* y = ValueAxis(chart, vlo, vhi, 1.0, QStringLiteral("%.0f"),
                            tr("Degrees (\u00b0C)"));
        const struct {
            std::uint8_t code;
            QLatin1StringView name;
            QColor colour;
        } kinds[] = {{0xD0, RTD_TEMP, QColor(120, 60, 170)},
                     {0xD3, EXT_TEMP, QColor(0, 140, 140)},
                     {0xD4, INT_TEMP, QColor(230, 120, 0)}};
        // Each event code gets its own line. AddLines is called separately for each, so clock
        // steps are looked for within one sensor's points; a code without points adds no series.
        for (const auto& k : kinds) {
            std::vector<const TSeriesPoint*> points;
            for (const TSeriesPoint& p : a.Temperature)
                if (p.Code == k.code) points.push_back(&p);
            AddLines(chart, x, y, QString(k.name), k.colour, points, [](std::uint32_t v) { return double(v); });
        }
        if (!a.HeatAlarms.empty()) {
            // A heat alarm without a temperature sits at the top of the axis.
            auto* heat = Marks(tr("Heat alarm"), kHeatColour, QScatterSeries::MarkerShapeTriangle);
            for (const TMark& m : a.HeatAlarms)
                heat->append(double(AxisMSecs(m.Time)), m.Value ? double(*m.Value) : y->max());
            Attach(chart, heat, x, y);
        }
    }
    SetChart(chtTemperature, chart);
}

void TformCharts::showEventsPerDay()
{
    const TLogAnalysis& a = analysis_;
    QChart* chart = NewChart(tr("Alarms, messages and acknowledgements per day"));
    int days = 0;
    if (HasData(chEventsPerDay)) {
        const struct {
            QString name;
            QColor colour;
            // A pointer to the count's member lets one loop serve all five kinds. The order here
            // is the order of stacking and of the legend.
            int TDayCounts::*count;
        } kinds[] = {{tr("Alarms"), QColor(255, 0, 0), &TDayCounts::Alarms},
                     {QString(EVACUATE), QColor(225, 113, 0), &TDayCounts::Evacuate},
                     {QString(ROLL_CALL), QColor(55, 55, 255), &TDayCounts::RollCall},
                     {QString(PAR_CHECK), QColor(0, 121, 0), &TDayCounts::ParCheck},
                     {tr("Acknowledgements"), QColor(150, 150, 150), &TDayCounts::Acks}};
        auto* series = new QStackedBarSeries;
        QStringList categories;
        QList<QBarSet*> sets;
        for (const auto& k : kinds) {
            auto* set = new QBarSet(k.name);
            set->setColor(k.colour);
            set->setBorderColor(k.colour.darker(120));
            sets << set;
        }
        int most = 0;
        for (const TDayCounts& d : a.Days) {
            int total = 0;
            for (const auto& k : kinds) total += d.*k.count;
            // Skipped days get no category, so neighbouring bars may be more than one day apart.
            if (total == 0) continue;  // a day of housekeeping only
            most = std::max(most, total);
            categories << QString::fromStdString(FormatIsoDate(d.Day));
            // Zeros are appended too. Each set needs exactly one value per category, or its later
            // values would slide to the wrong day.
            for (std::size_t i = 0; i < std::size(kinds); ++i) *sets[qsizetype(i)] << d.*kinds[i].count;
        }
        days = int(categories.size());
        // The series takes over the bar sets, and the chart takes over the series below.
        series->append(sets);
        series->setBarWidth(0.8);
        chart->addSeries(series);
        auto* x = new QBarCategoryAxis;
        x->append(categories);
        x->setLabelsAngle(-90);
        chart->addAxis(x, Qt::AlignBottom);
        series->attachAxis(x);
        auto* y = new QValueAxis;
        y->setRange(0, most);
        y->setLabelFormat(QStringLiteral("%d"));
        // At most ten intervals, and no more than there are whole counts: a highest day of 4 gives
        // 5 ticks, 0 to 4. applyNiceNumbers then rounds the range and the ticks, for instance for
        // a highest day of 37.
        y->setTickCount(std::min(most, 10) + 1);
        y->applyNiceNumbers();
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
    }
    SetChart(chtEventsPerDay, chart);
    // Up to 20 days the width stays at 560, as 120 + 20 * 22 is just that; 40 days need 1000.
    // Without data days is 0 and the width falls back to 560.
    chtEventsPerDay->setMinimumWidth(std::max(560, 120 + days * kDayWidth));
}

void TformCharts::showAckTimes()
{
    const TLogAnalysis& a = analysis_;
    // Holds back repainting while the cells are filled; it must be switched on again below.
    tblAckTimes->setUpdatesEnabled(false);
    // Needed because unanswered rows set only three cells. Without it the last two would keep the
    // answer times of an earlier log.
    tblAckTimes->clearContents();
    tblAckTimes->setRowCount(int(a.Messages.size()));
    const QColor unanswered(190, 0, 0);
    for (int row = 0; row < int(a.Messages.size()); ++row) {
        const TMessage& m = a.Messages[std::size_t(row)];
        // Row titles are the grid's order numbers, to find the message in the log.
        tblAckTimes->setVerticalHeaderItem(row, new QTableWidgetItem(QString::number(m.Order)));
        tblAckTimes->setItem(row, 0, Cell(QString(MessageText(m.Kind))));
        tblAckTimes->setItem(row, 1, Cell(Iso(m.Sent)));
        if (!m.Answered()) {
            auto* item = Cell(tr("Unanswered"));
            item->setForeground(unanswered);
            tblAckTimes->setItem(row, 2, item);
            continue;
        }
        tblAckTimes->setItem(row, 2, Cell(QString(AckText(m.AckCode))));
        tblAckTimes->setItem(row, 3, Cell(Iso(m.AckTime)));
        // Empty when the clock stepped back between message and answer. Both times are still
        // shown, but no duration is worked out from them.
        const auto s = m.AckSeconds();
        tblAckTimes->setItem(row, 4, Cell(s ? Duration(*s) : tr("unknown (the clock went back)"),
                                          Qt::AlignRight | Qt::AlignVCenter));
    }
    tblAckTimes->resizeColumnsToContents();
    tblAckTimes->setUpdatesEnabled(true);

    QStringList parts;
    for (TMessageKind k : {TMessageKind::Evacuate, TMessageKind::RollCall, TMessageKind::ParCheck})
        parts << tr("%1: %2 sent, %3 answered").arg(QString(MessageText(k))).arg(a.Sent(k)).arg(a.Answered(k));
    QString text = parts.join(QStringLiteral(" \u00b7 ")) + QLatin1Char('.');
    // AckMax is read without a test, so it must have a value whenever AckMedian has one.
    if (const auto median = a.AckMedian())
        text += tr(" Time to answer: median %1, longest %2.").arg(Duration(*median), Duration(*a.AckMax()));
    if (a.UnmatchedAcks > 0)
        text += tr(" %1 acknowledgements found no message waiting for them.").arg(a.UnmatchedAcks);
    lblAckSummary->setText(text);
}

void TformCharts::showPower()
{
    const TLogAnalysis& a = analysis_;
    tblPower->setUpdatesEnabled(false);
    tblPower->clearContents();
    tblPower->setRowCount(int(a.Power.size()));
    for (int row = 0; row < int(a.Power.size()); ++row) {
        const TPowerPeriod& p = a.Power[std::size_t(row)];
        QStringList notes;
        // A period can lack its start, its end or both; with both missing the two notes are joined
        // by a semicolon. Start and End are shown in either case.
        if (!p.TurnOn) notes << tr("the log begins while on");
        if (!p.TurnOff) notes << tr("no \"Turn Off\": until its last entry");
        tblPower->setItem(row, 0, Cell(Iso(p.Start)));
        tblPower->setItem(row, 1, Cell(Iso(p.End)));
        tblPower->setItem(row, 2, Cell(Duration(p.Seconds), Qt::AlignRight | Qt::AlignVCenter));
        tblPower->setItem(row, 3, Cell(notes.join(QStringLiteral("; "))));
    }
    tblPower->resizeColumnsToContents();
    tblPower->setUpdatesEnabled(true);
}

// Runs on each tab change and after each load, so that saving is offered only for a tab with data.
void TformCharts::updateButtons()
{
    const bool data = HasData(TChart(tabCharts->currentIndex()));
    btnSavePng->setEnabled(data);
    btnSaveSvg->setEnabled(data);
}

// Gives the widget to be drawn into the image. For events per day this is the chart itself and not
// its scroll area, so the image has the full width and not just the part in view.
QWidget* TformCharts::exportWidget(TChart chart) const
{
    switch (chart) {
    case chBattery: return chtBattery;
    case chTemperature: return chtTemperature;
    case chEventsPerDay: return chtEventsPerDay;
    case chAckTimes: return ackPage_;
    case chPower: return tblPower;
    default: return nullptr;
    }
}

// Saves one page in the format named by the file's suffix, in upper or lower case. Returns false
// with a reason in error, which may be null if the caller does not want it.
bool TformCharts::ExportChart(TChart chart, const QString& FileName, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QWidget* w = exportWidget(chart);
    if (!w || !HasData(chart)) return fail(tr("There is no data to save."));
    // A view is saved as it shows; a page never shown has no size, so it is shown first.
    if (!isVisible()) return fail(tr("The charts window is not open."));
    // Brings the page to the front before its size is read below; this also changes the tab the
    // user sees.
    tabCharts->setCurrentIndex(chart);
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(FileName);
        svg.setSize(w->size());
        // The view box matches the widget's size, so one unit in the SVG is one pixel of the
        // widget.
        svg.setViewBox(QRect(QPoint(0, 0), w->size()));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (!painter.begin(&svg)) return fail(tr("Cannot write \"%1\".").arg(FileName));
        w->render(&painter);
        // Ending the painting completes the file, so a failure here is reported as a failed write
        // too.
        if (!painter.end()) return fail(tr("Cannot write \"%1\".").arg(FileName));
        return true;
    }
    if (suffix == u"png") {
        if (!w->grab().save(FileName, "PNG")) return fail(tr("Cannot write \"%1\".").arg(FileName));
        return true;
    }
    return fail(tr("Charts are saved as .png or .svg files."));
}

void TformCharts::btnSaveClick(const QString& suffix)
{
    const TChart chart = TChart(tabCharts->currentIndex());
    const QFileInfo log(fileName_);
    // Proposes a name beside the log: "site.1.bin" gives "site.1-battery.png", as completeBaseName
    // drops only the last suffix. All three parts are filled in by one arg call, so a "%2" in the
    // log's name is left alone.
    const QString proposed =
        log.dir().filePath(QStringLiteral("%1-%2.%3").arg(log.completeBaseName(), kChartNames[chart], suffix));
    const QString filter = suffix == u"svg" ? tr("SVG image (*.svg)") : tr("PNG image (*.png)");
    QString name = QFileDialog::getSaveFileName(this, tr("Save Chart"), proposed, filter);
    // An empty name means that the user cancelled.
    if (name.isEmpty()) return;
    // ExportChart picks the format by suffix, so a name typed without one gets that of the button
    // pressed. A suffix the user did type is kept and decides the format.
    if (QFileInfo(name).suffix().isEmpty()) name += QLatin1Char('.') + suffix;
    QString error;
    if (!ExportChart(chart, name, &error)) QMessageBox::warning(this, tr("Save Chart"), error);
}

}  // namespace myrk5
