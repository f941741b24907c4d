#include "mainform.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPrinter>
#include <QScreen>
#include <QSplitter>
#include <QTextStream>
#include <QUrl>
#include <QVBoxLayout>
#include <QPromise>
#include <QRunnable>
#include <QThreadPool>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

#include "acquisition/progressform.h"
#include "app/appcore/appdata.h"
#include "app/chartslink.h"
#include "app/shellopen.h"
#include "config/setclockform.h"
#include "factory/initforms.h"
#include "log/drives.h"
#include "log/loggridview.h"
#include "log/logprintjob.h"
#include "ui/indicator.h"
#include "ui/statuspanels.h"

namespace myrk5 {

namespace {
const QColor kIndicatorLime(0, 255, 0);
const QColor kIndicatorRed(255, 0, 0);
const QColor kIndicatorSilver(192, 192, 192);
constexpr int kTrafficWidth = 284;
const QString kLogFilter = QStringLiteral("Zelta Log File (*.log)|*.log");
const QString kWaiting = QStringLiteral("Waiting For MYRK to connect");

QPushButton* MakeButton(const QString& text, const char* name, QWidget* parent, QSize size = {158, 27})
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFixedSize(size);
    return b;
}

// QThreadPool hands a task to its thread under a lock inside Qt, which ThreadSanitizer
// does not see; without these it takes the task reading what the UI thread gave it for a race.
#if defined(__SANITIZE_THREAD__)
char loadHandOver;
void HandOverToPool() { __tsan_release(&loadHandOver); }
void TakeOverInPool() { __tsan_acquire(&loadHandOver); }
#else
void HandOverToPool() {}
void TakeOverInPool() {}
#endif

// Reads a log file on a pool thread. It touches no window and may outlive the one that
// started it: the rows and the progress go through the promise's future.
class LogLoadTask final : public QRunnable {
public:
    LogLoadTask(QString fileName, TDecodeOptions options, QPromise<TLoadResult> promise)
        : fileName_(std::move(fileName)), options_(std::move(options)), promise_(std::move(promise))
    {
    }

    void run() override
    {
        TakeOverInPool();  // first: everything below reads what the UI thread set up
        try {
            // The window reads no further than the grid can show.
            promise_.addResult(LoadLogFile(fileName_, options_, kGridRowCap, [this](std::int64_t rows) {
                promise_.setProgressValue(int(std::min<std::int64_t>(rows, 6500)));
            }, true));
        } catch (...) {
            promise_.setException(std::current_exception());
        }
        promise_.finish();
    }

private:
    QString fileName_;
    TDecodeOptions options_;
    QPromise<TLoadResult> promise_;
};
}  // namespace

TMainForm::TMainForm(MainFormOptions options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)), download_(&session_)
{
    setObjectName("MainForm");
    prompts_ = options_.prompts ? options_.prompts : std::make_shared<Prompts>();
    if (options_.enumerator)
        session_.setEnumerator(options_.enumerator);
    buildLayout();
    FormCreate();

    connect(&session_, &DeviceSession::traffic, this, &TMainForm::addTraffic);
    connect(&session_, &DeviceSession::deviceRemoved, this, &TMainForm::hidControlDeviceUnplug);
    connect(&session_, &DeviceSession::versionRead, this, &TMainForm::onVersion);
    // Shown where the version would be, so a silent device does not look identified.
    connect(&session_, &DeviceSession::readFailed, this, [this](const QString& t) { sbMain->setPanelText(2, t); });
    connect(&session_, &DeviceSession::serialCompareRead, this, &TMainForm::onSerialCompare);
    connect(&session_, &DeviceSession::errorMessage, this, [this](const QString& t) { prompts_->message(this, t); });
    connect(&download_, &LogDownload::traffic, this, &TMainForm::addTraffic);
    connect(&download_, &LogDownload::counterChanged, this, &TMainForm::onCounter);
    connect(&download_, &LogDownload::progressStep, this, [this] {
        if (TformProgress* progress = formProgress_) {
            progress->StepIt();
            progress->show();
        }
    });
    connect(&download_, &LogDownload::downloadDone, this, [this] {
        resumeTraffic();
        setButtonsLocked(false);
        if (formProgress_)
            formProgress_->hide();
    });
    connect(&download_, &LogDownload::finished, this, &TMainForm::onDownloadFinished);
    connect(&loader_, &QFutureWatcher<TLoadResult>::finished, this, &TMainForm::onLoadFinished);
    connect(&loader_, &QFutureWatcher<TLoadResult>::progressValueChanged, this, &TMainForm::onLoadProgress);
    qApp->installEventFilter(this);
}

