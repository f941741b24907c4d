#include "logui/chartsform.h"

#include <QAbstractTableModel>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QSvgGenerator>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>

#include "log/catalogue.h"
#include "log/logdocument.h"
#include "logui/chartview.h"

namespace myrk5 {

namespace {

// More steps back of the clock than this and a series is drawn as points only.
constexpr std::size_t kMaxLines = 24;
// A saved chart of a window never shown gets this size.
const QSize kExportSize(1000, 600);

const QColor kBatteryColour(40, 90, 200);
const QColor kLowColour(200, 0, 0);
const QColor kHeatColour(255, 0, 0);
const QColor kAlarmColour(255, 0, 0);
const QColor kEvacuateColour(225, 113, 0);
const QColor kRollCallColour(55, 55, 255);
const QColor kParCheckColour(0, 121, 0);
const QColor kAckColour(150, 150, 150);
const QColor kPowerColour(60, 150, 60);

QString Iso(std::int64_t t) { return QString::fromStdString(FormatIsoTime(t)); }

QString Duration(std::int64_t s)
{
    const std::int64_t days = s / 86400;
    const QString hms = QStringLiteral("%1:%2:%3")
                            .arg(s / 3600 % 24, 2, 10, QLatin1Char('0'))
                            .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QStringLiteral("%1 d %2").arg(days).arg(hms) : hms;
}

QString Volts(std::uint32_t hundredths)
{
    return QLocale().toString(hundredths / 100.0, 'f', 2) + QStringLiteral(" V");
}

// "1 alarm", "3 alarms".
QString Count(std::int64_t n, const QString& one, const QString& many)
{
    return QStringLiteral("%1 %2").arg(n).arg(n == 1 ? one : many);
}

QString Times(std::int64_t n)
{
    if (n == 1)
        return QStringLiteral("once");
    if (n == 2)
        return QStringLiteral("twice");
    return QStringLiteral("%1 times").arg(n);
}

QLatin1StringView MessageText(MessageKind k)
{
    switch (k) {
    case MessageKind::Evacuate: return EVACUATE;
    case MessageKind::RollCall: return ROLL_CALL;
    case MessageKind::ParCheck: return PAR_CHECK;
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

// A scale for durations whose numbers stay readable: seconds, minutes, hours or days.
struct DurationUnit {
    double seconds;
    QString name;
};
DurationUnit UnitFor(std::int64_t longest)
{
    if (longest <= 180)
        return {1, QStringLiteral("s")};
    if (longest <= 180 * 60)
        return {60, QStringLiteral("min")};
    if (longest <= 72 * 3600)
        return {3600, QStringLiteral("h")};
    return {86400, QStringLiteral("d")};
}

ChartData TimeChart(const QString& title, const QString& yTitle)
{
    ChartData d;
    d.title = title;
    d.xTitle = QObject::tr("Device time");
    d.yTitle = yTitle;
    return d;
}

// The points of one series as lines, a new line wherever the clock stepped
// back so that no line runs back in time; with many steps, points only.
ChartSeries Lines(const QString& name, const QColor& colour, const std::vector<SeriesPoint>& points,
                  const std::function<bool(const SeriesPoint&)>& take, double scale)
{
    ChartSeries s {name, colour};
    std::int64_t previous = kNoTime;
    std::size_t count = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const SeriesPoint& p = points[i];
        if (!take(p))
            continue;
        if (s.pieces.empty() || IsClockJump(previous, p.Time))
            s.pieces.emplace_back();
        s.pieces.back().push_back({double(p.Time), p.Value / scale, int(i)});
        previous = p.Time;
        ++count;
    }
    if (s.pieces.size() > kMaxLines) {
        std::vector<ChartPoint> all;
        for (const auto& piece : s.pieces)
            all.insert(all.end(), piece.begin(), piece.end());
        s.pieces = {std::move(all)};
        s.shape = ChartShape::Dot;
        s.markSize = 5;
    }
    s.showPoints = count <= 60;
    return s;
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

} // namespace

// A read-only table whose cells are worked out only when shown.
class TextTableModel : public QAbstractTableModel {
public:
    using CellFn = std::function<QVariant(int row, int column, int role)>;
    using RowTitleFn = std::function<QString(int row)>;

    TextTableModel(QStringList titles, QObject* parent) : QAbstractTableModel(parent), titles_(std::move(titles)) { }

    void Reset(int rows, CellFn cell, RowTitleFn rowTitle = {})
    {
        beginResetModel();
        rows_ = rows;
        cell_ = std::move(cell);
        rowTitle_ = std::move(rowTitle);
        endResetModel();
    }
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : int(titles_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        return index.isValid() && cell_ ? cell_(index.row(), index.column(), role) : QVariant();
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Horizontal)
            return titles_.value(section);
        return rowTitle_ ? rowTitle_(section) : QString::number(section + 1);
    }

private:
    QStringList titles_;
    int rows_ = 0;
    CellFn cell_;
    RowTitleFn rowTitle_;
};

ChartsForm::ChartsForm(QWidget* parent) : QWidget(parent)
{
    setWindowFlag(Qt::Window);
    setObjectName("formCharts");
    setWindowTitle(tr("Charts"));
    buildLayout();
    resize(1000, 680);
    // Nothing loaded yet: every page says so; nothing is drawn until a log is shown.
    analysis_.Error = tr("No log is loaded. Open or download a log first.");
    showSummary();
    for (QStackedWidget* page : pages_)
        page->setCurrentIndex(1);
    std::fill(std::begin(built_), std::end(built_), true);
    updateButtons();
}

QWidget* ChartsForm::makePage(Chart chart, QWidget* content, const QString& noData)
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

void ChartsForm::buildLayout()
{
    auto* outer = new QVBoxLayout(this);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName("lblSummary");
    lblSummary->setWordWrap(true);
    lblSummary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    outer->addWidget(lblSummary);

    tabCharts = new QTabWidget(this);
    tabCharts->setObjectName("tabCharts");
    const char* names[] = {"chtBattery", "chtTemperature", "chtEventsPerDay", "chtAckTimes", "chtPower"};
    for (int c = 0; c < kChartCount; ++c) {
        views_[c] = new ChartView(this);
        views_[c]->setObjectName(names[c]);
    }

    // The acknowledgements and the power periods: a chart over the table of them.
    auto* ackPage = new QWidget(this);
    auto* ackLayout = new QVBoxLayout(ackPage);
    ackLayout->setContentsMargins(0, 0, 0, 0);
    lblAckSummary = new QLabel(ackPage);
    lblAckSummary->setObjectName("lblAckSummary");
    lblAckSummary->setWordWrap(true);
    ackModel_ =
        new TextTableModel({tr("Message"), tr("Sent"), tr("Answered by"), tr("Answered"), tr("Time to answer")}, this);
    auto* ackSplit = new QSplitter(Qt::Vertical, ackPage);
    ackSplit->setChildrenCollapsible(false);
    ackSplit->addWidget(views_[chAckTimes]);
    tblAckTimes = NewTable(ackModel_, "tblAckTimes", ackSplit);
    ackSplit->addWidget(tblAckTimes);
    ackSplit->setStretchFactor(0, 3);
    ackSplit->setStretchFactor(1, 2);
    ackLayout->addWidget(lblAckSummary);
    ackLayout->addWidget(ackSplit, 1);

    powerModel_ = new TextTableModel({tr("On from"), tr("On until"), tr("Time on"), tr("Note")}, this);
    auto* powerSplit = new QSplitter(Qt::Vertical, this);
    powerSplit->setChildrenCollapsible(false);
    powerSplit->addWidget(views_[chPower]);
    tblPower = NewTable(powerModel_, "tblPower", powerSplit);
    tblPower->horizontalHeader()->setStretchLastSection(true);
    powerSplit->addWidget(tblPower);
    powerSplit->setStretchFactor(0, 3);
    powerSplit->setStretchFactor(1, 2);

    tabCharts->addTab(
        makePage(chBattery, views_[chBattery], tr("No data: this log holds no battery readings with a valid time.")),
        tr("Battery"));
    tabCharts->addTab(makePage(chTemperature, views_[chTemperature],
                               tr("No data: this log holds no temperature readings or heat alarms with a valid time.")),
                      tr("Temperature"));
    tabCharts->addTab(
        makePage(chEventsPerDay, views_[chEventsPerDay],
                 tr("No data: this log holds no alarms, messages or acknowledgements with a valid time.")),
        tr("Events per Day"));
    tabCharts->addTab(
        makePage(chAckTimes, ackPage,
                 tr("No data: this log holds no evacuate, roll call or par check messages with a valid time.")),
        tr("Acknowledgements"));
    tabCharts->addTab(makePage(chPower, powerSplit, tr("No data: this log holds no entries with a valid time.")),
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

ChartsForm* ChartsForm::ShowFor(QWidget* owner, const LogDocument* log)
{
    auto* charts = owner->findChild<ChartsForm*>();
    if (!charts)
        charts = new ChartsForm(owner);
    charts->setDocument(log);
    charts->show();
    charts->raise();
    charts->activateWindow();
    return charts;
}

void ChartsForm::setDocument(const LogDocument* log)
{
    if (log != log_) {
        if (log_)
            disconnect(log_, nullptr, this, nullptr);
        log_ = log;
        if (log_)
            connect(log_, &LogDocument::loaded, this, [this] {
                if (isVisible())
                    ShowLog();
            });
    }
    ShowLog();
}

void ChartsForm::ShowLog()
{
    const QString FileName = log_ ? log_->fileName() : QString();
    fileName_ = FileName;
    if (FileName.isEmpty()) {
        analysis_ = LogAnalysis {};
        analysis_.Error = tr("No log is loaded. Open or download a log first.");
    } else {
        analysis_ = Analyse(*log_);
    }
    setWindowTitle(FileName.isEmpty() ? tr("Charts") : tr("Charts - %1").arg(QFileInfo(FileName).fileName()));
    showSummary();
    for (int c = 0; c < kChartCount; ++c) {
        built_[c] = false;
        pages_[c]->setCurrentIndex(HasData(Chart(c)) ? 0 : 1);
    }
    buildPage(tabCharts->currentIndex());
    updateButtons();
}

void ChartsForm::buildPage(int chart)
{
    if (chart < 0 || chart >= kChartCount || built_[chart])
        return;
    built_[chart] = true;
    switch (chart) {
    case chBattery: showBattery(); break;
    case chTemperature: showTemperature(); break;
    case chEventsPerDay: showEventsPerDay(); break;
    case chAckTimes: showAckTimes(); break;
    case chPower: showPower(); break;
    }
}

bool ChartsForm::HasData(Chart chart) const
{
    const LogAnalysis& a = analysis_;
    switch (chart) {
    case chBattery: return !a.Battery.empty() || !a.BatteryLow.empty();
    case chTemperature: return !a.Temperature.empty() || !a.HeatAlarms.empty();
    case chEventsPerDay:
        return std::any_of(a.Days.begin(), a.Days.end(), [](const DayCounts& d) {
            return d.Alarms + d.Evacuate + d.RollCall + d.ParCheck + d.Acks > 0;
        });
    case chAckTimes: return !a.Messages.empty();
    case chPower: return !a.Power.empty();
    default: return false;
    }
}

void ChartsForm::showSummary()
{
    const LogAnalysis& a = analysis_;
    if (!a.ok()) {
        lblSummary->setText(a.Error);
        return;
    }
    QStringList lines;
    const QString name = QFileInfo(fileName_).fileName();
    const QString entries = Count(a.Entries, tr("entry"), tr("entries"));
    if (a.First == kNoTime)
        lines << tr("%1: %2, none with a valid time.").arg(name, entries);
    else
        lines << tr("%1: %2 from %3 to %4 on %5.")
                     .arg(name, entries, Iso(a.First), Iso(a.Last),
                          Count(std::int64_t(a.Days.size()), tr("day"), tr("days")));

    QStringList facts;
    if (a.Used() == 0)
        facts << tr("Nothing to chart.");
    if (a.BatteryMin) {
        QString battery = tr("Battery lowest %1, last %2").arg(Volts(*a.BatteryMin), Volts(*a.BatteryLast));
        if (const auto low = a.FirstBatteryLow())
            battery += tr(", first \"Battery Low\" at %1").arg(Iso(*low));
        facts << battery + QLatin1Char('.');
    } else if (const auto low = a.FirstBatteryLow()) {
        facts << tr("First \"Battery Low\" at %1.").arg(Iso(*low));
    }
    if (a.Used() > 0 && a.Alarms == 0)
        facts << tr("No alarms.");
    else if (a.Used() > 0 && a.HeatAlarms.empty())
        facts << Count(a.Alarms, tr("alarm"), tr("alarms")) + QLatin1Char('.');
    else if (a.Used() > 0) // heat alarms are alarms too
        facts << tr("%1 (%2).")
                     .arg(Count(a.Alarms, tr("alarm"), tr("alarms")),
                          Count(std::int64_t(a.HeatAlarms.size()), tr("heat alarm"), tr("heat alarms")));
    if (!a.Power.empty()) {
        facts << (a.PowerOn > 0 ? tr("Turned on %1, on for %2 in all.").arg(Times(a.PowerOn), Duration(a.TimeOn))
                                : tr("On for %1 in all.").arg(Duration(a.TimeOn)));
    }
    lines << facts.join(QLatin1Char(' '));

    QStringList notes;
    QStringList left;
    if (a.Damaged > 0)
        left << Count(a.Damaged, tr("damaged entry"), tr("damaged entries"));
    if (a.NoTime > 0)
        left << Count(a.NoTime, tr("entry without a valid time"), tr("entries without a valid time"));
    if (!left.isEmpty())
        notes << tr("%1 %2 left out.").arg(left.join(tr(" and ")), a.Damaged + a.NoTime == 1 ? tr("is") : tr("are"));
    if (a.ClockJumps > 0)
        notes << tr("The clock went back %1 in this log: lines are broken there, and times across a step back "
                    "are not counted.")
                     .arg(Times(a.ClockJumps));
    if (!notes.isEmpty())
        lines << notes.join(QLatin1Char(' '));
    lblSummary->setText(lines.join(QLatin1Char('\n')));
}

void ChartsForm::showBattery()
{
    const LogAnalysis& a = analysis_;
    ChartData d = TimeChart(tr("Battery voltage"), tr("Volts"));
    d.yPad = 0.05;
    d.yUnit = QStringLiteral(" V");
    d.yDecimals = 2;
    if (!a.Battery.empty())
        d.series.push_back(Lines(
            tr("Battery (V)"), kBatteryColour, a.Battery, [](const SeriesPoint&) { return true; }, 100));
    if (!a.BatteryLow.empty()) {
        // A "Battery Low" without a reading sits on the floor of the chart.
        ChartSeries low {QString(BATTERY_LOW), kLowColour, ChartShape::Square};
        low.pieces.emplace_back();
        for (std::size_t i = 0; i < a.BatteryLow.size(); ++i) {
            const Mark& m = a.BatteryLow[i];
            low.pieces.back().push_back({double(m.Time), m.Value ? *m.Value / 100.0 : kChartFloor, int(i)});
        }
        d.series.push_back(std::move(low));
    }
    views_[chBattery]->setChart(std::move(d));
}

void ChartsForm::showTemperature()
{
    const LogAnalysis& a = analysis_;
    ChartData d = TimeChart(tr("Temperatures"), tr("Degrees (\u00b0C)"));
    d.yPad = 1;
    d.yUnit = QStringLiteral(" \u00b0C");
    const struct {
        std::uint8_t code;
        QLatin1StringView name;
        QColor colour;
    } kinds[] = {{0xD0, RTD_TEMP, QColor(120, 60, 170)},
                 {0xD3, EXT_TEMP, QColor(0, 140, 140)},
                 {0xD4, INT_TEMP, QColor(230, 120, 0)}};
    for (const auto& k : kinds) {
        ChartSeries s = Lines(
            QString(k.name), k.colour, a.Temperature, [code = k.code](const SeriesPoint& p) { return p.Code == code; },
            1);
        if (!s.pieces.empty())
            d.series.push_back(std::move(s));
    }
    if (!a.HeatAlarms.empty()) {
        // A heat alarm without a temperature sits at the top of the chart.
        ChartSeries heat {tr("Heat alarm"), kHeatColour, ChartShape::Triangle};
        heat.markSize = 11;
        heat.pieces.emplace_back();
        for (std::size_t i = 0; i < a.HeatAlarms.size(); ++i) {
            const Mark& m = a.HeatAlarms[i];
            heat.pieces.back().push_back({double(m.Time), m.Value ? double(*m.Value) : kChartTop, int(i)});
        }
        d.series.push_back(std::move(heat));
    }
    views_[chTemperature]->setChart(std::move(d));
}

void ChartsForm::showEventsPerDay()
{
    const LogAnalysis& a = analysis_;
    ChartData d;
    d.title = tr("Alarms, messages and acknowledgements per day");
    d.xTitle = tr("Day (days without any of them are left out)");
    d.yTitle = tr("Events");
    d.yWhole = true;
    d.yFromZero = true;
    const struct {
        QString name;
        QColor colour;
        int DayCounts::*count;
    } kinds[] = {{tr("Alarms"), kAlarmColour, &DayCounts::Alarms},
                 {QString(EVACUATE), kEvacuateColour, &DayCounts::Evacuate},
                 {QString(ROLL_CALL), kRollCallColour, &DayCounts::RollCall},
                 {QString(PAR_CHECK), kParCheckColour, &DayCounts::ParCheck},
                 {tr("Acknowledgements"), kAckColour, &DayCounts::Acks}};
    for (const auto& k : kinds) {
        d.series.push_back({k.name, k.colour, ChartShape::Bar});
        d.series.back().pieces.emplace_back();
    }
    for (const DayCounts& day : a.Days) {
        int total = 0;
        for (const auto& k : kinds)
            total += day.*k.count;
        if (total == 0)
            continue; // a day of housekeeping only
        const double x = double(d.days.size());
        d.days << QString::fromStdString(FormatIsoDate(day.Day));
        for (std::size_t i = 0; i < std::size(kinds); ++i)
            d.series[i].pieces.back().push_back({x, double(day.*kinds[i].count)});
    }
    if (d.days.isEmpty())
        d.series.clear();
    views_[chEventsPerDay]->setChart(std::move(d));
}

void ChartsForm::showAckTimes()
{
    const LogAnalysis& a = analysis_;
    ackModel_->Reset(
        int(a.Messages.size()),
        [this](int row, int column, int role) -> QVariant {
            const RadioMessage& m = analysis_.Messages[std::size_t(row)];
            if (role == Qt::ForegroundRole)
                return column == 2 && !m.Answered() ? QVariant(QColor(190, 0, 0)) : QVariant();
            if (role == Qt::TextAlignmentRole)
                return column == 4 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
            if (role != Qt::DisplayRole)
                return {};
            switch (column) {
            case 0: return QString(MessageText(m.Kind));
            case 1: return Iso(m.Sent);
            case 2: return m.Answered() ? QString(AckText(m.AckCode)) : tr("Unanswered");
            case 3: return m.Answered() ? Iso(m.AckTime) : QString();
            case 4:
                if (!m.Answered())
                    return QString();
                if (const auto s = m.AckSeconds())
                    return Duration(*s);
                return tr("unknown (the clock went back)");
            default: return {};
            }
        },
        // Row titles are the grid's order numbers, to find the message in the log.
        [this](int row) { return QString::number(analysis_.Messages[std::size_t(row)].Order); });
    tblAckTimes->resizeColumnsToContents();

    QStringList parts;
    for (MessageKind k : {MessageKind::Evacuate, MessageKind::RollCall, MessageKind::ParCheck})
        parts << tr("%1: %2 sent, %3 answered").arg(QString(MessageText(k))).arg(a.Sent(k)).arg(a.Answered(k));
    QString text = parts.join(QStringLiteral(" \u00b7 ")) + QLatin1Char('.');
    if (const auto median = a.AckMedian())
        text += tr(" Time to answer: median %1, longest %2.").arg(Duration(*median), Duration(*a.AckMax()));
    if (a.UnmatchedAcks > 0)
        text += a.UnmatchedAcks == 1
            ? tr(" 1 acknowledgement found no message waiting for it.")
            : tr(" %1 acknowledgements found no message waiting for them.").arg(a.UnmatchedAcks);
    lblAckSummary->setText(text);

    // Each message at the time it was sent, as high as it took to answer; the
    // unanswered ones along the top. Answers across a step back of the clock are left out.
    const DurationUnit unit = UnitFor(a.AckMax().value_or(0));
    ChartData d = TimeChart(tr("Time to answer"), tr("Time to answer (%1)").arg(unit.name));
    d.xTitle = tr("Sent (device time)");
    d.yFromZero = true;
    const struct {
        MessageKind kind;
        QColor colour;
        ChartShape shape;
    } kinds[] = {{MessageKind::Evacuate, kEvacuateColour, ChartShape::Triangle},
                 {MessageKind::RollCall, kRollCallColour, ChartShape::Square},
                 {MessageKind::ParCheck, kParCheckColour, ChartShape::Dot}};
    for (const auto& k : kinds)
        d.series.push_back({QString(MessageText(k.kind)), k.colour, k.shape, {{}}});
    d.series.push_back({tr("Unanswered"), QColor(190, 0, 0), ChartShape::Cross, {{}}});
    for (std::size_t i = 0; i < a.Messages.size(); ++i) {
        const RadioMessage& m = a.Messages[i];
        if (!m.Answered()) {
            d.series.back().pieces.front().push_back({double(m.Sent), kChartTop, int(i)});
        } else if (const auto s = m.AckSeconds()) {
            d.series[std::size_t(m.Kind)].pieces.front().push_back({double(m.Sent), double(*s) / unit.seconds, int(i)});
        }
    }
    std::erase_if(d.series, [](const ChartSeries& s) { return s.pieces.front().empty(); });
    d.tip = [this](int, const ChartPoint& p) {
        const RadioMessage& m = analysis_.Messages[std::size_t(p.ref)];
        const QString sent = tr("%1 sent %2").arg(QString(MessageText(m.Kind)), Iso(m.Sent));
        if (!m.Answered())
            return tr("%1\nunanswered").arg(sent);
        return tr("%1\nanswered by %2 at %3\nafter %4")
            .arg(sent, QString(AckText(m.AckCode)), Iso(m.AckTime), Duration(m.AckSeconds().value_or(0)));
    };
    views_[chAckTimes]->setChart(std::move(d));
}

void ChartsForm::showPower()
{
    const LogAnalysis& a = analysis_;
    const auto note = [this](const PowerPeriod& p) {
        QStringList notes;
        if (!p.TurnOn)
            notes << tr("the log begins while on");
        if (!p.TurnOff)
            notes << tr("no \"Turn Off\": until its last entry");
        return notes.join(QStringLiteral("; "));
    };
    powerModel_->Reset(int(a.Power.size()), [this, note](int row, int column, int role) -> QVariant {
        const PowerPeriod& p = analysis_.Power[std::size_t(row)];
        if (role == Qt::TextAlignmentRole)
            return column == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
        if (role != Qt::DisplayRole)
            return {};
        switch (column) {
        case 0: return Iso(p.Start);
        case 1: return Iso(p.End);
        case 2: return Duration(p.Seconds);
        case 3: return note(p);
        default: return {};
        }
    });
    tblPower->resizeColumnsToContents();

    // Each time on as a bar where it began, as high as it lasted.
    std::int64_t longest = 0;
    for (const PowerPeriod& p : a.Power)
        longest = std::max(longest, p.Seconds);
    const DurationUnit unit = UnitFor(longest);
    ChartData d = TimeChart(tr("Time on"), tr("Time on (%1)").arg(unit.name));
    d.xTitle = tr("Turned on (device time)");
    d.yFromZero = true;
    d.series.push_back({tr("Time on, from its start"), kPowerColour, ChartShape::Bar, {{}}});
    for (std::size_t i = 0; i < a.Power.size(); ++i)
        d.series.back().pieces.front().push_back(
            {double(a.Power[i].Start), double(a.Power[i].Seconds) / unit.seconds, int(i)});
    d.tip = [this, note](int, const ChartPoint& pt) {
        const PowerPeriod& p = analysis_.Power[std::size_t(pt.ref)];
        QString text = tr("On from %1\nuntil %2\n%3").arg(Iso(p.Start), Iso(p.End), Duration(p.Seconds));
        if (const QString n = note(p); !n.isEmpty())
            text += QLatin1Char('\n') + n;
        return text;
    };
    if (a.Power.empty())
        d.series.clear();
    views_[chPower]->setChart(std::move(d));
}

void ChartsForm::updateButtons()
{
    const bool has = HasData(Chart(tabCharts->currentIndex()));
    btnSavePng->setEnabled(has);
    btnSaveSvg->setEnabled(has);
}

bool ChartsForm::ExportChart(Chart chart, const QString& FileName, QString* error)
{
    const auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (chart < 0 || chart >= kChartCount || !HasData(chart))
        return fail(tr("There is no data to save."));
    buildPage(chart);
    const ChartView* view = views_[chart];
    const QSize size = view->isVisible() ? view->size() : kExportSize;
    const QString suffix = QFileInfo(FileName).suffix().toLower();
    QPainter painter;
    if (suffix == u"svg") {
        QSvgGenerator svg;
        svg.setFileName(FileName);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setResolution(view->logicalDpiX());
        svg.setTitle(view->chart().title);
        svg.setDescription(windowTitle());
        if (!painter.begin(&svg))
            return fail(tr("Cannot write \"%1\".").arg(FileName));
        view->paintChart(painter, size);
        if (!painter.end())
            return fail(tr("Cannot write \"%1\".").arg(FileName));
        return true;
    }
    if (suffix == u"png") {
        QImage image(size, QImage::Format_RGB32);
        image.setDotsPerMeterX(qRound(view->logicalDpiX() / 0.0254));
        image.setDotsPerMeterY(qRound(view->logicalDpiY() / 0.0254));
        painter.begin(&image);
        view->paintChart(painter, size);
        painter.end();
        if (!image.save(FileName, "PNG"))
            return fail(tr("Cannot write \"%1\".").arg(FileName));
        return true;
    }
    return fail(tr("Charts are saved as .png or .svg files."));
}

void ChartsForm::btnSaveClick(const QString& suffix)
{
    const Chart chart = Chart(tabCharts->currentIndex());
    const QFileInfo log(fileName_);
    const QString proposed =
        log.dir().filePath(QStringLiteral("%1-%2.%3").arg(log.completeBaseName(), kChartNames[chart], suffix));
    const QString filter = suffix == u"svg" ? tr("SVG image (*.svg)") : tr("PNG image (*.png)");
    QString name = QFileDialog::getSaveFileName(this, tr("Save Chart"), proposed, filter);
    if (name.isEmpty())
        return;
    if (QFileInfo(name).suffix().isEmpty())
        name += QLatin1Char('.') + suffix;
    QString error;
    if (!ExportChart(chart, name, &error))
        QMessageBox::warning(this, tr("Save Chart"), error);
}

} // namespace myrk5

#include "moc_chartsform.cpp"
