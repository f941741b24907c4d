#include "mainform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/aboutform.h"
#include "app/counterpanel.h"
#include "app/downloadflow.h"
#include "app/factorychord.h"
#include "app/shellopen.h"
#include "appcore/appdata.h"
#include "appcore/manual.h"
#include "appcore/screenfit.h"
#include "configui/setclockform.h"
#include "factoryui/initserialsform.h"
#include "factoryui/initwizardform.h"
#include "fleetui/dockform.h"
#include "incidentui/reviewform.h"
#include "site/sitesettings.h"
#include "logui/chartsform.h"
#include "logui/loggridview.h"
#include "logui/logprinting.h"
#include "logui/searchbar.h"
#include "ui/button.h"
#include "ui/progressform.h"
#include "ui/statuspanels.h"
#include "ui/trafficpanel.h"

namespace myrk5 {

namespace {
constexpr int kTrafficWidth = 284;
const QString kWaiting = QStringLiteral("Waiting For MYRK to connect");
constexpr int kLoadProgressEnd = 6500; // the loading bar's end, about a full device log
} // namespace

TMainForm::TMainForm(MainFormOptions options, QWidget* parent) : QMainWindow(parent), options_(std::move(options))
{
    setObjectName("MainForm");
    prompts_ = options_.prompts ? options_.prompts : std::make_shared<Prompts>();
    printing_ = new LogPrinting(this, prompts_);
    if (options_.enumerator)
        session_.setEnumerator(options_.enumerator);
    logFolder_ = std::make_shared<DialogFolder>(MainFlow::LogFolder(options_.programDataPath));
    printing_->setFolder([folder = logFolder_] { return folder->path(); });
    document_ = new LogDocument(this);
    buildLayout();
    downloading_ = new DownloadFlow(this, &session_, prompts_, traffic_, counters_, logFolder_);
    connectButtons();
    FormCreate();

    connect(&session_, &DeviceSession::traffic, traffic_, &TrafficPanel::addLine);
    connect(&session_, &DeviceSession::attached, this, &TMainForm::applyModel);
    connect(&session_, &DeviceSession::deviceRemoved, this, &TMainForm::hidControlDeviceUnplug);
    connect(&session_, &DeviceSession::unopenedChanged, this, &TMainForm::showUnopened);
    connect(&session_, &DeviceSession::identityRead, this, &TMainForm::onIdentity);
    // A serial written by the wizard or a resend shows once it has been read back.
    connect(&session_, &DeviceSession::serialReadBack, this, [this] { onIdentity(session_.identity()); });
    connect(downloading_, &DownloadFlow::lockWindow, this, &TMainForm::setButtonsLocked);
    connect(downloading_, &DownloadFlow::received, this,
            [this](const QString& file, bool badData, const QString& serial, const OpResult& result) {
                flow_.Received(badData, result);
                LoadFileToGrid(file, serial);
            });
    connect(document_, &LogDocument::loaded, this, &TMainForm::onLoadFinished);
    connect(document_, &LogDocument::progress, this, [this](int rows) {
        if (formProgress_)
            formProgress_->setPosition(std::min(rows, kLoadProgressEnd));
    });
    connect(new FactoryChord(this, options_.startTimerMs), &FactoryChord::pressed, this, [this] {
        settings_.FactoryMode = true;
        showFactoryPanels(true);
        statusBar_->setPanelText(3, ChordModeText(settings_));
        counters_->show();
        fitOnScreen(false);
    });
}

LogDownload& TMainForm::download() { return downloading_->download(); }
void TMainForm::setDriveList(std::function<QStringList()> drives) { downloading_->setDriveList(std::move(drives)); }

TMainForm::~TMainForm()
{
    delete formDock_.data(); // ends docking while the session it shares is still here
    delete printing_; // finishes a printout going on
    session_.detach(); // the reader thread stops with the device; the device is not checked in
}

void TMainForm::setForms(TformSetClock* setClock, TformProgress* progress, TfrmInitSerials* initSerials,
                         TfrmInitWizard* wizard)
{
    adoptSetClock(setClock);
    formProgress_ = progress;
    printing_->setProgressDialog(progress);
    downloading_->setProgressDialog(progress);
    adoptInitForms(initSerials, wizard);
}

void TMainForm::adoptSetClock(TformSetClock* setClock)
{
    formSetClock_ = setClock;
    if (formSetClock_) {
        formSetClock_->setSession(&session_); // its modes are set before each showing
        formSetClock_->setEraseGuard(settings_.EraseGuard);
        formSetClock_->setPrompts(prompts_);
    }
}

void TMainForm::adoptInitForms(TfrmInitSerials* initSerials, TfrmInitWizard* wizard)
{
    frmInitSerials_ = initSerials;
    frmInitWizard_ = wizard;
    if (frmInitSerials_ && frmInitWizard_) {
        frmInitSerials_->setWizard(frmInitWizard_);
        frmInitSerials_->setSession(&session_);
        frmInitSerials_->setPrompts(prompts_);
        frmInitWizard_->setSession(&session_);
        frmInitWizard_->setPrompts(prompts_);
        frmInitWizard_->setEraseGuard(settings_.EraseGuard);
    }
}

void TMainForm::buildLayout()
{
    auto* central = new QWidget(this);
    central->setObjectName("centralWidget");
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 0);