TMainForm::~TMainForm()
{
    qApp->removeEventFilter(this);
    if (printJob_) {  // finishes the printout
        delete printJob_;
        QApplication::restoreOverrideCursor();
    }
    // FormDestroy: the reader thread stops with the device's handler; the device is not checked in.
    session_.detach();
}

void TMainForm::setForms(TformSetClock* setClock, TformProgress* progress, TfrmInitSerials* initSerials,
                         TfrmInitWizard* wizard)
{
    formSetClock_ = setClock;
    if (formSetClock_) {
        formSetClock_->setSession(&session_);
        formSetClock_->setModes(FactoryMode, settings.AllowReset, settings.ExtendedConfig);
        formSetClock_->setEraseGuard(settings.EraseGuard);
        formSetClock_->message = [this](QWidget* p, const QString& t) { prompts_->message(p, t); };
        // The reply routing hands the device's values to the dialog.
        connect(&session_, &DeviceSession::flagsRead, formSetClock_, &TformSetClock::UpdateFlags);
        connect(&session_, &DeviceSession::alarmDelayRead, formSetClock_, &TformSetClock::UpdateAlarmDelay);
        connect(&session_, &DeviceSession::clockRead, formSetClock_, &TformSetClock::UpdateClock);
        connect(formSetClock_, &TformSetClock::errorMessage, this, [this](const QString& t) { prompts_->message(this, t); });
    }
    formProgress_ = progress;
    frmInitSerials_ = initSerials;
    frmInitWizard_ = wizard;
    if (frmInitSerials_ && frmInitWizard_) {
        frmInitSerials_->setWizard(frmInitWizard_);
        frmInitSerials_->setSession(&session_);
        frmInitSerials_->setPrompts(prompts_);
        frmInitWizard_->setSession(&session_);
        frmInitWizard_->setPrompts(prompts_);
        frmInitWizard_->setEraseGuard(settings.EraseGuard);
    }
    if (formProgress_)
        connect(formProgress_, &TformProgress::cancelClicked, &download_, &LogDownload::btnCancelClick);
}

