#include "fleetui/dockform.h"

#include "ui/offthread.h"

#include "device/wording.h"

#include <QBrush>
#include <QCheckBox>
#include <QColor>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/button.h"
#include "ui/gridaccessible.h"

namespace myrk5 {

namespace {

// The fleet's order, with the rows whose log fails its check marked.
class FleetSortModel : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (role == Qt::ForegroundRole && QSortFilterProxyModel::data(index, FleetTableModel::FailedRole).toBool())
            return QBrush(QColor(176, 0, 0));
        return QSortFilterProxyModel::data(index, role);
    }
};

QTableView* MakeTable(const QString& objectName, const QString& accessibleName, QWidget* parent)
{
    auto* view = new QTableView(parent);
    // Before anything that tells assistive tools about the view.
    UseGridAccessibility(view);
    view->setObjectName(objectName);
    view->setAccessibleName(accessibleName);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->hide();
    view->horizontalHeader()->setStretchLastSection(true);
    return view;
}

QString Escaped(const QString& s) { return s.toHtmlEscaped(); }

} // namespace

DockForm::DockForm(QWidget* parent)
    : QDialog(parent), prompts_(std::make_shared<Prompts>()), dock_(new Dock(this)),
      devicesModel_(new DockDevicesModel(dock_, this)), fleetModel_(new FleetTableModel(this)),
      fleetSort_(new FleetSortModel(this))
{
    setObjectName("formDock");
    setWindowTitle(tr("Dock"));
    // A window of its own, not a dialog that window managers keep above the main window: the
    // main window comes to the front when it shows a device's log.
    setWindowFlags(Qt::Window);
    fleetSort_->setSourceModel(fleetModel_);
    fleetSort_->setSortRole(FleetTableModel::SortRole);
    buildLayout();

    connect(dock_, &Dock::notice, this, &DockForm::tell);
    connect(dock_, &Dock::jobAdded, this, &DockForm::updateButtons);
    connect(dock_, &Dock::jobRemoved, this, &DockForm::updateButtons);
    connect(dock_, &Dock::jobFinished, this, [this](DockJob* job) {
        if (siteLink_ && job->record().id > 0)
            siteLink_->recorded();
        updateButtons();
        refreshFleet(); // the index has the new record
    });
    connect(dock_, &Dock::stopped, this, &DockForm::updateButtons);
    connect(dock_, &Dock::attachedChanged, this, &DockForm::updateButtons);
    connect(startButton_, &QPushButton::clicked, this, &DockForm::btnStartDockClick);
    connect(archiveButton_, &QPushButton::clicked, this, &DockForm::btnArchiveClick);
    connect(archiveEdit_, &QLineEdit::editingFinished, this, [this] {
        if (!isDocking())
            refreshFleet();
    });
    connect(refreshButton_, &QPushButton::clicked, this, &DockForm::refreshFleet);
    connect(exportButton_, &QPushButton::clicked, this, &DockForm::btnExportFleetClick);
    connect(printButton_, &QPushButton::clicked, this, &DockForm::btnPrintFleetClick);
    connect(reviewButton_, &QPushButton::clicked, this, &DockForm::btnReviewFleetClick);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::close);
    // A double click, or Enter on a row, opens that device's latest log in the main window.
    connect(fleetView_, &QTableView::activated, this, &DockForm::tblFleetDblClick);
    updateButtons();
}

DockForm::~DockForm()
{
    // The window may still be shown: its archive field, losing focus as the window goes,
    // must start no fleet load and reach no dock.
    disconnect(archiveEdit_, nullptr, this, nullptr);
    stopFleetLoad();
    delete loader_;
    if (fetcher_) {
        fetcher_->wait(); // bounded by the connection's own time-outs
        delete fetcher_;
    }
    // Docking ends here (the downloads going on are recorded) while this window still is.
    dock_->disconnect(this);
    delete devicesModel_; // it points at the dock's jobs
    delete dock_;
}