    auto* top = new QHBoxLayout;
    downloadButton_ = MakeButton("Download Log", "btnDownloadLog", central, {158, 27});
    openButton_ = MakeButton("Open Log File", "btnOpenLogFile", central, {158, 27});
    configureButton_ = MakeButton("Configure MYRK", "btnConfigure", central, {158, 27});
    initSerialsButton_ = MakeButton("Initialize Serials", "btnInitSerials", central, {158, 27});
    dockButton_ = MakeButton("Dock", "btnDock", central, {100, 27});
    dockButton_->setAccessibleName(QStringLiteral("Dock"));
    dockButton_->setToolTip(tr("Download every attached device into an archive folder, and see the fleet"));
    for (auto* b : {downloadButton_, openButton_, configureButton_, initSerialsButton_, dockButton_})
        top->addWidget(b);
    top->addStretch();
    counters_ = new CounterPanel(central);
    top->addWidget(counters_);
    outer->addLayout(top);

    // A device that is attached but cannot be opened is told here, not in a box: the poll
    // goes on, and the text goes as soon as the device opens.
    deviceProblem_ = new QLabel(central);
    deviceProblem_->setObjectName("lblDeviceProblem");
    deviceProblem_->setWordWrap(true);
    deviceProblem_->setFrameShape(QFrame::StyledPanel);
    deviceProblem_->setMargin(6);
    deviceProblem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    deviceProblem_->hide();
    outer->addWidget(deviceProblem_);

    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName("Splitter1");
    grid_ = new LogGridView(document_, splitter_);
    grid_->setObjectName("sgLog");
    traffic_ = new TrafficPanel(splitter_);
    splitter_->addWidget(grid_);
    splitter_->addWidget(traffic_);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    outer->addWidget(splitter_, 1);

    auto* bottom = new QHBoxLayout;
    auto* search = new SearchBar(grid_, central);
    connect(search, &SearchBar::message, this, [this](const QString& t) { prompts_->message(this, t); });
    bottom->addWidget(search);
    bottom->addStretch();
    chartsButton_ = MakeButton("Charts", "btnCharts", central, {100, 27});
    printButton_ = MakeButton("Print Log", "btnPrintLog", central, {100, 27});
    helpButton_ = MakeButton("User Manual", "btnHelp", central, {100, 27});
    closeButton_ = MakeButton("Close", "btnClose", central, {100, 27});
    for (QWidget* w : std::initializer_list<QWidget*> {chartsButton_, printButton_, helpButton_, closeButton_})
        bottom->addWidget(w);
    outer->addLayout(bottom);

    statusBar_ = new StatusPanels({200, 225, 350, 100}, this);
    statusBar_->setObjectName("sbMain");
    statusBar_->describePanels({QStringLiteral("Device status"), QStringLiteral("Log file"),
                                QStringLiteral("Firmware version and serial number"), QStringLiteral("Mode")});
    setStatusBar(statusBar_);
    // The version field at the right end opens the About box.
    auto* version = new QToolButton(statusBar_);
    version->setObjectName("btnAbout");
    version->setText(QStringLiteral("v" MYRK5_VERSION));
    version->setToolTip(QStringLiteral("About HIDMyrk5Config"));
    version->setAccessibleName(QStringLiteral("About HIDMyrk5Config"));
    version->setAutoRaise(true);
    statusBar_->addPermanentWidget(version);
    connect(version, &QToolButton::clicked, this, [this] {
        auto* about = findChild<AboutForm*>();
        if (!about)
            about = new AboutForm(programDir_, this);
        about->show();
        about->raise();
        about->activateWindow();
    });

