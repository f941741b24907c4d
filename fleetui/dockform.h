// The Dock window: docking into an archive folder (every device attached downloaded,
// several at once), the devices attached now with their state, and the fleet table from
// the archive's index. The docking itself is the Dock (fleet/dock.h), as `myrk5 dock`
// runs it; this window shows it and the fleet, exports the table and prints it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>
#include <optional>
#include <stop_token>

#include "fleet/dock.h"
#include "fleet/dockdevices.h"
#include "fleet/fleettable.h"
#include "site/forwarder.h"
#include "ui/prompts.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QThread;

namespace myrk5 {

class DockForm : public QDialog {
    Q_OBJECT
public:
    explicit DockForm(QWidget* parent = nullptr);
    ~DockForm() override;

    // The main window's session: its device is docked through it, and the dock never
    // opens that device a second time.
    void setMainSession(DeviceSession* session);
    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
    // The folder proposed until the user picks another.
    void setArchiveFolder(const QString& dir);
    QString archiveFolder() const;
    // Where devices are looked for (default: every HID bus).
    void setEnumerator(DeviceSession::Enumerator e);

    // The site archive (its password known): the fleet table is read from it and, while
    // docking, every record is sent on to it ("waiting to send: N" in the status).
    void setSite(const SiteSettings& settings);
    // While docking with a site archive, what sends the records; else null.
    const SiteLink* siteLink() const { return siteLink_; }

    Dock& dock() { return *dock_; }
    bool isDocking() const { return dock_->isActive(); }
    // Ends docking as closing this window does: with downloads going on, asks first and
    // returns false on No. The downloads end on their own, each recorded with what it
    // received; dock().stopped() follows.
    bool endDocking();
    const FleetTableModel& fleetModel() const { return *fleetModel_; }
    // Reads the fleet table again from the archive (off the UI thread); fleetShown follows.
    void refreshFleet();
    bool isLoadingFleet() const;

signals:
    // A device's latest log to show in the main window's grid.
    void openLog(const QString& fileName, const QString& deviceSerial);
    void fleetShown();
    // Review... : the review of these devices (keys as the archive keeps them) of the archive.
    void reviewFleet(const QString& archiveDir, const QStringList& deviceKeys);
    // Review... with the site archive: these devices (the server's fleet keys) from the server.
    void reviewSiteFleet(const SiteSettings& site, const QStringList& fleetKeys);

public slots:
    // Close, Esc and the title bar's close: asks before downloads going on are stopped.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    // Titles wider than this wrap onto a second line.
    static constexpr int kFleetTitleWidth = 90;
    // The device list shows this many rows at least, and grows to this many before it scrolls.
    static constexpr int kMinShownDevices = 3;
    static constexpr int kShownDevices = 8;

    void buildLayout();
    void btnStartDockClick();
    void btnArchiveClick();
    void btnExportFleetClick();
    void btnPrintFleetClick();
    void btnReviewFleetClick();
    void tblFleetDblClick(const QModelIndex& index);
    // The row's log fetched from the site archive (off the UI thread), then openLog.
    void openSiteLog(const FleetRow& row);
    void showFleet(FleetLoad load);
    // Stops a fleet load going on and waits for its thread to end.
    void stopFleetLoad();
    void fitFleetColumns();
    void fitDevicesView();
    void tell(const QString& text);
    void updateButtons();
    std::vector<FleetRow> shownRows() const;

    std::shared_ptr<Prompts> prompts_;
    std::optional<SiteSettings> site_;
    SiteLink* siteLink_ = nullptr;
    QString siteLinkDir_; // the archive folder siteLink_ sends from
    Dock* dock_;
    DockDevicesModel* devicesModel_;
    FleetTableModel* fleetModel_;
    QSortFilterProxyModel* fleetSort_;
    QThread* loader_ = nullptr;
    QThread* fetcher_ = nullptr; // a log from the site archive, one at a time
    std::stop_source loadStop_;
    bool reloadPending_ = false;
    bool fleetStale_ = false; // a load was stopped: the table may miss what came since
    QString lastExportFolder_;

    QLineEdit* archiveEdit_; // edtArchive
    QPushButton* archiveButton_; // btnArchive
    QCheckBox* setClockBox_; // cbSetClock
    QPushButton* startButton_; // btnStartDock
    QLabel* statusLabel_; // lblDockStatus
    QTableView* devicesView_; // tblDevices
    QListWidget* messages_; // lbxDockMessages
    QLabel* fleetLabel_; // lblFleet
    QTableView* fleetView_; // tblFleet
    QPushButton* refreshButton_; // btnRefreshFleet
    QPushButton* exportButton_; // btnExportFleet
    QPushButton* printButton_; // btnPrintFleet
    QPushButton* reviewButton_; // btnReviewFleet
    QPushButton* closeButton_; // btnCloseDock
};

} // namespace myrk5
