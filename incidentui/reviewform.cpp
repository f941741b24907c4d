/*
 * The review window: it takes an archive, a site archive or files, builds the review off the GUI
 * thread and shows it as a time line and three tables. Each change of input ends in rebuild(),
 * which copies the inputs into a ReviewJob and starts one build; Build() finds the sources and the
 * span, and showReview() swaps the result in. The time line and the models hold plain pointers to
 * review_, so they must let go of it before it is replaced or destroyed. At most one build runs at
 * a time, and a request during it is remembered and run afterwards.
 */
#include "incidentui/reviewform.h"

#include "ui/offthread.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPageLayout>
#include <QPageSize>
#include <QSaveFile>
#include <QScreen>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include "appcore/dialogfolder.h"
#include "incident/report.h"
#include "incident/sources.h"
#include "incident/sitesources.h"
#include "incidentui/reviewmodels.h"
#include "incidentui/timelineview.h"
#include "ui/button.h"
#include "ui/gridaccessible.h"

namespace myrk5 {

namespace {

constexpr int kReportResolution = 1200; // dots per inch, as myrk5 incident
constexpr std::int64_t kProposedSpan = 24 * 3600; // of logs that cover more, the last day
// 3,162,240,000 seconds, more than a signed 32-bit number holds, hence the cast before
// multiplying.
constexpr std::int64_t kWholeAxis = std::int64_t(100) * 366 * 86400; // beyond any device's clock
// Must stay the form that ParseReviewTime reads and FormatReviewTime writes: the edits' times pass
// through it as text in both directions.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// All that a build needs, by value, so the form's fields can change while the worker runs.
struct ReviewJob {
    QString archive;
    QStringList keys, files;
    std::optional<SiteSettings> site; // instead of archive
    QString cache; // where the site archive's logs are fetched to
    std::int64_t from = kNoTime, to = kNoTime; // kNoTime: the span the logs cover
};

// Appends to out without clearing it: the site's or archive's logs first, then the plain files.
// The first error stops it, and out may then hold some sources already.
QString SourcesOf(const ReviewJob& job, std::int64_t from, std::int64_t to, std::vector<ReviewSource>& out)
{
    if (job.site)
        if (QString e = SiteSources(*job.site, job.keys, from, to, job.cache, out); !e.isEmpty())
            return e;
    if (!job.archive.isEmpty())
        if (QString e = ArchiveSources(job.archive, job.keys, from, to, out); !e.isEmpty())
            return e;
    const std::vector<ReviewSource> files = FileSources(job.files);
    out.insert(out.end(), files.begin(), files.end());
    return {};
}

// The review of the job; without a span, the logs' own (their last day when they cover more).
QString Build(const ReviewJob& job, Review& review)
{
    // Without a given span this takes two rounds: one over the whole axis to learn which times the
    // logs cover, and one over the span found there.
    std::int64_t from = job.from, to = job.to;
    std::vector<ReviewSource> sources;
    if (from == kNoTime) {
        // No download is made as late as kWholeAxis, so this round gets each device's latest whole
        // download, or its latest with a log if none is whole.
        if (QString e = SourcesOf(job, 0, kWholeAxis, sources); !e.isEmpty())
            return e;
        const Review whole = BuildReview(sources, 0, kWholeAxis);
        std::int64_t first = kNoTime, last = kNoTime;
        for (const Lane& lane : whole.lanes)
            if (lane.first != kNoTime) {
                // first needs the test because kNoTime is no real minimum; for last, std::max is
                // enough, as kNoTime sorts below the real times.
                first = first == kNoTime ? lane.first : std::min(first, lane.first);
                last = std::max(last, lane.last);
            }
        if (last == kNoTime) {
            // The lanes are handed over with the error, so the window can still list the logs and
            // what was wrong with them.
            review = whole;
            return QStringLiteral("The logs hold no entry with a time.");
        }
        to = last;
        // Logs from day 1 08:00 to day 3 10:00 give day 2 10:00 to day 3 10:00; logs shorter than
        // a day are shown whole.
        from = std::max(first, last - kProposedSpan);
        // The sources are chosen again, because with a real end an earlier download may now be the
        // right one. Without clearing, each log would be in the review twice.
        sources.clear();
    }
    if (QString e = SourcesOf(job, from, to, sources); !e.isEmpty())
        return e;
    review = BuildReview(sources, from, to);
    return {};
}

// For kNoTime the text is empty and the result an invalid QDateTime.
QDateTime EditTime(std::int64_t t) { return QDateTime::fromString(FormatReviewTime(t), kTimeFormat); }

QDateTimeEdit* MakeTimeEdit(const char* objectName, const QString& accessibleName, QWidget* parent)
{
    auto* edit = new QDateTimeEdit(parent);
    edit->setObjectName(QString::fromLatin1(objectName));
    edit->setAccessibleName(accessibleName);
    edit->setDisplayFormat(kTimeFormat);
    edit->setCalendarPopup(true);
    return edit;
}

QTableView* MakeTable(const QString& objectName, const QString& accessibleName, QAbstractItemModel* model,
                      QWidget* parent)
{
    auto* view = new QTableView(parent);
    UseGridAccessibility(view); // before anything tells assistive tools about the view
    view->setObjectName(objectName);
    view->setAccessibleName(accessibleName);
    view->setModel(model);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return view;
}

QLabel* MakeLabel(const QString& text, const char* objectName, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(objectName));
    return label;
}

} // namespace