    waitTimer_ = new QTimer(this);
    waitTimer_->setObjectName("Z5WaitTimer");
    waitTimer_->setInterval(2000);
}

void TMainForm::connectButtons()
{
    connect(waitTimer_, &QTimer::timeout, this, &TMainForm::Z5WaitTimerTimer);
    connect(downloadButton_, &QPushButton::clicked, this,
            [this] { downloading_->btnDownloadLogClick(flow_.usesDriveLog()); });
    connect(openButton_, &QPushButton::clicked, this, &TMainForm::btnOpenLogClick);
    connect(configureButton_, &QPushButton::clicked, this, &TMainForm::btnConfigureClick);
    connect(initSerialsButton_, &QPushButton::clicked, this, &TMainForm::btnInitSerialsClick);
    connect(dockButton_, &QPushButton::clicked, this, &TMainForm::btnDockClick);
    // One charts window, made on first use, for the log shown; it follows each new log.
    connect(chartsButton_, &QPushButton::clicked, this, [this] { ChartsForm::ShowFor(this, document_); });
    connect(printButton_, &QPushButton::clicked, this,
            [this] { printing_->PrintLog(*document_, grid_->logModel()->DisplayOrder()); });
    connect(helpButton_, &QPushButton::clicked, this, &TMainForm::btnHelpClick);
    connect(closeButton_, &QPushButton::clicked, this, &QWidget::close);
}

void TMainForm::FormCreate()
{
    setWindowTitle(QStringLiteral("HID ORVEX 5(X) / ZELTA 5  Config ") + QStringLiteral("(v2.29)"));
    programDir_ = MainFlow::ProgramDir(options_.programDir);
    traffic_->setPrompts(prompts_);
    traffic_->setDataFolder(logFolder_->path());
    traffic_->hide();
    downloadButton_->setEnabled(false);
    configureButton_->setEnabled(false);
    initSerialsButton_->hide();
    grid_->ClearGrid();
    counters_->hide();
    settings_ = ReadSettings(programDir_);
    session_.setTestMemoryMode(settings_.TestMemoryMode);
    downloading_->setReadDelay(settings_.readDelay);
    statusBar_->setPanelText(3, ModeText(settings_));
    if (settings_.source == SettingsSource::Factory && factoryMode())
        counters_->show();
    resize(951, 633);
    waitTimer_->start();
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!std::exchange(shown_, true)) {
        FormShow();
        fitOnScreen(true); // once the mode's panels are in: they make the window wider
    }
}

void TMainForm::fitOnScreen(bool centre)
{
    const QScreen* s = screen();
    if (!s)
        return;
    resize(size().expandedTo(minimumSizeHint()));
    const QSize frame = frameGeometry().size() - size(); // none known before the first showing
    move(PlaceOnScreen(QRect(pos(), size() + frame), s->availableGeometry(), centre));
}

void TMainForm::closeEvent(QCloseEvent* e)
{
    if (formDock_ && formDock_->isDocking()) {
        if (!formDock_->endDocking()) {
            e->ignore(); // No: the program goes on docking
            return;
        }
        if (formDock_->isDocking()) {
            // Cancelled downloads end on their own, each recorded with the blocks it kept.
            e->ignore();
            connect(&formDock_->dock(), &Dock::stopped, this, &QWidget::close,
                    Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection | Qt::SingleShotConnection));
            return;
        }
    }
    // A window of its own, the Dock window would keep the program going.
    if (formDock_)
        formDock_->close();
    QMainWindow::closeEvent(e);
}

void TMainForm::FormShow()
{
    grid_->setFocus();
    if (factoryMode())
        showFactoryPanels(true);
    if (settings_.DatabaseMode) {
        initSerialsButton_->show();
        initSerialsButton_->setEnabled(false);
    }
    if (!settings_.EraseGuardWarning.isEmpty())
        prompts_->warning(this, settings_.EraseGuardWarning);
}

void TMainForm::showFactoryPanels(bool on)
{
    traffic_->setVisible(on);
    if (on) {
        const int total = splitter_->width();
        splitter_->setSizes({std::max(0, total - kTrafficWidth), kTrafficWidth});
    }
}

// ---- device attachment -------------------------------------------------------

void TMainForm::Z5WaitTimerTimer()
{
    if (session_.Z5Device())
        return;
    statusBar_->setPanelText(0, kWaiting);
    statusBar_->setPanelText(2, QString());
    session_.Poll(); // attached() follows when one is found
}