void DockForm::buildLayout()
{
    auto* outer = new QVBoxLayout(this);

    auto* archiveRow = new QHBoxLayout;
    auto* archiveLabel = new QLabel(tr("&Archive folder:"), this);
    archiveEdit_ = new QLineEdit(this);
    archiveEdit_->setObjectName("edtArchive");
    archiveLabel->setBuddy(archiveEdit_);
    archiveEdit_->setAccessibleName(tr("Archive folder"));
    archiveButton_ = MakeButton(tr("Choose..."), "btnArchive", this);
    archiveButton_->setAccessibleName(tr("Choose the archive folder"));
    archiveRow->addWidget(archiveLabel);
    archiveRow->addWidget(archiveEdit_, 1);
    archiveRow->addWidget(archiveButton_);
    outer->addLayout(archiveRow);

    auto* controlRow = new QHBoxLayout;
    setClockBox_ = new QCheckBox(tr("Set the device clock after each download"), this);
    setClockBox_->setObjectName("cbSetClock");
    startButton_ = MakeButton(tr("Start Docking"), "btnStartDock", this, {140, 27});
    controlRow->addWidget(setClockBox_);
    controlRow->addStretch();
    controlRow->addWidget(startButton_);
    outer->addLayout(controlRow);

    statusLabel_ = new QLabel(this);
    statusLabel_->setObjectName("lblDockStatus");
    statusLabel_->setWordWrap(true);
    statusLabel_->setAccessibleDescription(tr("Docking state"));
    outer->addWidget(statusLabel_);

    auto* splitter = new QSplitter(Qt::Vertical, this);
    auto* top = new QWidget(splitter);
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    auto* devicesLabel = new QLabel(tr("Attached devices"), top);
    devicesView_ = MakeTable(QStringLiteral("tblDevices"), tr("Attached devices"), top);
    devicesView_->setModel(devicesModel_);
    devicesView_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // One line a device, each column as wide as its text; the note takes what is left (its tip
    // has it whole), so that the list rarely needs a scroll bar across.
    devicesView_->setWordWrap(false);
    devicesView_->horizontalHeader()->setSectionResizeMode(DockDevicesModel::Note, QHeaderView::Stretch);
    for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(devicesModel_, signal, this, &DockForm::fitDevicesView);
    connect(devicesView_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &DockForm::fitDevicesView);
    topLayout->addWidget(devicesLabel);
    topLayout->addWidget(devicesView_, 2);
    messages_ = new QListWidget(top);
    messages_->setObjectName("lbxDockMessages");
    messages_->setAccessibleName(tr("Dock messages"));
    messages_->setWordWrap(true);
    messages_->setMaximumHeight(90);
    topLayout->addWidget(messages_, 1);

    auto* bottom = new QWidget(splitter);
    auto* bottomLayout = new QVBoxLayout(bottom);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    fleetLabel_ = new QLabel(tr("Fleet"), bottom);
    fleetLabel_->setObjectName("lblFleet");
    fleetLabel_->setAccessibleDescription(tr("What the fleet table shows"));
    fleetView_ = MakeTable(QStringLiteral("tblFleet"), tr("Fleet"), bottom);
    fleetView_->setModel(fleetSort_);
    // Several rows for a review; the current one for a log to open.
    fleetView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    fleetView_->setSortingEnabled(true);
    fleetView_->sortByColumn(FleetTableModel::Serial, Qt::AscendingOrder);
    fleetView_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Long titles take two lines, so that the whole table fits the window.
    fleetView_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter | Qt::Alignment::fromInt(Qt::TextWordWrap));
    fleetView_->horizontalHeader()->setTextElideMode(Qt::ElideNone);
    bottomLayout->addWidget(fleetLabel_);
    bottomLayout->addWidget(fleetView_, 1);
    splitter->addWidget(top);
    splitter->addWidget(bottom);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(1, 3);
    outer->addWidget(splitter, 1);

    auto* buttons = new QHBoxLayout;
    auto* openButton = MakeButton(tr("Open Latest Log"), "btnOpenFleetLog", this);
    connect(openButton, &QPushButton::clicked, this, [this] { tblFleetDblClick(fleetView_->currentIndex()); });
    refreshButton_ = MakeButton(tr("Refresh"), "btnRefreshFleet", this);
    exportButton_ = MakeButton(tr("Export CSV..."), "btnExportFleet", this);
    printButton_ = MakeButton(tr("Print Fleet..."), "btnPrintFleet", this);
    reviewButton_ = MakeButton(tr("Review..."), "btnReviewFleet", this);
    closeButton_ = MakeButton(tr("Close"), "btnCloseDock", this);
    for (QPushButton* b : {openButton, refreshButton_, exportButton_, printButton_, reviewButton_})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(closeButton_);
    outer->addLayout(buttons);
    fitDevicesView();
    // Wide enough for the whole fleet table where the screen allows.
    const QScreen* shownOn = screen();
    resize(shownOn ? std::min(1200, shownOn->availableGeometry().width()) : 1120, 700);
}