// The models are made here because buildLayout() hands them to the tables. review_ starts as an
// empty review, not null, so handlers can use it before the first build.
ReviewForm::ReviewForm(QWidget* parent)
    : QDialog(parent), prompts_(std::make_shared<Prompts>()), review_(std::make_unique<Review>()),
      lanesModel_(new LanesModel(this)), answersModel_(new AnswersModel(this)), alarmsModel_(new AlarmsModel(this))
{
    setObjectName("formReview");
    setWindowTitle(tr("Incident Review"));
    // A window of its own, like the Dock window: the main window comes to the front over it.
    setWindowFlags(Qt::Window);
    // Creates the widgets that the connections below refer to, so it must run first.
    buildLayout();
    connect(addLogsButton_, &QPushButton::clicked, this, &ReviewForm::btnAddLogsClick);
    connect(saveButton_, &QPushButton::clicked, this, &ReviewForm::btnSaveReportClick);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
    connect(zoomInButton_, &QPushButton::clicked, timeline_, &TimelineView::zoomIn);
    connect(zoomOutButton_, &QPushButton::clicked, timeline_, &TimelineView::zoomOut);
    connect(wholeButton_, &QPushButton::clicked, timeline_, &TimelineView::showWhole);
    // editingFinished also comes when an edit merely loses the focus; spanEdited() ignores it when
    // nothing changed.
    connect(fromEdit_, &QDateTimeEdit::editingFinished, this, &ReviewForm::spanEdited);
    connect(toEdit_, &QDateTimeEdit::editingFinished, this, &ReviewForm::spanEdited);
    connect(timeline_, &TimelineView::cursorMoved, this, &ReviewForm::showCursor);
    connect(timeline_, &TimelineView::rangeChanged, this, [this] {
        rangeLabel_->setText(
            tr("Shown: %1 to %2")
                .arg(FormatReviewTime(timeline_->visibleFrom()), FormatReviewTime(timeline_->visibleTo())));
    });
    // The handler looks review_ up when the signal comes, so it reads the review shown then and
    // not the one there was when connecting.
    connect(timeline_, &TimelineView::eventActivated, this,
            [this](int lane, int order) { emit openEntry(review_->lanes[std::size_t(lane)].file, order); });
    // Enter or a double click in a table opens the entry it names, as on the time line.
    connect(lanesView_, &QTableView::activated, this, [this](const QModelIndex& index) {
        const std::int64_t t = timeline_->cursorTime();
        const Lane& lane = review_->lanes[std::size_t(index.row())];
        // Opens the wearer's last event at the cursor. Without a cursor, or with no event up to
        // it, nothing happens.
        if (const int i = t == kNoTime ? -1 : lane.lastEventAt(t); i >= 0)
            emit openEntry(lane.file, lane.events[std::size_t(i)].order);
    });
    connect(answersView_, &QTableView::activated, this, [this](const QModelIndex& index) {
        // For the columns before the first wearer this wraps to a huge number; the column test
        // below runs before lane is used as an index.
        const auto lane = std::size_t(index.column() - AnswersModel::FirstWearer);
        const TeamMessage& m = review_->messages[std::size_t(index.row())];
        if (index.column() >= AnswersModel::FirstWearer && lane < m.receipts.size() && m.receipts[lane].order > 0)
            emit openEntry(review_->lanes[lane].file, m.receipts[lane].order);
    });
    connect(alarmsView_, &QTableView::activated, this, [this](const QModelIndex& index) {
        // A row without an alarm gives null and is ignored.
        if (const AlarmSpan* a = alarmsModel_->alarm(index.row()))
            emit openEntry(review_->lanes[std::size_t(a->lane)].file, a->raisedOrder);
    });
    timeline_->setReview(review_.get());
    updateButtons();
}