void TMainForm::buildLayout()
{
    auto* central = new QWidget(this);
    central->setObjectName("centralWidget");
    setCentralWidget(central);
    auto* outer = new QVBoxLayout(central);
    outer->setContentsMargins(4, 4, 4, 0);

    // Top bar
    auto* top = new QHBoxLayout;
    btnDownloadLog = MakeButton("Download Log", "btnDownloadLog", central);
    btnOpenLogFile = MakeButton("Open Log File", "btnOpenLogFile", central);
    btnConfigure = MakeButton("Configure MYRK", "btnConfigure", central);
    btnInitSerials = MakeButton("Initialize Serials", "btnInitSerials", central);
    for (auto* b : {btnDownloadLog, btnOpenLogFile, btnConfigure, btnInitSerials})
        top->addWidget(b);
    top->addStretch();

    pnlCounts = new QWidget(central);
    pnlCounts->setObjectName("pnlCounts");
    auto* counts = new QHBoxLayout(pnlCounts);
    counts->setContentsMargins(0, 0, 0, 0);
    auto addIndicator = [&](const char* caption, Indicator*& shape, QLabel*& label, const char* shapeName,
                            const char* labelName, const char* captionName) {
        shape = new Indicator(pnlCounts);
        shape->setObjectName(shapeName);
        label = new QLabel("0", pnlCounts);
        label->setObjectName(labelName);
        label->setMinimumWidth(24);
        counts->addWidget(shape);
        auto* captionLabel = new QLabel(caption, pnlCounts);
        captionLabel->setObjectName(captionName);
        counts->addWidget(captionLabel);
        counts->addWidget(label);
    };
    addIndicator("Bad Date", Shape1, Label4, "Shape1", "Label4", "lblBadDate");
    addIndicator("Bad Event", Shape2, Label5, "Shape2", "Label5", "lblBadEvent");
    addIndicator("No Response", Shape3, Label6, "Shape3", "Label6", "lblNoResponse");
    cbUseFiltering = new QCheckBox(pnlCounts);
    cbUseFiltering->setObjectName("cbUseFiltering");
    cbUseFiltering->setChecked(true);
    counts->addWidget(cbUseFiltering);
    top->addWidget(pnlCounts);
    outer->addLayout(top);

    // Centre: grid, splitter, traffic panel
    splitter_ = new QSplitter(Qt::Horizontal, central);
    splitter_->setObjectName("Splitter1");
    sgLog = new LogGridView(splitter_);
    sgLog->setObjectName("sgLog");
    Panel1 = new QWidget(splitter_);
    Panel1->setObjectName("Panel1");
    auto* side = new QVBoxLayout(Panel1);
    side->setContentsMargins(0, 0, 0, 0);
    auto* sideButtons = new QHBoxLayout;
    btnClear = MakeButton("Clear History", "btnClear", Panel1, {120, 27});
    btnSaveData = MakeButton("Save Data", "btnSaveData", Panel1, {120, 27});
    sideButtons->addWidget(btnClear);
    sideButtons->addWidget(btnSaveData);
    side->addLayout(sideButtons);
    ListBox1 = new QListWidget(Panel1);
    ListBox1->setObjectName("ListBox1");
    QFont mono("Courier New");
    mono.setStyleHint(QFont::Monospace);
    ListBox1->setFont(mono);
    ListBox1->setUniformItemSizes(true);
    side->addWidget(ListBox1);
    splitter_->addWidget(sgLog);
    splitter_->addWidget(Panel1);
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    outer->addWidget(splitter_, 1);

    // Bottom bar
    auto* bottom = new QHBoxLayout;
    btnFind = MakeButton("Find", "btnFind", central, {75, 27});
    Edit1 = new QLineEdit(central);
    Edit1->setObjectName("Edit1");
    Edit1->setFixedWidth(200);
    btnPrevious = MakeButton("Previous", "btnPrevious", central, {75, 27});
    btnNext = MakeButton("Next", "btnNext", central, {75, 27});
    auto* btnCharts = MakeButton("Charts", "btnCharts", central, {100, 27});
    btnPrintLog = MakeButton("Print Log", "btnPrintLog", central, {100, 27});
    btnHelp = MakeButton("User Manual", "btnHelp", central, {100, 27});
    btnClose = MakeButton("Close", "btnClose", central, {100, 27});
    btnPrevious->setEnabled(false);
    btnNext->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{btnFind, Edit1, btnPrevious, btnNext})
        bottom->addWidget(w);
    bottom->addStretch();
    for (QWidget* w : std::initializer_list<QWidget*>{btnCharts, btnPrintLog, btnHelp, btnClose})
        bottom->addWidget(w);
    outer->addLayout(bottom);

    sbMain = new StatusPanels({200, 225, 350, 100}, this);
    sbMain->setObjectName("sbMain");
    setStatusBar(sbMain);

    Z5WaitTimer = new QTimer(this);
    Z5WaitTimer->setObjectName("Z5WaitTimer");
    Z5WaitTimer->setInterval(2000);
    StartTimer = new QTimer(this);
    StartTimer->setObjectName("StartTimer");
    StartTimer->setInterval(options_.startTimerMs);
    StartTimer->setSingleShot(true);

    connect(Z5WaitTimer, &QTimer::timeout, this, &TMainForm::Z5WaitTimerTimer);
    connect(StartTimer, &QTimer::timeout, this, &TMainForm::StartTimerTimer);
    connect(btnDownloadLog, &QPushButton::clicked, this, &TMainForm::btnDownloadLogClick);
    connect(btnOpenLogFile, &QPushButton::clicked, this, &TMainForm::btnOpenLogClick);
    connect(btnConfigure, &QPushButton::clicked, this, &TMainForm::btnConfigureClick);
    connect(btnInitSerials, &QPushButton::clicked, this, &TMainForm::btnInitSerialsClick);
    connect(btnSaveData, &QPushButton::clicked, this, &TMainForm::btnSaveDataClick);
    connect(btnClear, &QPushButton::clicked, this, &TMainForm::btnClearClick);
    connect(btnHelp, &QPushButton::clicked, this, &TMainForm::btnHelpClick);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
    // One charts window, made on first use, for the log last loaded.
    btnCharts->setVisible(ChartsAvailable());
    connect(btnCharts, &QPushButton::clicked, this, [this] { ShowCharts(this, LoadedFileName, FactoryMode); });
    connect(cbUseFiltering, &QCheckBox::clicked, this, &TMainForm::cbUseFilteringClick);
    connect(btnFind, &QPushButton::clicked, this, &TMainForm::btnFindClick);
    connect(btnNext, &QPushButton::clicked, this, &TMainForm::btnNextClick);
    connect(btnPrevious, &QPushButton::clicked, this, &TMainForm::btnPreviousClick);
    connect(Edit1, &QLineEdit::textChanged, this, &TMainForm::Edit1Change);
    // Enter in the search box clicks the default button of the search.
    connect(Edit1, &QLineEdit::returnPressed, this, [this] {
        for (QPushButton* b : {btnFind, btnNext, btnPrevious})
            if (b->isDefault() && b->isEnabled()) {
                b->click();
                break;
            }
    });
    connect(btnPrintLog, &QPushButton::clicked, this, &TMainForm::btnPrintLogClick);
}