void TMainForm::showDevice(const DeviceButtons& b)
{
    if (!b.downloadCaption.isEmpty())
        downloadButton_->setText(b.downloadCaption);
    if (!b.configureCaption.isEmpty())
        configureButton_->setText(b.configureCaption);
    downloadButton_->setEnabled(b.downloadEnabled);
    configureButton_->setEnabled(b.configureEnabled);
    statusBar_->setPanelText(0, b.status);
    if (b.initSerialsEnabled)
        initSerialsButton_->setEnabled(*b.initSerialsEnabled);
}

void TMainForm::applyModel(const ModelInfo& m)
{
    const DeviceButtons b = flow_.Attached(m);
    showDevice(b);
    if (b.readVersion)
        session_.GetAndDisplayVersion();
}

void TMainForm::hidControlDeviceUnplug(std::uint16_t pid)
{
    if (const auto b = flow_.Removed(pid))
        showDevice(*b);
}

void TMainForm::showUnopened()
{
    const QString text = MainFlow::UnopenedText(session_.unopened());
    // Its style sheet is parsed when the text is first needed: most starts never show it.
    if (!text.isEmpty() && deviceProblem_->styleSheet().isEmpty())
        deviceProblem_->setStyleSheet(QStringLiteral("QLabel { background: #fff4c2; color: black; }"));
    deviceProblem_->setText(text);
    deviceProblem_->setVisible(!text.isEmpty());
}

void TMainForm::onIdentity(const DeviceIdentity& id)
{
    if (const auto text = MainFlow::IdentityText(id))
        statusBar_->setPanelText(2, *text);
}

// ---- the other windows -------------------------------------------------------

void TMainForm::btnHelpClick()
{
    const QString manual = FindManual(programDir_);
    if (manual.isEmpty()) {
        prompts_->warning(this, MainFlow::ManualNotFoundText(programDir_));
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Without a program for PDF files the button would seem to do nothing: say so, and where
    // the manual is, so that it can be opened some other way.
    OpenWithShell(manual, this, [this, prompts = prompts_, manual] {
        prompts->warning(this, MainFlow::ManualNotOpenedText(manual));
    });
    QApplication::restoreOverrideCursor();
}

void TMainForm::btnConfigureClick()
{
    // Dialogs not given by setForms() are made on first use, which keeps start-up light.
    if (!formSetClock_)
        adoptSetClock(new TformSetClock(this));
    // Modes may have changed by the factory key chord since start.
    formSetClock_->setModes(factoryMode(), settings_.AllowReset, settings_.ExtendedConfig);
    formSetClock_->exec();
}

void TMainForm::btnInitSerialsClick()
{
    session_.ReadSerial();
    if (!frmInitSerials_ || !frmInitWizard_)
        adoptInitForms(new TfrmInitSerials(this), new TfrmInitWizard(this));
    frmInitSerials_->setTestMemoryMode(settings_.TestMemoryMode);
    frmInitWizard_->setTestMemoryMode(settings_.TestMemoryMode);
    const Settings& s = settings_;
    if (frmInitSerials_->CreateConnection(s.dbServer, s.dbPort, s.dbName, s.dbUser, s.dbPassword))
        frmInitSerials_->exec();
}

DockForm* TMainForm::dockForm() const { return formDock_; }

void TMainForm::btnDockClick()
{
    if (!formDock_) {
        formDock_ = new DockForm(this);
        formDock_->setPrompts(prompts_);
        if (options_.enumerator)
            formDock_->setEnumerator(options_.enumerator);
        // The device this window shows is docked through its session, never opened twice.
        formDock_->setMainSession(&session_);
        const QString dataFolder = MainFlow::LogFolder(options_.programDataPath);
        formDock_->setArchiveFolder(QDir(dataFolder).filePath(QStringLiteral("Archive")));
        if (!options_.siteFile.isEmpty()) {
            SiteSettingsRead read = ReadSiteSettings(options_.siteFile);
            if (!read.settings)
                prompts_->warning(this, read.error);
            else if (CompletePassword(*read.settings, [this](const QString& q) { return prompts_->password(this, q); }))
                formDock_->setSite(*read.settings);
        }
        // The device's latest log, through the same road as a file opened.
        connect(formDock_, &DockForm::openLog, this, [this](const QString& file, const QString& serial) {
            // The log is shown in front of the Dock window, where the user looks next.
            if (isMinimized())
                showNormal();
            raise();
            activateWindow();
            LoadFileToGrid(file, serial);
        });
        connect(formDock_, &DockForm::reviewFleet, this, &TMainForm::showReview);
        connect(formDock_, &DockForm::reviewSiteFleet, this, &TMainForm::showSiteReview);
    }
    formDock_->show();
    formDock_->raise();
    formDock_->activateWindow();
}

ReviewForm* TMainForm::reviewForm() const { return formReview_; }

void TMainForm::showReview(const QString& archiveDir, const QStringList& deviceKeys)
{
    showReviewOf([&](ReviewForm& form) { form.reviewArchive(archiveDir, deviceKeys); });
}

void TMainForm::showSiteReview(const SiteSettings& site, const QStringList& fleetKeys)
{
    showReviewOf([&](ReviewForm& form) { form.reviewSite(site, fleetKeys); });
}

void TMainForm::showReviewOf(const std::function<void(ReviewForm&)>& review)
{
    if (!formReview_) {
        formReview_ = new ReviewForm(this);
        formReview_->setPrompts(prompts_);
        connect(formReview_, &ReviewForm::openEntry, this, &TMainForm::showLogEntry);
    }
    review(*formReview_);
    formReview_->show();
    formReview_->raise();
    formReview_->activateWindow();
}

void TMainForm::showLogEntry(const QString& fileName, int order)
{
    // In front of the review window, where the user looks next.
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
    if (fileName == loadedFileName() && !isLoading()) {
        pendingOrder_ = order;
        selectPendingOrder();
        return;
    }
    LoadFileToGrid(fileName);
    pendingOrder_ = isLoading() ? order : 0;
}

void TMainForm::selectPendingOrder()
{
    const int order = std::exchange(pendingOrder_, 0);
    const LogModel* model = grid_->logModel();
    for (int row = 0; order > 0 && row < model->EntryCount(); ++row)
        if (const LogRow* r = model->RowAt(row); r && r->Order == order) {
            grid_->SelectAtTop(row);
            grid_->setFocus();
            return;
        }
}

QStringList TMainForm::trafficLines() const { return traffic_->lines(); }

// ---- log files ---------------------------------------------------------------

void TMainForm::btnOpenLogClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString name = prompts_->openFileName(this, logFolder_->path(), QString::fromLatin1(kLogFileFilter));
    QApplication::restoreOverrideCursor();
    if (name.isEmpty())
        return;
    logFolder_->used(name); // the next open or save starts there
    if (looksLikeALog(name))
        LoadFileToGrid(name);
}