// Order matters here: first the widgets' signals are cut, then the worker is waited for, and last
// the views let go of the review.
ReviewForm::~ReviewForm()
{
    // Hiding, the base class moves the focus: an edit's editingFinished must not reach us.
    for (QObject* o :
         {static_cast<QObject*>(fromEdit_), static_cast<QObject*>(toEdit_), static_cast<QObject*>(timeline_)})
        o->disconnect(this);
    // The build reads files only; it ends on its own, and its result has nowhere to go.
    if (builder_) {
        // The finished build must not call back into a form that is going away. Destroying a
        // QThread that still runs ends the program, so wait() comes before the delete and may hold
        // the window until the files are read.
        builder_->disconnect(this);
        builder_->wait();
        delete builder_;
    }
    // The review goes with this object's members, before QDialog hides the views, which then
    // still ask their models for sizes: the models and the time line let go of it first.
    timeline_->setReview(nullptr);
    lanesModel_->setReview(nullptr);
    answersModel_->setReview(nullptr);
    alarmsModel_->setReview(nullptr);
}

void ReviewForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    timeline_->setFocus(); // the keys zoom and pan at once
}

// Builds the window from top to bottom: the log and span row, a splitter with the time line and
// lanes above and the answers and alarms below, and the buttons. The parents given to the widgets
// own them.
void ReviewForm::buildLayout()
{
    auto* outer = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    addLogsButton_ = MakeButton(tr("Add Logs..."), "btnAddLogs", this);
    fromEdit_ = MakeTimeEdit("dtFrom", tr("From"), this);
    toEdit_ = MakeTimeEdit("dtTo", tr("To"), this);
    top->addWidget(addLogsButton_);
    top->addSpacing(12);
    top->addWidget(MakeLabel(tr("From"), "lblFrom", this));
    top->addWidget(fromEdit_);
    top->addWidget(MakeLabel(tr("To"), "lblTo", this));
    top->addWidget(toEdit_);
    statusLabel_ =
        MakeLabel(tr("No logs chosen: add .log files, or review devices from the Dock window's fleet table."),
                  "lblReviewStatus", this);
    statusLabel_->setWordWrap(true);
    top->addSpacing(12);
    top->addWidget(statusLabel_, 1);
    outer->addLayout(top);

    vertical_ = new QSplitter(Qt::Vertical, this);
    auto* vertical = vertical_;
    // Neither half can be dragged down to nothing.
    vertical->setChildrenCollapsible(false);

    auto* upper = new QWidget(vertical);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    auto* zoomRow = new QHBoxLayout;
    zoomOutButton_ = MakeButton(QStringLiteral("\u2212"), "btnZoomOut", upper, {32, 26});
    // The button's text is only a sign, so assistive tools are given a name in words.
    zoomOutButton_->setAccessibleName(tr("Zoom Out"));
    zoomOutButton_->setToolTip(tr("Zoom out (-)"));
    zoomInButton_ = MakeButton(QStringLiteral("+"), "btnZoomIn", upper, {32, 26});
    zoomInButton_->setAccessibleName(tr("Zoom In"));
    zoomInButton_->setToolTip(tr("Zoom in (+)"));
    wholeButton_ = MakeButton(tr("Whole Span"), "btnWholeSpan", upper);
    rangeLabel_ = MakeLabel({}, "lblVisibleRange", upper);
    cursorLabel_ = MakeLabel({}, "lblCursor", upper);
    for (QWidget* w : {static_cast<QWidget*>(zoomOutButton_), static_cast<QWidget*>(zoomInButton_),
                       static_cast<QWidget*>(wholeButton_), static_cast<QWidget*>(rangeLabel_)})
        zoomRow->addWidget(w);
    zoomRow->addStretch();
    zoomRow->addWidget(cursorLabel_);
    upperLayout->addLayout(zoomRow);

    auto* lanesSplit = new QSplitter(Qt::Horizontal, upper);
    lanesSplit->setChildrenCollapsible(false);
    timeline_ = new TimelineView(lanesSplit);
    lanesView_ = MakeTable(QStringLiteral("tblLanes"), tr("Lanes"), lanesModel_, lanesSplit);
    lanesSplit->addWidget(timeline_);
    lanesSplit->addWidget(lanesView_);
    // Extra width goes to the time line; the lanes table keeps its own.
    lanesSplit->setStretchFactor(0, 1);
    lanesSplit->setStretchFactor(1, 0);
    lanesSplit->setSizes({760, 440});
    upperLayout->addWidget(lanesSplit, 1);

    auto* lower = new QWidget(vertical);
    auto* lowerLayout = new QHBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    auto* answersBox = new QVBoxLayout;
    answersView_ = MakeTable(QStringLiteral("tblAnswers"), tr("Answers"), answersModel_, lower);
    answersBox->addWidget(MakeLabel(tr("Team messages and the time each wearer took to answer"), "lblAnswers", lower));
    answersBox->addWidget(answersView_, 1);
    auto* alarmsBox = new QVBoxLayout;
    alarmsView_ = MakeTable(QStringLiteral("tblAlarms"), tr("Alarms"), alarmsModel_, lower);
    alarmsBox->addWidget(MakeLabel(tr("Alarms, from raised to cleared"), "lblAlarms", lower));
    alarmsBox->addWidget(alarmsView_, 1);
    lowerLayout->addLayout(answersBox, 1);
    lowerLayout->addLayout(alarmsBox, 1);

    vertical->addWidget(upper);
    vertical->addWidget(lower);
    vertical->setStretchFactor(0, 1);
    vertical->setStretchFactor(1, 1);
    outer->addWidget(vertical, 1);

    auto* buttons = new QHBoxLayout;
    csvBox_ = new QCheckBox(tr("With the answers as CSV"), this);
    csvBox_->setObjectName("cbReportCsv");
    saveButton_ = MakeButton(tr("Save Report..."), "btnSaveReport", this);
    closeButton_ = MakeButton(tr("Close"), "btnCloseReview", this);
    buttons->addWidget(saveButton_);
    buttons->addWidget(csvBox_);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    outer->addLayout(buttons);

    // Enter belongs to the tables (it opens an entry), never to a button.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    const QScreen* shownOn = screen();
    const QSize room = shownOn ? shownOn->availableGeometry().size() : QSize(1280, 800);
    // On a screen with 1366 by 768 free, this gives 1200 by 728.
    resize(std::min(1200, room.width()), std::min(760, room.height() - 40));
}

