#include "logui/chartsform.h"

#include <QAbstractTableModel>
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
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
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

const QColor kBatteryColour(40, 90, 200);
const QColor kLowColour(200, 0, 0);
const QColor kHeatColour(255, 0, 0);

QString Iso(std::int64_t t) { return QString::fromStdString(FormatIsoTime(t)); }

// Device time as the axis shows it: the clock's reading, in the local zone the
// axis labels are written in. The zone is asked once per day, not per point.
qint64 AxisMSecs(std::int64_t t)
{
    static thread_local std::int64_t cachedDay = kNoTime;
    static thread_local qint64 cachedMidnight = 0;
    const std::int64_t day = DeviceDay(t);
    if (day != cachedDay) {
        const TCivilTime c = CivilTime(day * 86400);
        cachedMidnight = QDateTime(QDate(c.Year, c.Month, c.Day), QTime(0, 0)).toMSecsSinceEpoch();
        cachedDay = day;
    }
    return cachedMidnight + (t - day * 86400) * 1000;
}

QString Duration(std::int64_t s)
{
    const std::int64_t days = s / 86400;
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(hms) : hms;
}

QString Volts(std::uint32_t hundredths) { return QLocale().toString(hundredths / 100.0, 'f', 2) + QStringLiteral(" V"); }

QLatin1StringView MessageText(TMessageKind k)
{
    switch (k) {
    case TMessageKind::Evacuate: return EVACUATE;
    case TMessageKind::RollCall: return ROLL_CALL;
    case TMessageKind::ParCheck: return PAR_CHECK;
    }
    return {};
}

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

QChart* NewChart(const QString& title)
{
    auto* chart = new QChart;
    chart->setTitle(title);
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setMargins(QMargins(6, 6, 6, 6));
    return chart;
}

// Smoothing costs more than it shows on a dense chart, so dense charts go without.
constexpr qsizetype kSmoothPoints = 400;

// Replaces the view's chart; the view owns and deletes the old one.
void SetChart(QChartView* view, QChart* chart, qsizetype points = 0)
{
    view->setRenderHint(QPainter::Antialiasing, points <= kSmoothPoints);
    QChart* old = view->chart();
    view->setChart(chart);
    delete old;
}

// A time axis over the device times lo..hi whose ticks fall on whole days, or
// on whole hours for a short log.
QDateTimeAxis* TimeAxis(QChart* chart, std::int64_t lo, std::int64_t hi)
{
    const bool days = hi - lo > 2 * 86400;
    const std::int64_t unit = days ? 86400 : 3600;
    lo = lo / unit * unit;
    std::int64_t units = std::max<std::int64_t>(1, (hi - lo + unit - 1) / unit);
    const std::int64_t step = (units + 11) / 12;  // at most 13 ticks
    units = (units + step - 1) / step * step;
    hi = lo + units * unit;
    auto* x = new QDateTimeAxis;
    x->setFormat(days ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("MM-dd hh:mm"));
    x->setTickCount(int(units / step) + 1);
    x->setLabelsAngle(units / step > 7 ? -45 : 0);
    x->setRange(QDateTime::fromMSecsSinceEpoch(AxisMSecs(lo)), QDateTime::fromMSecsSinceEpoch(AxisMSecs(hi)));
    chart->addAxis(x, Qt::AlignBottom);
    return x;
}

// A value axis over lo..hi with a little room, ticks on round numbers.
QValueAxis* ValueAxis(QChart* chart, double lo, double hi, double pad, const QString& format, const QString& title)
{
    lo -= pad;
    hi += pad;
    const double rough = (hi - lo) / 6;
    const double magnitude = std::pow(10.0, std::floor(std::log10(rough)));
    double step = magnitude;
    for (double m : {2.0, 5.0, 10.0})
        if (step < rough) step = magnitude * m;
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

void Attach(QChart* chart, QAbstractSeries* s, QAbstractAxis* x, QAbstractAxis* y)
{
    chart->addSeries(s);
    s->attachAxis(x);
    s->attachAxis(y);
}

enum class TMarkShape { Square, Triangle, Dot };

// Moments of interest as markers without a line. Drawn from one image rather
// than a scatter series, which makes an item per point and opens slowly.
QLineSeries* Marks(const QString& name, const QColor& colour, TMarkShape shape, int size = 11)
{
    const qreal side = size;
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(colour.darker());
    p.setBrush(colour);
    if (shape == TMarkShape::Square) {
        p.drawRect(QRectF(0.5, 0.5, side - 1, side - 1));
    } else if (shape == TMarkShape::Dot) {
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(0, 0, side, side));
    } else {
        const QPointF corners[] = {{side / 2.0, 0.5}, {side - 0.5, side - 0.5}, {0.5, side - 0.5}};
        p.drawPolygon(corners, 3);
    }
    p.end();
    auto* s = new QLineSeries;
    s->setName(name);
    QPen none(colour);
    none.setStyle(Qt::NoPen);
    s->setPen(none);
    s->setLightMarker(image);
    s->setMarkerSize(side);
    return s;
}