void DockForm::fitDevicesView()
{
    // The header sizes its sections to the rows it has seen, not to rows come since.
    for (int c = 0; c < DockDevicesModel::Note; ++c)
        devicesView_->resizeColumnToContents(c);
    // Every device in sight: the list grows with its rows, and scrolls only past kShownDevices.
    const int rows = std::clamp(devicesModel_->rowCount(), kMinShownDevices, kShownDevices);
    const QScrollBar* across = devicesView_->horizontalScrollBar();
    devicesView_->setMinimumHeight(devicesView_->horizontalHeader()->sizeHint().height() +
                                   rows * devicesView_->verticalHeader()->defaultSectionSize() +
                                   2 * devicesView_->frameWidth() +
                                   (across->maximum() > 0 ? across->sizeHint().height() : 0));
}

void DockForm::setMainSession(DeviceSession* session) { dock_->fleet().share(session); }

void DockForm::setEnumerator(DeviceSession::Enumerator e) { dock_->fleet().setEnumerator(std::move(e)); }

void DockForm::setArchiveFolder(const QString& dir)
{
    archiveEdit_->setText(QDir::toNativeSeparators(dir));
    refreshFleet();
}

QString DockForm::archiveFolder() const { return QDir::fromNativeSeparators(archiveEdit_->text().trimmed()); }

void DockForm::tell(const QString& text)
{
    messages_->addItem(QTime::currentTime().toString(QStringLiteral("HH:mm:ss  ")) + text);
    messages_->scrollToBottom();
}

void DockForm::updateButtons()
{
    const bool docking = isDocking();
    const int running = dock_->runningJobs();
    const int attached = int(dock_->attached().size());
    startButton_->setText(docking ? tr("Stop Docking") : tr("Start Docking"));
    archiveEdit_->setEnabled(!docking);
    archiveButton_->setEnabled(!docking);
    setClockBox_->setEnabled(!docking);
    const QString folder = QDir::toNativeSeparators(archiveFolder());
    if (docking)
        statusLabel_->setText(tr("Docking into %1: %2 attached, %3 being downloaded. Every device "
                                 "attached is downloaded once.")
                                  .arg(folder, Counted(attached, "device", "devices"))
                                  .arg(running));
    else
        statusLabel_->setText(tr("Not docking: %1 attached. Start Docking downloads every device attached "
                                 "into the archive folder.")
                                  .arg(Counted(attached, "device", "devices")));
    if (siteLink_ && siteLink_->waiting() >= 0)
        statusLabel_->setText(statusLabel_->text() + u'\n' + WaitingText(siteLink_->waiting()));
}

void DockForm::btnStartDockClick()
{
    if (isDocking()) {
        endDocking(); // asks first while downloads go on, as closing the window does
        return;
    }
    const QString dir = archiveFolder();
    if (const QString e = dock_->openArchive(dir); !e.isEmpty()) {
        tell(e);
        prompts_->warning(this, e);
        return;
    }
    if (site_ && (!siteLink_ || siteLinkDir_ != dir)) {
        delete siteLink_;
        siteLink_ = new SiteLink(*site_, dir, this);
        siteLinkDir_ = dir;
        connect(siteLink_, &SiteLink::notice, this, &DockForm::tell);
        connect(siteLink_, &SiteLink::waitingChanged, this, [this](qint64 n) {
            updateButtons();
            if (n == 0)
                refreshFleet(); // the server has every record now
        });
        siteLink_->start();
    }
    dock_->setSetClock(setClockBox_->isChecked());
    dock_->start();
    updateButtons();
    refreshFleet();
}

