// The main window: device status, log grid, traffic list and the buttons
// that start every operation. Logic lives in the device, log and acquisition
// libraries; this class wires it to the controls.
#pragma once

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <memory>

#include "acquisition/logdownload.h"
#include "appcore/settings.h"
#include "device/session.h"
#include "log/logloader.h"
#include "log/search.h"
#include "ui/prompts.h"

class QSplitter;

namespace myrk5 {

class TformSetClock;
class TformProgress;
class TfrmInitSerials;
class TfrmInitWizard;
class LogGridView;
class LogPrintJob;
class Indicator;
class StatusPanels;

struct MainFormOptions {
    QString programDir;                       // default: the executable's folder
    QString programDataPath;                  // default: from the common app-data folder
    std::shared_ptr<Prompts> prompts;         // default: real message boxes and dialogs
    DeviceSession::Enumerator enumerator;     // default: every HID bus
    int startTimerMs = 10000;                 // window for the factory key chord
};

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(MainFormOptions options = {}, QWidget* parent = nullptr);
    ~TMainForm() override;

    // The other windows, created after this one; they live as long as it does.
    void setForms(TformSetClock* setClock, TformProgress* progress, TfrmInitSerials* initSerials,
                  TfrmInitWizard* wizard);

private:
    // The window's controls: tests reach them by object name.
    // Top bar
    QPushButton* btnDownloadLog;
    QPushButton* btnOpenLogFile;
    QPushButton* btnConfigure;
    QPushButton* btnInitSerials;
    QWidget* pnlCounts;
    Indicator* Shape1;
    Indicator* Shape2;
    Indicator* Shape3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QCheckBox* cbUseFiltering;
    // Centre
    LogGridView* sgLog;
    QWidget* Panel1;
    QPushButton* btnClear;
    QPushButton* btnSaveData;
    QListWidget* ListBox1;
    // Bottom bar
    QPushButton* btnFind;
    QLineEdit* Edit1;
    QPushButton* btnPrevious;
    QPushButton* btnNext;
    QPushButton* btnPrintLog;
    QPushButton* btnHelp;
    QPushButton* btnClose;
    StatusPanels* sbMain;
    QTimer* Z5WaitTimer;
    QTimer* StartTimer;

public:
    // Settings and modes
    Settings settings;
    bool& FactoryMode = settings.FactoryMode;
    bool& DatabaseMode = settings.DatabaseMode;
    bool& TestMemoryMode = settings.TestMemoryMode;
    bool UseUSBDriveLog = false;
    QString LoadedFileName;
    QString ProgramDir;
    QString ProgramDataPath;

    DeviceSession& session() { return session_; }
    LogDownload& download() { return download_; }
    DeviceLink* Z5Device() const { return session_.Z5Device(); }

    // Handlers, callable from tests as a click would.
    void Z5WaitTimerTimer();
    void StartTimerTimer();
    void btnDownloadLogClick();
    void DownloadJunkLog();
    void btnOpenLogClick();
    // Starts loading a log file into the grid; logLoaded() follows.
    void LoadFileToGrid(const QString& FileName);
    bool isLoading() const { return loader_.isLoading(); }
    void btnSaveDataClick();
    void btnClearClick();
    void btnHelpClick();
    void btnConfigureClick();
    void btnInitSerialsClick();
    // Search in the log (Edit1 and its three buttons) and printing.
    void btnFindClick();
    void btnNextClick();
    void btnPreviousClick();
    void Edit1Change();
    void btnPrintLogClick();
    void PrintLog();
    // Lines of the traffic list, including those held back during a download.
    QStringList trafficLines() const;
    // Set the program's drive list source (tests); default: the mounted volumes.
    std::function<QStringList()> driveListForTests;

signals:
    void logLoaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* e) override;

private:
    void buildLayout();
    void FormCreate();
    void FormShow();
    void readSettings();
    void showFactoryPanels(bool on);
    void hidControlDeviceUnplug(std::uint16_t pid);
    void applyModel(const ModelInfo& m);
    void onIdentity(const DeviceIdentity& id);
    void addTraffic(const QString& line);
    void suspendTraffic();
    void resumeTraffic();
    void setButtonsLocked(bool locked);
    void onCounter(LogDownload::Counter which, int value);
    void cbUseFilteringClick();
    void onDownloadFinished(LogDownload::Outcome outcome, const QString& message);
    void onLoadFinished();
    void onLoadProgress(int rows);
    void applySearchStep(const TSearchStep& step);
    void onPrintProgress(int done, int total);
    void onPrintFinished(const QString& error);

    MainFormOptions options_;
    std::shared_ptr<Prompts> prompts_;
    DeviceSession session_;
    LogDownload download_;
    LogLoader loader_;
    QSplitter* splitter_ = nullptr;
    QPointer<TformSetClock> formSetClock_;
    QPointer<TformProgress> formProgress_;
    QPointer<TfrmInitSerials> frmInitSerials_;
    QPointer<TfrmInitWizard> frmInitWizard_;
    QString odLogDir_;
    QString sdLogDir_;
    bool trafficSuspended_ = false;
    QStringList heldTraffic_;
    bool shown_ = false;
    QPointer<LogPrintJob> printJob_;
    QElapsedTimer printClock_;
    bool printProgressShown_ = false;
    bool downloadBadData_ = false;  // the last download's fault, told after its log is shown
};

}  // namespace myrk5