// The points of one series as lines, a new line wherever the clock stepped
// back so that no line runs back in time; with many steps, points only.
void AddLines(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QString& name, const QColor& colour,
                     const std::vector<const TSeriesPoint*>& points, const std::function<double(std::uint32_t)>& value)
{
    std::vector<QList<QPointF>> lines;
    std::int64_t previous = kNoTime;
    for (const TSeriesPoint* p : points) {
        if (lines.empty() || IsClockJump(previous, p->Time)) lines.emplace_back();
        lines.back().append(QPointF(double(AxisMSecs(p->Time)), value(p->Value)));
        previous = p->Time;
    }
    if (lines.empty()) return;
    if (lines.size() > kMaxLines) {
        QLineSeries* dots = Marks(name, colour, TMarkShape::Dot, 5);
        for (const QList<QPointF>& l : lines) dots->append(l);
        Attach(chart, dots, x, y);
        return;
    }
    const bool fewPoints = points.size() <= 60;
    // A hair line draws a dense series several times faster than a wide one.
    const bool dense = points.size() > 200;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        auto* line = new QLineSeries;
        line->setName(name);
        QPen pen(colour);
        pen.setWidthF(dense ? 1.0 : 2.0);
        pen.setCosmetic(dense);
        line->setPen(pen);
        // A line of one point draws nothing without its marker.
        line->setPointsVisible(fewPoints || lines[i].size() == 1);
        line->replace(lines[i]);
        Attach(chart, line, x, y);
        if (i > 0)
            for (QLegendMarker* m : chart->legend()->markers(line)) m->setVisible(false);
    }
}

QTableView* NewTable(QAbstractItemModel* model, const char* name, QWidget* parent)
{
    auto* t = new QTableView(parent);
    t->setObjectName(name);
    t->setModel(model);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->verticalHeader()->setDefaultSectionSize(22);
    // Column widths from the first rows only: a long table costs no more to size.
    t->horizontalHeader()->setResizeContentsPrecision(64);
    t->verticalHeader()->setResizeContentsPrecision(64);
    return t;
}

const char* kChartNames[] = {"battery", "temperature", "events-per-day", "acknowledgements", "power"};

}  // namespace

// A read-only table whose cells are worked out only when shown.
class TextTableModel : public QAbstractTableModel {
public:
    using CellFn = std::function<QVariant(int row, int column, int role)>;
    using RowTitleFn = std::function<QString(int row)>;

    TextTableModel(QStringList titles, QObject* parent) : QAbstractTableModel(parent), titles_(std::move(titles)) {}

    void Reset(int rows, CellFn cell, RowTitleFn rowTitle = {})
    {
        beginResetModel();
        rows_ = rows;
        cell_ = std::move(cell);
        rowTitle_ = std::move(rowTitle);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(titles_.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && cell_ ? cell_(index.row(), index.column(), role) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole) return {};
        if (orientation == Qt::Horizontal) return titles_.value(section);
        return rowTitle_ ? rowTitle_(section) : QString::number(section + 1);
    }

private:
    QStringList titles_;
    int rows_ = 0;
    CellFn cell_;
    RowTitleFn rowTitle_;
};