void DockForm::setSite(const SiteSettings& settings)
{
    site_ = settings;
    fleetModel_->setStationShown(true);
    fleetView_->sortByColumn(fleetModel_->sectionOf(FleetTableModel::Serial), Qt::AscendingOrder);
    refreshFleet();
}

void DockForm::btnArchiveClick()
{
    const QString dir = prompts_->folderName(this, archiveFolder(), tr("Archive folder"));
    if (dir.isEmpty())
        return;
    archiveEdit_->setText(QDir::toNativeSeparators(dir));
    refreshFleet();
}

void DockForm::refreshFleet()
{
    if (loader_) {
        reloadPending_ = true;
        return;
    }
    fleetStale_ = false;
    const QString dir = archiveFolder();
    // Nothing is made by looking: a folder without an index has no fleet yet.
    if (!site_ && (dir.isEmpty() || !QFileInfo::exists(QDir(dir).filePath(QLatin1String(ArchiveIndex::kFileName))))) {
        showFleet({});
        return;
    }
    // A copy of its own for the thread: a shared one would be released by the thread and
    // the window under Qt's counting, which ThreadSanitizer does not see either.
    loadStop_ = std::stop_source();
    fleetLabel_->setText(tr("Fleet: reading the archive..."));
    loader_ = RunOffThread<FleetLoad>(
        this,
        [path = QString(dir.constData(), dir.size()), stop = loadStop_.get_token(), site = site_] {
            // The server's table, on a connection of this thread's own.
            if (!site)
                return LoadFleet(path, stop);
            SiteArchive archive;
            const QString e = archive.open(*site);
            return e.isEmpty() ? archive.fleet() : FleetLoad {{}, e, 0, false};
        },
        [this](FleetLoad load) {
            loader_ = nullptr;
            if (!load.cancelled)
                showFleet(std::move(load));
            if (std::exchange(reloadPending_, false))
                refreshFleet();
        });
}

bool DockForm::isLoadingFleet() const { return loader_ && !loader_->isFinished(); }

void DockForm::stopFleetLoad()
{
    reloadPending_ = false;
    if (!loader_)
        return;
    loadStop_.request_stop();
    loader_->wait(); // ends between two logs; its finished handler, queued, lets it go
    fleetStale_ = true;
}

void DockForm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    dock_->setWatching(true); // the devices attached are listed before docking starts
    if (fleetStale_) // a load was stopped as the window closed
        refreshFleet();
}

void DockForm::hideEvent(QHideEvent* e)
{
    dock_->setWatching(false);
    QDialog::hideEvent(e);
}

void DockForm::showFleet(FleetLoad load)
{
    if (site_ && !load.error.isEmpty()) {
        // The server away for a while: the table it gave last stays.
        fleetLabel_->setText(tr("Fleet: as the site archive gave it last; it cannot be read now: %1").arg(load.error));
        emit fleetShown();
        return;
    }
    const int devices = int(load.rows.size());
    const auto failed = std::count_if(load.rows.begin(), load.rows.end(), [](const FleetRow& r) {
        return r.verdict == Verdict::Changed || r.verdict == Verdict::Missing;
    });
    fleetModel_->setRows(std::move(load.rows));
    fitFleetColumns();
    if (!load.error.isEmpty())
        fleetLabel_->setText(tr("Fleet: the archive cannot be read: %1").arg(load.error));
    else if (devices == 0)
        fleetLabel_->setText(tr("Fleet: no download in this archive yet"));
    else if (site_) // a row's log comes from the server, checked against its download's hash
        fleetLabel_->setText(tr("Fleet: %1 in the site archive, every station's; double-click a row to open its "
                                "latest log")
                                 .arg(Counted(devices, "device", "devices")));
    else
        fleetLabel_->setText(
            tr("Fleet: %1 in the archive%2; double-click a row to open its latest log")
                .arg(Counted(devices, "device", "devices"),
                     failed == 0 ? QString()
                                 : tr(", %1 not as downloaded (in red)").arg(Counted(int(failed), "log", "logs"))));
    emit fleetShown();
}