// Replaces whatever was reviewed before, a site archive and added files included. Empty deviceKeys
// stands for every device in the archive. The span is forgotten, so the new logs propose their
// own.
void ReviewForm::reviewArchive(const QString& archiveDir, const QStringList& deviceKeys)
{
    archiveDir_ = archiveDir;
    site_.reset();
    deviceKeys_ = deviceKeys;
    files_.clear();
    spanChosen_ = false;
    rebuild();
}

// The counterpart of reviewArchive(): clearing archiveDir_ keeps the two kinds of archive from
// being reviewed together.
void ReviewForm::reviewSite(const SiteSettings& site, const QStringList& fleetKeys)
{
    archiveDir_.clear();
    site_ = site;
    deviceKeys_ = fleetKeys;
    files_.clear();
    spanChosen_ = false;
    rebuild();
}

// Adds to what is under review and keeps the archive, so an archive and plain files can share one
// time line. A path already listed is skipped, compared as text. The span is proposed anew, since
// the new logs may cover other times.
void ReviewForm::addLogFiles(const QStringList& files)
{
    for (const QString& f : files)
        if (!files_.contains(f))
            files_ << f;
    spanChosen_ = false;
    rebuild();
}

void ReviewForm::setSpan(std::int64_t from, std::int64_t to)
{
    fromEdit_->setDateTime(EditTime(from));
    toEdit_->setDateTime(EditTime(to));
    // Setting a value from code does not send editingFinished, so the change is passed on by hand.
    spanEdited();
}