TformCharts::TformCharts(QWidget* parent) : QWidget(parent)
{
    setWindowFlag(Qt::Window);
    setObjectName("formCharts");
    setWindowTitle(tr("Charts"));
    buildLayout();
    resize(1000, 680);
    // Nothing loaded yet: every page says so; nothing is drawn until a log is shown.
    analysis_.Error = tr("No log is loaded. Open or download a log first.");
    showSummary();
    for (QStackedWidget* page : pages_) page->setCurrentIndex(1);
    std::fill(std::begin(built_), std::end(built_), true);
    updateButtons();
}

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
    stack->addWidget(content);
    stack->addWidget(label);
    pages_[chart] = stack;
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
    dayScroll->setWidgetResizable(true);
    dayScroll->setFrameShape(QFrame::NoFrame);

    ackPage_ = new QWidget(this);
    auto* ackLayout = new QVBoxLayout(ackPage_);
    ackLayout->setContentsMargins(0, 0, 0, 0);
    lblAckSummary = new QLabel(ackPage_);
    lblAckSummary->setObjectName("lblAckSummary");
    lblAckSummary->setWordWrap(true);
    ackModel_ = new TextTableModel({tr("Message"), tr("Sent"), tr("Answered by"), tr("Answered"), tr("Time to answer")},
                                   this);
    tblAckTimes = NewTable(ackModel_, "tblAckTimes", ackPage_);
    ackLayout->addWidget(lblAckSummary);
    ackLayout->addWidget(tblAckTimes, 1);
    powerModel_ = new TextTableModel({tr("On from"), tr("On until"), tr("Time on"), tr("Note")}, this);
    tblPower = NewTable(powerModel_, "tblPower", this);
    tblPower->horizontalHeader()->setStretchLastSection(true);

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

    connect(tabCharts, &QTabWidget::currentChanged, this, [this](int index) {
        buildPage(index);
        updateButtons();
    });
    connect(btnSavePng, &QPushButton::clicked, this, [this] { btnSaveClick(QStringLiteral("png")); });
    connect(btnSaveSvg, &QPushButton::clicked, this, [this] { btnSaveClick(QStringLiteral("svg")); });
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

TformCharts* TformCharts::ShowFor(QWidget* owner, const QString& FileName, bool FactoryMode)
{
    auto* charts = owner->findChild<TformCharts*>();
    if (!charts)
        charts = new TformCharts(owner);
    charts->ShowLog(FileName, FactoryMode);
    charts->show();
    charts->raise();
    charts->activateWindow();
    return charts;
}

void TformCharts::Follow(QWidget* owner, const QString& FileName, bool FactoryMode)
{
    if (auto* charts = owner->findChild<TformCharts*>(); charts && charts->isVisible())
        charts->ShowLog(FileName, FactoryMode);
}

void TformCharts::ShowLog(const QString& FileName, bool FactoryMode)
{
    fileName_ = FileName;
    if (FileName.isEmpty()) {
        analysis_ = TLogAnalysis{};
        analysis_.Error = tr("No log is loaded. Open or download a log first.");
    } else {
        analysis_ = AnalyseLogFile(FileName, FactoryMode);
    }
    setWindowTitle(FileName.isEmpty() ? tr("Charts") : tr("Charts - %1").arg(QFileInfo(FileName).fileName()));
    showSummary();
    for (int c = 0; c < kChartCount; ++c) {
        built_[c] = false;
        pages_[c]->setCurrentIndex(HasData(TChart(c)) ? 0 : 1);
    }
    buildPage(tabCharts->currentIndex());
    updateButtons();
}

void TformCharts::buildPage(int chart)
{
    if (chart < 0 || chart >= kChartCount || built_[chart]) return;
    built_[chart] = true;
    switch (chart) {
    case chBattery: showBattery(); break;
    case chTemperature: showTemperature(); break;
    case chEventsPerDay: showEventsPerDay(); break;
    case chAckTimes: showAckTimes(); break;
    case chPower: showPower(); break;
    }
}