void TMainForm::FormCreate()
{
    UseUSBDriveLog = false;
    setWindowTitle(QStringLiteral("HID ORVEX 5(X) / ZELTA 5  Config ") + QStringLiteral("(v2.29)"));
    ProgramDir = options_.programDir.isEmpty() ? QCoreApplication::applicationDirPath() : options_.programDir;
    if (!ProgramDir.endsWith('/'))
        ProgramDir += '/';
    ProgramDataPath = options_.programDataPath.isEmpty() ? ::myrk5::ProgramDataPath(ProgramDir) : options_.programDataPath;
    session_.IsSerialResend = false;
    Panel1->hide();
    btnDownloadLog->setEnabled(false);
    btnConfigure->setEnabled(false);
    btnInitSerials->hide();
    sgLog->ClearGrid();
    pnlCounts->hide();
    readSettings();
    resize(951, 633);
    if (QScreen* s = QGuiApplication::primaryScreen())
        move(s->availableGeometry().center() - rect().center());
    Z5WaitTimer->start();
    StartTimer->start();
}

void TMainForm::readSettings()
{
    settings = ReadSettings(ProgramDir);
    session_.setTestMemoryMode(settings.TestMemoryMode);
    download_.setReadDelay(settings.readDelay);
    sbMain->setPanelText(3, ModeText(settings));
    if (settings.source == SettingsSource::Factory && FactoryMode)
        pnlCounts->show();
}

void TMainForm::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TMainForm::FormShow()
{
    sgLog->setFocus();
    if (FactoryMode)
        showFactoryPanels(true);
    if (DatabaseMode) {
        btnInitSerials->show();
        btnInitSerials->setEnabled(false);
    }
    if (!settings.EraseGuardWarning.isEmpty())
        prompts_->message(this, settings.EraseGuardWarning);
}