void DockForm::fitFleetColumns()
{
    // As wide as the cells and the title's longest word; a longer title wraps.
    QHeaderView* header = fleetView_->horizontalHeader();
    const QFontMetrics metrics(header->font());
    const auto title = [this](int c) { return fleetModel_->headerData(c, Qt::Horizontal).toString(); };
    // What a section adds to its title: margins and the sort arrow.
    const int padding = header->sectionSizeHint(0) - metrics.horizontalAdvance(title(0));
    QStyleOptionViewItem cellOption;
    cellOption.initFrom(fleetView_->viewport());
    cellOption.font = fleetView_->font();
    const auto cellWidth = [&](int c) {
        int widest = 0;
        for (int r = 0; r < fleetSort_->rowCount(); ++r)
            widest =
                std::max(widest, fleetView_->itemDelegate()->sizeHint(cellOption, fleetSort_->index(r, c)).width());
        return widest + (fleetView_->showGrid() ? 1 : 0);
    };
    int tallest = metrics.height();
    for (int c = 0; c < fleetModel_->columnCount(); ++c) {
        int word = 0;
        for (const QString& w : title(c).split(u' '))
            word = std::max(word, metrics.horizontalAdvance(w));
        const int width =
            std::max({cellWidth(c), word + padding, std::min(header->sectionSizeHint(c), kFleetTitleWidth)});
        header->resizeSection(c, width);
        tallest = std::max(
            tallest, metrics.boundingRect(QRect(0, 0, width - padding, 1000), Qt::TextWordWrap, title(c)).height());
    }
    header->setFixedHeight(header->sizeHint().height() + tallest - metrics.height());
}

std::vector<FleetRow> DockForm::shownRows() const
{
    std::vector<FleetRow> rows;
    for (int r = 0; r < fleetSort_->rowCount(); ++r)
        rows.push_back(fleetModel_->row(fleetSort_->mapToSource(fleetSort_->index(r, 0)).row()));
    return rows;
}

void DockForm::btnReviewFleetClick()
{
    QStringList keys;
    // The server groups a device's records by its fleet key, the archive by its folder.
    const auto keyOf = [this](const FleetRow& row) {
        return site_ ? SiteFleetKey(row.station, row.serial, row.deviceKey) : row.deviceKey;
    };
    for (const QModelIndex& index : fleetView_->selectionModel()->selectedRows())
        keys << keyOf(fleetModel_->row(fleetSort_->mapToSource(index).row()));
    if (keys.isEmpty()) // none selected: the whole table
        for (const FleetRow& row : shownRows())
            keys << keyOf(row);
    if (keys.isEmpty()) {
        prompts_->warning(this, tr("The fleet table is empty: there is nothing to review."));
        return;
    }
    if (site_)
        emit reviewSiteFleet(*site_, keys);
    else
        emit reviewFleet(archiveFolder(), keys);
}

void DockForm::tblFleetDblClick(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const FleetRow& row = fleetModel_->row(fleetSort_->mapToSource(index).row());
    if (site_) {
        if (row.siteId == 0)
            prompts_->warning(this,
                              tr("No log of %1 is in the site archive.")
                                  .arg(FleetTableModel::CellText(row, FleetTableModel::Serial)));
        else
            openSiteLog(row);
        return;
    }
    if (row.file.isEmpty() || !QFileInfo::exists(row.file)) {
        prompts_->warning(
            this, tr("No log of %1 is in the archive.").arg(FleetTableModel::CellText(row, FleetTableModel::Serial)));
        return;
    }
    emit openLog(row.file, HasSerial(row.serial) ? row.serial : QString());
}