bool TMainForm::looksLikeALog(const QString& FileName)
{
    const QString question = MainFlow::NotALogQuestion(FileName);
    return question.isEmpty() || prompts_->confirm(this, question, Prompts::Default::No);
}

void TMainForm::LoadFileToGrid(const QString& FileName, const QString& deviceSerial)
{
    // The file is read off the UI thread and the grid filled here when it is in,
    // so nothing re-enters the window while a slow drive is read.
    if (!document_->open(FileName, flow_.LoadOptions(QLocale::system().decimalPoint()), deviceSerial))
        return;
    if (formProgress_)
        formProgress_->showProgress("Please Wait...  Loading Grid", kLoadProgressEnd);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar_->setPanelText(1, QFileInfo(FileName).fileName());
    setButtonsLocked(true);
}

void TMainForm::onLoadFinished(const LoadResult& r)
{
    if (formProgress_)
        formProgress_->hide();
    grid_->selectRow(0);
    if (pendingOrder_ > 0)
        selectPendingOrder();
    grid_->viewport()->update();
    setButtonsLocked(false);
    QApplication::restoreOverrideCursor();
    if (const Told told = flow_.Loaded(r); !told.empty()) {
        if (told.warning)
            prompts_->warning(this, told.text);
        else
            prompts_->message(this, told.text);
    }
    emit logLoaded();
}

void TMainForm::setButtonsLocked(bool locked)
{
    const ButtonLocks b = MainFlow::Locks(locked, session_.Z5Device() != nullptr, initSerialsButton_->isVisibleTo(this),
                                          session_.model() && session_.model()->mainFamily);
    closeButton_->setEnabled(b.close);
    printButton_->setEnabled(b.print);
    openButton_->setEnabled(b.open);
    downloadButton_->setEnabled(b.download);
    configureButton_->setEnabled(b.configure);
    if (b.initSerials)
        initSerialsButton_->setEnabled(*b.initSerials);
}

} // namespace myrk5
#include "moc_mainform.cpp"