void TMainForm::showFactoryPanels(bool on)
{
    Panel1->setVisible(on);
    if (on) {
        const int total = splitter_->width();
        splitter_->setSizes({std::max(0, total - kTrafficWidth), kTrafficWidth});
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    // The window previews every key: the factory chord works wherever the focus is.
    if (event->type() == QEvent::KeyRelease) {
        auto* w = qobject_cast<QWidget*>(watched);
        auto* ke = static_cast<QKeyEvent*>(event);
        if (w && (w == this || isAncestorOf(w)) && !ke->isAutoRepeat() && ke->key() == Qt::Key_F1 &&
            (ke->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) ==
                Qt::ControlModifier &&
            StartTimer->isActive()) {
            FactoryMode = true;
            showFactoryPanels(true);
            sbMain->setPanelText(3, ChordModeText(settings));
            pnlCounts->show();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TMainForm::StartTimerTimer() { StartTimer->stop(); }

// ---- device attachment -------------------------------------------------------

void TMainForm::Z5WaitTimerTimer()
{
    if (session_.Z5Device())
        return;
    sbMain->setPanelText(0, kWaiting);
    if (frmInitSerials_) {
        frmInitSerials_->setDeviceStatus(kWaiting);
        frmInitSerials_->setWizardEnabled(false);
    }
    if (frmInitWizard_)
        frmInitWizard_->clearVersion();
    sbMain->setPanelText(2, QString());
    if (auto m = session_.Poll())
        applyModel(*m);
}

void TMainForm::applyModel(const ModelInfo& m)
{
    const QString found = QString::fromStdString(FoundStatusText(m));
    if (m.mainFamily) {
        UseUSBDriveLog = m.usbDriveLog;
        btnDownloadLog->setText(QString::fromStdString(DownloadCaption(m)));
        btnDownloadLog->setEnabled(true);
        btnConfigure->setEnabled(true);
        sbMain->setPanelText(0, found);
        if (frmInitSerials_) {
            frmInitSerials_->setDeviceStatus(found);
            frmInitSerials_->setWizardEnabled(true);
        }
        btnConfigure->setText(QString::fromStdString(ConfigureCaption(m)));
        if (formSetClock_)
            formSetClock_->setDevice(session_.Z5Device());
        if (frmInitWizard_)
            frmInitWizard_->setDevice(session_.Z5Device());
        session_.GetAndDisplayVersion();
        if (DatabaseMode)
            btnInitSerials->setEnabled(true);
    } else {
        btnDownloadLog->setEnabled(true);
        btnConfigure->setEnabled(true);
        sbMain->setPanelText(0, found);
        btnConfigure->setText(QString::fromStdString(ConfigureCaption(m)));
        if (formSetClock_)
            formSetClock_->setDevice(session_.Z5Device());
    }
}

void TMainForm::hidControlDeviceUnplug(std::uint16_t pid)
{
    const auto m = FindModel(VID, pid);
    if (!m)
        return;
    if (m->mainFamily) {
        UseUSBDriveLog = m->usbDriveLog;
        btnDownloadLog->setText(QString::fromStdString(DownloadCaption(*m)));
    }
    if (formSetClock_)
        formSetClock_->setDevice(nullptr);  // closes it when shown
    btnDownloadLog->setEnabled(false);
    btnConfigure->setEnabled(false);
    sbMain->setPanelText(0, QString::fromStdString(RemovedStatusText(*m)));
    if (m->mainFamily && DatabaseMode)
        btnInitSerials->setEnabled(false);
}

void TMainForm::onVersion(const QString& build, const QString& radio)
{
    if (frmInitWizard_)
        frmInitWizard_->setVersion(build, radio);
    sbMain->setPanelText(2, build + " " + radio);
}

void TMainForm::onSerialCompare(const QString& serial)
{
    TfrmInitWizard* wizard = frmInitWizard_;
    if (!wizard)
        return;
    switch (CompareSerial(frmInitWizard_->serialText(), serial, session_.IsSerialResend)) {
    case SerialCompareOutcome::ResendOk: prompts_->message(this, "Serial Successfully Sent"); break;
    case SerialCompareOutcome::ResendError: prompts_->message(this, "Error Sending Serial!"); break;
    case SerialCompareOutcome::Success: frmInitWizard_->showSerialVerified(); break;
    case SerialCompareOutcome::Mismatch: frmInitWizard_->showSerialMismatch(); break;
    }
}

// ---- general buttons ---------------------------------------------------------

void TMainForm::btnHelpClick()
{
    // Beside the program, or where the package puts documentation (bin/../share/doc/myrk5).
    const QStringList places{QDir::cleanPath(ProgramDir + QString::fromLatin1(MANUAL_FILE)),
                             QDir::cleanPath(ProgramDir + QStringLiteral("../share/doc/myrk5/") +
                                             QString::fromLatin1(MANUAL_FILE))};
    for (const QString& path : places) {
        if (QFileInfo(path).isFile()) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // A missing viewer is not reported.
            OpenWithShell(path, this);
            QApplication::restoreOverrideCursor();
            return;
        }
    }
    prompts_->message(this, QStringLiteral("The user manual was not found. Looked for: ") +
                                places.join(QStringLiteral(", ")));
}

void TMainForm::btnConfigureClick()
{
    if (formSetClock_) {
        // Modes may have changed by the factory key chord since start.
        formSetClock_->setModes(FactoryMode, settings.AllowReset, settings.ExtendedConfig);
        formSetClock_->exec();
    }
}

void TMainForm::btnInitSerialsClick()
{
    session_.ReadSerial();
    if (!frmInitSerials_ || !frmInitWizard_)
        return;
    frmInitSerials_->setTestMemoryMode(TestMemoryMode);
    frmInitWizard_->setTestMemoryMode(TestMemoryMode);
    if (frmInitSerials_->CreateConnection(settings.dbServer, settings.dbPort, settings.dbName, settings.dbUser,
                                          settings.dbPassword))
        frmInitSerials_->exec();
}

// ---- traffic list ------------------------------------------------------------

void TMainForm::addTraffic(const QString& line)
{
    if (trafficSuspended_)
        heldTraffic_.push_back(line);
    else
        ListBox1->addItem(line);
}

void TMainForm::suspendTraffic()
{
    ListBox1->repaint();
    ListBox1->setUpdatesEnabled(false);
    ListBox1->setEnabled(false);
    trafficSuspended_ = true;
}

void TMainForm::resumeTraffic()
{
    if (!trafficSuspended_)
        return;
    trafficSuspended_ = false;
    ListBox1->addItems(heldTraffic_);
    heldTraffic_.clear();
    ListBox1->setUpdatesEnabled(true);
    ListBox1->setEnabled(true);
    ListBox1->scrollToBottom();
}

QStringList TMainForm::trafficLines() const
{
    QStringList out;
    for (int i = 0; i < ListBox1->count(); ++i)
        out << ListBox1->item(i)->text();
    return out + heldTraffic_;
}

void TMainForm::btnClearClick() { ListBox1->clear(); }

void TMainForm::btnSaveDataClick()
{
    const QString name = prompts_->saveFileName(this, ProgramDataPath, "Data", "Text File (*.txt)|*.txt", "txt");
    if (name.isEmpty())
        return;
    QFile f(name);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        prompts_->message(this, f.errorString());
        return;
    }
    QTextStream out(&f);
    for (const QString& line : trafficLines())
        out << line << '\n';
    out.flush();
    if (f.error() != QFileDevice::NoError)
        prompts_->message(this, f.errorString());
}

// ---- log files ---------------------------------------------------------------

void TMainForm::btnOpenLogClick()
{
    if (odLogDir_.isEmpty())
        odLogDir_ = sdLogDir_.isEmpty() ? ProgramDataPath : sdLogDir_;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString name = prompts_->openFileName(this, odLogDir_, kLogFilter);
    if (!name.isEmpty()) {
        sgLog->ClearGrid();
        LoadFileToGrid(name);
    }
    QApplication::restoreOverrideCursor();
}

void TMainForm::LoadFileToGrid(const QString& FileName)
{
    // The file is read off the UI thread and the grid filled here when it is in,
    // so nothing re-enters the window while a slow drive is read.
    if (isLoading())
        return;
    if (formProgress_)
        formProgress_->showProgress("Please Wait...  Loading Grid", 6500);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LoadedFileName = FileName;
    sbMain->setPanelText(1, QFileInfo(FileName).fileName());
    loading_ = true;
    setButtonsLocked(true);

    TDecodeOptions lo;
    lo.FactoryMode = FactoryMode;
    lo.DecimalSeparator = QLocale::system().decimalPoint();
    QPromise<TLoadResult> promise;
    promise.start();
    loader_.setFuture(promise.future());
    auto* task = new LogLoadTask(FileName, lo, std::move(promise));
    HandOverToPool();
    QThreadPool::globalInstance()->start(task);
}

void TMainForm::onLoadProgress(int rows)
{
    if (formProgress_)
        formProgress_->setPosition(rows);
}

void TMainForm::onLoadFinished()
{
    TLoadResult r = loader_.result();
    loading_ = false;
    if (r.ok())
        sgLog->logModel()->SetRows(std::move(r.Rows));
    if (formProgress_)
        formProgress_->hide();
    sgLog->selectRow(0);
    sgLog->viewport()->update();
    setButtonsLocked(false);
    FollowLogInCharts(this, LoadedFileName, FactoryMode);
    QApplication::restoreOverrideCursor();
    if (!r.ok())
        prompts_->message(this, r.Error);
    else if (r.LeftOut > 0)
        prompts_->message(this, tr("This log holds more entries than the grid can show. The first %L1 entries "
                                   "are shown; up to %L2 more entries were not loaded.")
                                    .arg(kGridRowCap)
                                    .arg(r.LeftOut));
    if (download_.BadData) {
        download_.BadData = false;
        prompts_->message(this, "Data Transfer FAULT, Please Try Downloading Again");
    }
    emit logLoaded();
}

// ---- search ------------------------------------------------------------------

void TMainForm::btnFindClick() { applySearchStep(sgLog->logModel()->Find(Edit1->text())); }
void TMainForm::btnNextClick() { applySearchStep(sgLog->logModel()->Next(Edit1->text())); }
void TMainForm::btnPreviousClick() { applySearchStep(sgLog->logModel()->Previous(Edit1->text())); }

void TMainForm::Edit1Change()
{
    sgLog->logModel()->SearchTextEdited(Edit1->text());
    applySearchStep({});
}

void TMainForm::applySearchStep(const TSearchStep& step)
{
    const TLogSearch& s = sgLog->logModel()->Search();
    if (step.Row >= 0)
        sgLog->SelectAtTop(step.Row);
    btnNext->setEnabled(s.NextEnabled());
    btnPrevious->setEnabled(s.PreviousEnabled());
    btnFind->setDefault(s.DefaultButton() == TSearchButton::Find);
    btnNext->setDefault(s.DefaultButton() == TSearchButton::Next);
    btnPrevious->setDefault(s.DefaultButton() == TSearchButton::Previous);
    if (!step.Message.isEmpty())
        prompts_->message(this, step.Message);
}

// ---- printing ----------------------------------------------------------------

void TMainForm::btnPrintLogClick()
{
    if (printJob_)
        return;  // one printout at a time
    // The grid's rows with the title row: fewer than 3 is at most one entry.
    if (sgLog->logModel()->EntryCount() + 1 < 3) {
        prompts_->message(this, "Nothing in the log to print!");
        return;
    }
    PrintLog();
}

void TMainForm::PrintLog()
{
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    TPrintDocument doc(LoadedFileName);
    printer->setDocName(doc.Title);
    if (!prompts_->printDialog(this, *printer))
        return;
    printer->setPageOrientation(QPageLayout::Portrait);  // whatever the dialog chose

    const LogModel* model = sgLog->logModel();
    doc.Lines.reserve(doc.Lines.size() + std::size_t(model->EntryCount()));
    for (int r = 0; r < model->EntryCount(); ++r)
        doc.AddRow(*model->RowAt(r));

    printJob_ = new LogPrintJob(std::move(printer), std::move(doc), this);
    if (!printJob_->Start()) {
        const QString error = printJob_->Error();
        delete printJob_;
        prompts_->message(this, error);
        return;
    }
    connect(printJob_, &LogPrintJob::progress, this, &TMainForm::onPrintProgress);
    connect(printJob_, &LogPrintJob::finished, this, &TMainForm::onPrintFinished);
    printClock_.start();
    printProgressShown_ = false;
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TMainForm::onPrintProgress(int done, int total)
{
    // Short printouts end before a dialog would be worth showing.
    if (!formProgress_ || printClock_.elapsed() < 700)
        return;
    if (!printProgressShown_) {
        printProgressShown_ = true;
        formProgress_->showProgress("Please Wait...  Printing", total);
        formProgress_->setCancelVisible(false);  // a page sent to the printer cannot be called back
    }
    formProgress_->setPosition(done);
}

void TMainForm::onPrintFinished(const QString& error)
{
    QApplication::restoreOverrideCursor();
    if (printProgressShown_ && formProgress_) {
        formProgress_->hide();
        formProgress_->setCancelVisible(true);
    }
    printProgressShown_ = false;
    printJob_->deleteLater();
    printJob_ = nullptr;
    if (!error.isEmpty())
        prompts_->message(this, error);
}

// ---- log download ------------------------------------------------------------

void TMainForm::btnDownloadLogClick()
{
    if (UseUSBDriveLog) {
        QString path;
        try {
            path = driveListForTests ? GetLogFromUSBDrive(driveListForTests(), &DriveReady) : GetLogFromUSBDrive();
        } catch (const std::exception& e) {  // the system could not list the drives
            prompts_->message(this, QString::fromStdString(e.what()));
            return;
        }
        if (!path.isEmpty()) {
            sgLog->ClearGrid();
            LoadFileToGrid(path);
            return;
        }
        if (prompts_->confirm(this, "Device USB Drive could not be located.  Would you like to download the log usin HID?"))
            DownloadJunkLog();
        return;
    }
    DownloadJunkLog();
}

void TMainForm::DownloadJunkLog()
{
    if (sdLogDir_.isEmpty())
        sdLogDir_ = odLogDir_.isEmpty() ? ProgramDataPath : odLogDir_;
    const QString name = prompts_->saveFileName(this, sdLogDir_, ProposedLogFileName(QDateTime::currentDateTime()),
                                                kLogFilter, "log");
    if (name.isEmpty())
        return;
    if (!session_.Z5Device()) {
        prompts_->message(this, tr("The device is not connected."));
        return;
    }
    setButtonsLocked(true);
    if (formProgress_)
        formProgress_->showProgress("Please Wait...  Downloading Device Log", LogDownload::kLogBlocks);
    suspendTraffic();
    download_.setReadDelay(settings.readDelay);
    if (!download_.start(name)) {
        resumeTraffic();
        setButtonsLocked(false);
        if (formProgress_)
            formProgress_->hide();
        prompts_->message(this, tr("A download is already running."));
    }
}

void TMainForm::setButtonsLocked(bool locked)
{
    const bool device = session_.Z5Device() != nullptr;
    btnClose->setEnabled(!locked);
    btnPrintLog->setEnabled(!locked);
    btnOpenLogFile->setEnabled(!locked);
    // A device removed during the download leaves its buttons disabled.
    btnDownloadLog->setEnabled(!locked && device);
    btnConfigure->setEnabled(!locked && device);
    if (btnInitSerials->isVisibleTo(this))
        btnInitSerials->setEnabled(!locked && device && session_.model() && session_.model()->mainFamily);
}

void TMainForm::onCounter(LogDownload::Counter which, int value)
{
    Indicator* shape = which == LogDownload::Counter::BadDate    ? Shape1
                       : which == LogDownload::Counter::BadEvent ? Shape2
                                                                 : Shape3;
    QLabel* label = which == LogDownload::Counter::BadDate    ? Label4
                    : which == LogDownload::Counter::BadEvent ? Label5
                                                              : Label6;
    if (value == 0) {  // reset at the start of a download
        label->setText("0");
        if (cbUseFiltering->isChecked())
            shape->setColor(kIndicatorLime);
        return;
    }
    if (!cbUseFiltering->isChecked())
        return;
    shape->setColor(kIndicatorRed);
    label->setText(QString::number(value));
}

void TMainForm::cbUseFilteringClick()
{
    const QColor c = cbUseFiltering->isChecked() ? kIndicatorLime : kIndicatorSilver;
    for (auto* s : {Shape1, Shape2, Shape3})
        s->setColor(c);
}

void TMainForm::onDownloadFinished(LogDownload::Outcome outcome, const QString& message)
{
    // No file was written: nothing to load.
    if (outcome == LogDownload::Outcome::FileError || outcome == LogDownload::Outcome::Busy) {
        prompts_->message(this, message);
        return;
    }
    if (!message.isEmpty())
        prompts_->message(this, message);
    sgLog->ClearGrid();
    LoadFileToGrid(download_.fileName());
}

}  // namespace myrk5