std::int64_t ReviewForm::spanFrom() const
{
    // Reads the clock as it stands in the edit. Going through text keeps the computer's time zone
    // out of it, as review times have none.
    return ParseReviewTime(fromEdit_->dateTime().toString(kTimeFormat)).value_or(kNoTime);
}

std::int64_t ReviewForm::spanTo() const
{
    return ParseReviewTime(toEdit_->dateTime().toString(kTimeFormat)).value_or(kNoTime);
}

void ReviewForm::spanEdited()
{
    // The edits show the review's own span after a build, so leaving one untouched must not read
    // all the logs again.
    if (spanFrom() == review_->from && spanTo() == review_->to)
        return;
    // From now on rebuild() takes the span from the edits instead of the logs, until other logs
    // are chosen.
    spanChosen_ = true;
    rebuild();
}

void ReviewForm::rebuild()
{
    if (builder_) {
        // However many changes come during a build, one more build follows, and it takes the
        // fields as they are by then.
        rebuildPending_ = true;
        return;
    }
    if (archiveDir_.isEmpty() && !site_ && files_.isEmpty())
        return;
    // The worker gets this copy. The cache folder is asked for only when there is a site archive
    // to fetch from.
    ReviewJob job {archiveDir_, deviceKeys_, files_, site_, site_ ? SiteCacheFolder() : QString()};
    if (spanChosen_) {
        job.from = spanFrom();
        job.to = spanTo();
        // A span of no length is refused too. The review shown before stays as it is.
        if (job.from == kNoTime || job.to <= job.from) {
            statusLabel_->setText(tr("The span must end after it begins."));
            return;
        }
    }
    const bool archive = !archiveDir_.isEmpty() || site_;
    // Device keys count only when an archive is set to look them up in.
    const int logs = int(files_.size()) + (archive ? int(deviceKeys_.size()) : 0);
    if (site_)
        statusLabel_->setText(logs == 1 ? tr("Fetching 1 log from the site archive...")
                                        : tr("Fetching %1 logs from the site archive...").arg(logs));
    else if (archive && deviceKeys_.isEmpty()) // every device the archive holds
        statusLabel_->setText(tr("Reading the archive's logs..."));
    else
        statusLabel_->setText(logs == 1 ? tr("Reading 1 log...") : tr("Reading %1 logs...").arg(logs));
    // What the worker hands back. The review comes along with an error too, because its lanes may
    // still be worth showing.
    struct Built {
        std::unique_ptr<Review> review;
        QString error;
    };
    // The first function runs off the GUI thread, so it works on its copy of job and touches no
    // member. The second one changes widgets and belongs on the GUI thread.
    builder_ = RunOffThread<Built>(
        this,
        [job] {
            Built built {std::make_unique<Review>(), {}};
            built.error = Build(job, *built.review);
            return built;
        },
        [this](Built built) {
            // Cleared before anything else: while it is set, rebuild() would only note another
            // request and start nothing.
            builder_ = nullptr;
            // The inputs changed during this build, so its result is dropped unseen and a new
            // build is started with the current ones.
            if (std::exchange(rebuildPending_, false)) {
                rebuild();
                return;
            }
            showReview(std::move(built.review), built.error);
        });
    // builder_ is set by now, so Save Report and Add Logs are switched off while it runs.
    updateButtons();
}

