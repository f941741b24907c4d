// The main window: layout and wiring. The device session, the download, the log
// loader and the printing are objects of their own; the other windows subscribe
// to the session themselves. Tests reach the controls by object name.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

#include "acquisition/logdownload.h"
#include "appcore/dialogfolder.h"
#include "appcore/mainflow.h"
#include "appcore/settings.h"
#include "device/session.h"
#include "log/logdocument.h"
#include "site/sitesettings.h"
#include "ui/prompts.h"

class QLabel;
class QPushButton;
class QSplitter;
class QTimer;

namespace myrk5 {

class CounterPanel;
class DownloadFlow;
class LogGridView;
class LogPrinting;
class StatusPanels;
class TformProgress;
class DockForm;
class ReviewForm;
class TformSetClock;
class TfrmInitSerials;
class TfrmInitWizard;
class TrafficPanel;

struct MainFormOptions {
    QString programDir; // default: the executable's folder
    QString programDataPath; // default: from the common app-data folder
    std::shared_ptr<Prompts> prompts; // default: real message boxes and dialogs
    DeviceSession::Enumerator enumerator; // default: every HID bus
    int startTimerMs = 10000; // how long the factory key chord counts
    QString siteFile; // --site FILE: the Dock window's site archive
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(MainFormOptions options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The other windows, created after this one; they live as long as it does. Those
    // left null are made when first needed (the Dock window always is).
    void setForms(TformSetClock* setClock, TformProgress* progress, TfrmInitSerials* initSerials,
                  TfrmInitWizard* wizard);

    DeviceSession& session() { return session_; }
    // The Dock window, once "Dock" has opened it.
    DockForm* dockForm() const;
    // The review window, once opened (from the Dock window's fleet table).
    ReviewForm* reviewForm() const;
    // Opens the review window on these devices of the archive.
    void showReview(const QString& archiveDir, const QStringList& deviceKeys);
    // The same from the site archive (the Dock window's, with --site).
    void showSiteReview(const SiteSettings& site, const QStringList& fleetKeys);
    // Loads the log into the grid and selects the row with that order number; logLoaded() follows.
    void showLogEntry(const QString& fileName, int order);
    LogDownload& download();
    DeviceChannel* Z5Device() const { return session_.Z5Device(); }
    const Settings& settings() const { return settings_; }
    bool factoryMode() const { return settings_.FactoryMode; }
    // The attached model keeps its log on its own USB drive.
    bool usesDriveLog() const { return flow_.usesDriveLog(); }
    const QString& loadedFileName() const { return document_->fileName(); }
    bool isLoading() const { return document_->isLoading(); }
    // Lines of the traffic list, including those held back during a download.
    QStringList trafficLines() const;
    // Where the drive models' log is looked for (default: the mounted volumes).
    void setDriveList(std::function<QStringList()> drives);

    // One poll for a device, as the wait timer does it.
    void Z5WaitTimerTimer();

signals:
    void logLoaded();

protected:
    void showEvent(QShowEvent* e) override;
    // While docking, closes as the Dock window does: asks first, and the program ends once
    // the downloads going on have ended and are recorded.
    void closeEvent(QCloseEvent* e) override;

private:
    void showReviewOf(const std::function<void(ReviewForm&)>& review);
    void buildLayout();
    void adoptSetClock(TformSetClock* setClock);
    void adoptInitForms(TfrmInitSerials* initSerials, TfrmInitWizard* wizard);
    void connectButtons();
    void FormCreate();
    void FormShow();
    void showFactoryPanels(bool on);
    // At least the layout's minimum size, and wholly on the screen.
    void fitOnScreen(bool centre);
    void showDevice(const DeviceButtons& b);
    void applyModel(const ModelInfo& m);
    void hidControlDeviceUnplug(std::uint16_t pid);
    void onIdentity(const DeviceIdentity& id);
    void showUnopened();
    void btnHelpClick();
    void btnConfigureClick();
    void btnInitSerialsClick();
    void btnDockClick();
    void btnOpenLogClick();
    // A file that does not look like a device log is opened only if the user says so.
    bool looksLikeALog(const QString& FileName);
    // Starts loading a log file into the grid; logLoaded() follows.
    // deviceSerial: of the device the log came from in this run (empty for a file opened).
    void LoadFileToGrid(const QString& FileName, const QString& deviceSerial = {});
    void onLoadFinished(const LoadResult& result);
    void selectPendingOrder();
    void setButtonsLocked(bool locked);

    MainFormOptions options_;
    std::shared_ptr<Prompts> prompts_;
    DeviceSession session_;
    LogDocument* document_ = nullptr;
    DownloadFlow* downloading_ = nullptr;
    LogPrinting* printing_ = nullptr;
    Settings settings_;
    MainFlow flow_ {settings_};
    QString programDir_;
    std::shared_ptr<DialogFolder> logFolder_; // shared by the open and save dialogs of logs
    bool shown_ = false;

    QPointer<TformSetClock> formSetClock_;
    QPointer<TformProgress> formProgress_;
    QPointer<TfrmInitSerials> frmInitSerials_;
    QPointer<TfrmInitWizard> frmInitWizard_;
    QPointer<DockForm> formDock_;
    QPointer<ReviewForm> formReview_;
    int pendingOrder_ = 0; // the row showLogEntry selects once its log is in

    QPushButton* downloadButton_; // btnDownloadLog
    QPushButton* openButton_; // btnOpenLogFile
    QPushButton* configureButton_; // btnConfigure
    QPushButton* initSerialsButton_; // btnInitSerials
    QPushButton* dockButton_; // btnDock
    CounterPanel* counters_; // pnlCounts
    LogGridView* grid_; // sgLog
    TrafficPanel* traffic_; // Panel1
    QSplitter* splitter_;
    QPushButton* chartsButton_; // btnCharts
    QPushButton* printButton_; // btnPrintLog
    QPushButton* helpButton_; // btnHelp
    QPushButton* closeButton_; // btnClose
    StatusPanels* statusBar_; // sbMain
    QLabel* deviceProblem_; // a device that cannot be opened
    QTimer* waitTimer_; // Z5WaitTimer
};

} // namespace myrk5