void DockForm::openSiteLog(const FleetRow& row)
{
    const QString serial = FleetTableModel::CellText(row, FleetTableModel::Serial);
    if (fetcher_) {
        tell(tr("A log is being fetched from the site archive: %1's follows when it is done.").arg(serial));
        return;
    }
    // Copies of the thread's own, as the fleet load takes them.
    const QString cache = SiteCacheFolder();
    tell(tr("Fetching the log of %1 from the site archive...").arg(serial));
    fetcher_ = RunOffThread<FetchedLog>(
        this,
        [site = *site_, id = row.siteId, dir = QString(cache.constData(), cache.size())] {
            SiteArchive archive;
            FetchedLog log;
            if (const QString e = archive.open(site); !e.isEmpty())
                log.error = e;
            else if (const std::optional<SiteDownload> d = archive.download(id))
                log = archive.fetchLog(*d, dir);
            else
                log.error = archive.lastError().isEmpty() ? QStringLiteral("the site archive no longer holds it")
                                                          : archive.lastError();
            return log;
        },
        [this, serial, deviceSerial = HasSerial(row.serial) ? row.serial : QString()](FetchedLog log) {
            fetcher_ = nullptr;
            if (!log.error.isEmpty()) {
                tell(tr("The log of %1 cannot be opened: %2").arg(serial, log.error));
                prompts_->warning(this, tr("The log of %1 cannot be opened: %2").arg(serial, log.error));
                return;
            }
            emit openLog(log.file, deviceSerial);
        });
}

void DockForm::btnExportFleetClick()
{
    const QString folder = lastExportFolder_.isEmpty() ? archiveFolder() : lastExportFolder_;
    const QString name = prompts_->saveFileName(this, folder, QStringLiteral("fleet.csv"),
                                                QStringLiteral("CSV file (*.csv)|*.csv"), QStringLiteral("csv"));
    if (name.isEmpty())
        return;
    lastExportFolder_ = QFileInfo(name).absolutePath();
    QSaveFile file(name);
    const QByteArray csv = FleetCsv(shownRows(), site_.has_value());
    if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit())
        prompts_->warning(
            this, tr("Error: %1 could not be written: %2").arg(QDir::toNativeSeparators(name), file.errorString()));
}

void DockForm::btnPrintFleetClick()
{
    const std::vector<FleetRow> rows = shownRows();
    if (rows.empty()) {
        prompts_->message(this, tr("The fleet table is empty: nothing to print."));
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setDocName(tr("Fleet"));
    if (!prompts_->printDialog(this, printer, QDir(archiveFolder()).filePath(QStringLiteral("fleet.pdf"))))
        return;
    QString html = QStringLiteral("<h3>%1</h3><p>%2</p><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\"><tr>")
                       .arg(Escaped(tr("Fleet: %1").arg(QDir::toNativeSeparators(archiveFolder()))),
                            Escaped(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    const int sections = fleetModel_->columnCount();
    for (int c = 0; c < sections; ++c)
        html += QStringLiteral("<th>%1</th>").arg(Escaped(fleetModel_->headerData(c, Qt::Horizontal).toString()));
    html += QStringLiteral("</tr>");
    for (const FleetRow& row : rows) {
        html += QStringLiteral("<tr>");
        for (int section = 0; section < sections; ++section) {
            const int c = fleetModel_->columnOf(section);
            html += QStringLiteral("<td%1>%2</td>")
                        .arg(c >= FleetTableModel::Downloads && c != FleetTableModel::Station
                                 ? QStringLiteral(" align=\"right\"")
                                 : QString(),
                             Escaped(FleetTableModel::CellText(row, c)));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    QTextDocument document;
    document.setDefaultFont(QFont(QStringLiteral("Sans Serif"), 8));
    document.setHtml(html);
    document.print(&printer);
}

bool DockForm::endDocking()
{
    // Downloads going on end only if the user says so; once asked, not again.
    if (const int running = dock_->runningJobs(); running > 0 && !dock_->isStopping()) {
        QWidget* asker = isVisible() || !parentWidget() ? this : parentWidget();
        const bool stop = prompts_->confirm(
            asker,
            running == 1 ? tr("A download is going on. Stop it? What was received is kept and recorded as cancelled.")
                         : tr("%1 downloads are going on. Stop them? What was received is kept and recorded as "
                              "cancelled.")
                               .arg(running),
            Prompts::Default::No);
        if (!stop)
            return false;
    }
    dock_->stop();
    updateButtons();
    return true;
}

void DockForm::reject()
{
    // Closing the window (Close, Esc, the title bar) ends docking, so that the main window
    // may take the devices again.
    if (!endDocking())
        return;
    stopFleetLoad();
    QDialog::reject();
}

} // namespace myrk5

#include "moc_dockform.cpp"