void ReviewForm::showReview(std::unique_ptr<Review> review, const QString& error)
{
    // The views let go of the old review before it goes.
    timeline_->setReview(nullptr);
    lanesModel_->setReview(nullptr);
    answersModel_->setReview(nullptr);
    alarmsModel_->setReview(nullptr);
    // Keeps review_ from ever being null, as the handlers use it without a test.
    review_ = review ? std::move(review) : std::make_unique<Review>();
    timeline_->setReview(review_.get());
    lanesModel_->setReview(review_.get());
    answersModel_->setReview(review_.get());
    alarmsModel_->setReview(review_.get());
    // A review without a real span, after an error for instance, leaves the edits as they were.
    if (review_->from != kNoTime && review_->to > review_->from) {
        // Filling in the built span is not an edit by the user, so the signals are held back until
        // the end of this block.
        const QSignalBlocker a(fromEdit_), b(toEdit_);
        fromEdit_->setDateTime(EditTime(review_->from));
        toEdit_->setDateTime(EditTime(review_->to));
    }
    const int lanes = int(review_->lanes.size());
    // Lanes with an error count among the wearers above and are told again in a sentence of their
    // own.
    const int unread = int(
        std::count_if(review_->lanes.begin(), review_->lanes.end(), [](const Lane& l) { return !l.error.isEmpty(); }));
    const std::size_t alarms = alarmsModel_->rowCount();
    QString text = error.isEmpty()
        ? tr("%1 from %2 to %3: %4, %5.")
              .arg(lanes == 1 ? tr("1 wearer") : tr("%1 wearers").arg(lanes), FormatReviewTime(review_->from),
                   FormatReviewTime(review_->to),
                   review_->messages.size() == 1 ? tr("1 team message")
                                                 : tr("%1 team messages").arg(review_->messages.size()),
                   alarms == 1 ? tr("1 alarm") : tr("%1 alarms").arg(alarms))
        : error;
    if (unread > 0)
        text += u' ' + (unread == 1 ? tr("1 log could not be read.") : tr("%1 logs could not be read.").arg(unread));
    statusLabel_->setText(text);
    // The time line as tall as its lanes need, up to two thirds; the tables below take the rest.
    const int total = vertical_->height();
    // With 600 in all, a time line of 200 and a button of 26, the upper part gets min(400, 234) =
    // 234 and the tables 366.
    const int upper = std::min(total * 2 / 3, timeline_->fullHeight() + zoomOutButton_->height() + 8);
    vertical_->setSizes({upper, total - upper});
    updateButtons();
    emit reviewShown();
}

void ReviewForm::showCursor(std::int64_t t)
{
    // The cursor runs from the time line to the lanes table, which lists each wearer's last event
    // at t; kNoTime means there is no cursor.
    lanesModel_->setCursor(t);
    cursorLabel_->setText(t == kNoTime ? tr("Point at the time line to list each wearer's last event then")
                                       : tr("Cursor: %1").arg(FormatReviewTime(t)));
}

// Zooming depends only on there being lanes, so the review on show can still be explored while the
// next one is built. Saving and adding logs wait for the build.
void ReviewForm::updateButtons()
{
    const bool building = isBuilding();
    const bool shown = !review_->lanes.empty();
    saveButton_->setEnabled(!building && shown);
    addLogsButton_->setEnabled(!building);
    for (QWidget* w : {static_cast<QWidget*>(zoomInButton_), static_cast<QWidget*>(zoomOutButton_),
                       static_cast<QWidget*>(wholeButton_)})
        w->setEnabled(shown);
}