bool TformCharts::HasData(TChart chart) const
{
    const TLogAnalysis& a = analysis_;
    switch (chart) {
    case chBattery: return !a.Battery.empty() || !a.BatteryLow.empty();
    case chTemperature: return !a.Temperature.empty() || !a.HeatAlarms.empty();
    case chEventsPerDay:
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
    if (!a.ok()) {
        lblSummary->setText(a.Error);
        return;
    }
    QStringList lines;
    const QString name = QFileInfo(fileName_).fileName();
    if (a.First == kNoTime)
        lines << tr("%1: %Ln entries, none with a valid time.", nullptr, int(a.Entries)).arg(name);
    else
        lines << tr("%1: %Ln entries from %2 to %3 on %4 days.", nullptr, int(a.Entries))
                     .arg(name, Iso(a.First), Iso(a.Last))
                     .arg(a.Days.size());

    QStringList facts;
    if (a.Used() == 0) facts << tr("Nothing to chart");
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
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = kNoTime;
        std::uint32_t vlo = std::numeric_limits<std::uint32_t>::max(), vhi = 0;
        std::vector<const TSeriesPoint*> points;
        for (const TSeriesPoint& p : a.Battery) {
            points.push_back(&p);
            vlo = std::min(vlo, p.Value);
            vhi = std::max(vhi, p.Value);
        }
        for (const TMark& m : a.BatteryLow) {
            lo = std::min(lo, m.Time);
            hi = std::max(hi, m.Time);
        }
        for (const TSeriesPoint* p : points) {
            lo = std::min(lo, p->Time);
            hi = std::max(hi, p->Time);
        }
        if (points.empty()) vlo = vhi = 0;
        auto* x = TimeAxis(chart, lo, hi);
        auto* y = ValueAxis(chart, vlo / 100.0, vhi / 100.0, 0.05, QStringLiteral("%.2f"), tr("Volts"));
        AddLines(chart, x, y, tr("Battery (V)"), kBatteryColour, points, [](std::uint32_t v) { return v / 100.0; });
        // A "Battery Low" without a reading sits on the axis floor.
        auto* low = Marks(QString(BATTERY_LOW), kLowColour, TMarkShape::Square);
        for (const TMark& m : a.BatteryLow)
            low->append(double(AxisMSecs(m.Time)), m.Value ? *m.Value / 100.0 : y->min());
        Attach(chart, low, x, y);
    }
    SetChart(chtBattery, chart, qsizetype(a.Battery.size() + a.BatteryLow.size()));
}

void TformCharts::showTemperature()
{
    const TLogAnalysis& a = analysis_;
    QChart* chart = NewChart(tr("Temperatures"));
    if (HasData(chTemperature)) {
        std::int64_t lo = std::numeric_limits<std::int64_t>::max(), hi = kNoTime;
        double vlo = std::numeric_limits<double>::max(), vhi = std::numeric_limits<double>::lowest();
        const auto see = [&](std::int64_t t, std::optional<double> v) {
            lo = std::min(lo, t);
            hi = std::max(hi, t);
            if (v) {
                vlo = std::min(vlo, *v);
                vhi = std::max(vhi, *v);
            }
        };
        for (const TSeriesPoint& p : a.Temperature) see(p.Time, double(p.Value));
        for (const TMark& m : a.HeatAlarms)
            see(m.Time, m.Value ? std::optional<double>(*m.Value) : std::nullopt);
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
        for (const auto& k : kinds) {
            std::vector<const TSeriesPoint*> points;
            for (const TSeriesPoint& p : a.Temperature)
                if (p.Code == k.code) points.push_back(&p);
            AddLines(chart, x, y, QString(k.name), k.colour, points, [](std::uint32_t v) { return double(v); });
        }
        if (!a.HeatAlarms.empty()) {
            // A heat alarm without a temperature sits at the top of the axis.
            auto* heat = Marks(tr("Heat alarm"), kHeatColour, TMarkShape::Triangle);
            for (const TMark& m : a.HeatAlarms)
                heat->append(double(AxisMSecs(m.Time)), m.Value ? double(*m.Value) : y->max());
            Attach(chart, heat, x, y);
        }
    }
    SetChart(chtTemperature, chart, qsizetype(a.Temperature.size() + a.HeatAlarms.size()));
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
            if (total == 0) continue;  // a day of housekeeping only
            most = std::max(most, total);
            categories << QString::fromStdString(FormatIsoDate(d.Day));
            for (std::size_t i = 0; i < std::size(kinds); ++i) *sets[qsizetype(i)] << d.*kinds[i].count;
        }
        days = int(categories.size());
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
        y->setTickCount(std::min(most, 10) + 1);
        y->applyNiceNumbers();
        chart->addAxis(y, Qt::AlignLeft);
        series->attachAxis(y);
    }
    SetChart(chtEventsPerDay, chart);
    chtEventsPerDay->setMinimumWidth(std::max(560, 120 + days * kDayWidth));
}