void ReviewForm::btnAddLogsClick()
{
    const QStringList files = prompts_->openFileNames(this, reportFolder(), QString::fromLatin1(kLogFileFilter));
    if (!files.isEmpty())
        addLogFiles(files);
}

// Names the sources for the report's text. An archive with added files gives both, joined by
// "and".
QString ReviewForm::origin() const
{
    QStringList from;
    if (!archiveDir_.isEmpty())
        from << QStringLiteral("the archive %1").arg(QDir::toNativeSeparators(archiveDir_));
    if (site_) // as myrk5 incident --site names it
        from << QStringLiteral("the site archive %1 on %2").arg(site_->database, site_->host);
    if (!files_.isEmpty())
        from << QStringLiteral("log files");
    return from.join(QStringLiteral(" and "));
}

// Where file dialogs start, for adding logs as well as for saving: the folder of the last report,
// else the archive, else the first file's folder. With only a site archive it is empty.
QString ReviewForm::reportFolder() const
{
    if (!lastReportFolder_.isEmpty())
        return lastReportFolder_;
    if (!archiveDir_.isEmpty())
        return archiveDir_;
    return files_.isEmpty() ? QString() : QFileInfo(files_.first()).absolutePath();
}

// The PDF is written first and the CSV only after it, so when the CSV fails the PDF is already
// there. An empty csv means no CSV is wanted.
QString ReviewForm::saveReport(const QString& pdf, const QString& csv) const
{
    const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
    const ReportInfo info {QStringLiteral(MYRK5_VERSION), QDateTime::currentDateTime().toString(kTimeFormat), origin()};
    if (QString e = WriteReviewPdf(pdf, *review_, info, layout, kReportResolution); !e.isEmpty())
        return e;
    if (csv.isEmpty())
        return {};
    const QByteArray bytes = AcknowledgementCsv(*review_);
    // QSaveFile writes beside the target and replaces it only on commit(), so a failed write
    // leaves an existing file as it was.
    QSaveFile f(csv);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit())
        return QStringLiteral("Cannot write \"%1\": %2").arg(csv, f.errorString());
    return {};
}

void ReviewForm::btnSaveReportClick()
{
    // "2027-01-04 06:45:00" is cut to its first 16 characters and becomes "2027-01-04-0645"; a
    // colon cannot stand in a Windows file name.
    const QString stamp = FormatReviewTime(review_->from).left(16).replace(u':', QString()).replace(u' ', u'-');
    const QString proposed = QStringLiteral("Incident %1").arg(stamp);
    const QString pdf = prompts_->saveFileName(this, reportFolder(), proposed + QStringLiteral(".pdf"),
                                               QStringLiteral("PDF file (*.pdf)|*.pdf"), QStringLiteral("pdf"));
    if (pdf.isEmpty())
        return;
    // Remembered even if the save then fails or the CSV prompt is cancelled, so the next dialog
    // starts there.
    lastReportFolder_ = QFileInfo(pdf).absolutePath();
    QString csv;
    if (csvBox_->isChecked()) {
        csv =
            prompts_->saveFileName(this, lastReportFolder_, QFileInfo(pdf).completeBaseName() + QStringLiteral(".csv"),
                                   QStringLiteral("CSV file (*.csv)|*.csv"), QStringLiteral("csv"));
        // Cancelling the second prompt gives up the whole save; nothing has been written yet.
        if (csv.isEmpty())
            return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString e = saveReport(pdf, csv);
    // Restored before the warning, so the message box does not come up under a waiting pointer.
    QApplication::restoreOverrideCursor();
    if (!e.isEmpty()) {
        prompts_->warning(this, e);
        return;
    }
    statusLabel_->setText(csv.isEmpty() ? tr("Report saved as %1.").arg(QDir::toNativeSeparators(pdf))
                                        : tr("Report saved as %1, the answers as %2.")
                                              .arg(QDir::toNativeSeparators(pdf), QDir::toNativeSeparators(csv)));
}

} // namespace myrk5