void TformCharts::showAckTimes()
{
    const TLogAnalysis& a = analysis_;
    ackModel_->Reset(
        int(a.Messages.size()),
        [this](int row, int column, int role) -> QVariant {
            const TMessage& m = analysis_.Messages[std::size_t(row)];
            if (role == Qt::ForegroundRole)
                return column == 2 && !m.Answered() ? QVariant(QColor(190, 0, 0)) : QVariant();
            if (role == Qt::TextAlignmentRole)
                return column == 4 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
            if (role != Qt::DisplayRole) return {};
            switch (column) {
            case 0: return QString(MessageText(m.Kind));
            case 1: return Iso(m.Sent);
            case 2: return m.Answered() ? QString(AckText(m.AckCode)) : tr("Unanswered");
            case 3: return m.Answered() ? Iso(m.AckTime) : QString();
            case 4:
                if (!m.Answered()) return QString();
                if (const auto s = m.AckSeconds()) return Duration(*s);
                return tr("unknown (the clock went back)");
            default: return {};
            }
        },
        // Row titles are the grid's order numbers, to find the message in the log.
        [this](int row) { return QString::number(analysis_.Messages[std::size_t(row)].Order); });
    tblAckTimes->resizeColumnsToContents();

    QStringList parts;
    for (TMessageKind k : {TMessageKind::Evacuate, TMessageKind::RollCall, TMessageKind::ParCheck})
        parts << tr("%1: %2 sent, %3 answered").arg(QString(MessageText(k))).arg(a.Sent(k)).arg(a.Answered(k));
    QString text = parts.join(QStringLiteral(" \u00b7 ")) + QLatin1Char('.');
    if (const auto median = a.AckMedian())
        text += tr(" Time to answer: median %1, longest %2.").arg(Duration(*median), Duration(*a.AckMax()));
    if (a.UnmatchedAcks > 0)
        text += tr(" %1 acknowledgements found no message waiting for them.").arg(a.UnmatchedAcks);
    lblAckSummary->setText(text);
}

void TformCharts::showPower()
{
    powerModel_->Reset(int(analysis_.Power.size()), [this](int row, int column, int role) -> QVariant {
        const TPowerPeriod& p = analysis_.Power[std::size_t(row)];
        if (role == Qt::TextAlignmentRole)
            return column == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role != Qt::DisplayRole) return {};
        switch (column) {
        case 0: return Iso(p.Start);
        case 1: return Iso(p.End);
        case 2: return Duration(p.Seconds);
        case 3: {
            QStringList notes;
            if (!p.TurnOn) notes << tr("the log begins while on");
            if (!p.TurnOff) notes << tr("no \"Turn Off\": until its last entry");
            return notes.join(QStringLiteral("; "));
        }
        default: return {};
        }
    });
    tblPower->resizeColumnsToContents();
}

void TformCharts::updateButtons()
{
    const bool has = HasData(TChart(tabCharts->currentIndex()));
    btnSavePng->setEnabled(has);
    btnSaveSvg->setEnabled(has);
}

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
    tabCharts->setCurrentIndex(chart);
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(FileName);
        svg.setSize(w->size());
        svg.setViewBox(QRect(QPoint(0, 0), w->size()));
        svg.setTitle(windowTitle());
        QPainter painter;
        if (!painter.begin(&svg)) return fail(tr("Cannot write \"%1\".").arg(FileName));
        w->render(&painter);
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
    const QString proposed =
        log.dir().filePath(QStringLiteral("%1-%2.%3").arg(log.completeBaseName(), kChartNames[chart], suffix));
    const QString filter = suffix == u"svg" ? tr("SVG image (*.svg)") : tr("PNG image (*.png)");
    QString name = QFileDialog::getSaveFileName(this, tr("Save Chart"), proposed, filter);
    if (name.isEmpty()) return;
    if (QFileInfo(name).suffix().isEmpty()) name += QLatin1Char('.') + suffix;
    QString error;
    if (!ExportChart(chart, name, &error)) QMessageBox::warning(this, tr("Save Chart"), error);
}

}  // namespace myrk5

#include "moc_chartsform.cpp"
