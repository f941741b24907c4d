// The serial database browser. The database work is in serialdb; this window drives it and
// opens the initialisation wizard.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "device/session.h"

class QAction;
class QMenu;
class QPushButton;
class QTableView;
class QWidget;

namespace myrk5 {

class DeviceSession;
class Prompts;
class SerialDatabase;
class StatusPanels;
class TfrmInitWizard;

class TfrmInitSerials : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInitSerials(QWidget* parent = nullptr);
    ~TfrmInitSerials() override;

    void setWizard(TfrmInitWizard* wizard);
    // The session whose device the status bar shows and the wizard initialises.
    void setSession(DeviceSession* session);
    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
    void setTestMemoryMode(bool on) { testMemoryMode_ = on; }
    // The wizard's button follows the attached device; tests may set it.
    void setWizardEnabled(bool on);

    // Opens the connection and the table view anew. On failure the database's
    // message is shown once and false returned; the browser must not be shown then.
    bool CreateConnection(const QString& server, const QString& port, const QString& database, const QString& user,
                          const QString& password);
    SerialDatabase& database() { return *db_; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void btnWizardClick();
    void showRow(qint64 id);
    void miResendClick();
    void miFirmwareClick();
    void gridRightClick(const QPoint& pos);
    void showMenu(const QPoint& globalPos); // items enabled by the current row
    void setDeviceStatus(const QString& text);
    void showAttached(const ModelInfo& m);
    void setupGrid();
    int currentRow() const;
    QString currentValue(const char* field) const;
    void navigate(const QString& button);

    std::unique_ptr<SerialDatabase> db_;
    QPointer<TfrmInitWizard> wizard_;
    QPointer<DeviceSession> session_;
    std::shared_ptr<Prompts> prompts_;
    bool testMemoryMode_ = false;

    QPushButton* wizardButton_;
    QTableView* grid_;
    QWidget* navigator_;
    QPushButton* closeButton_;
    StatusPanels* status_;
    QMenu* menu_;
    QAction* resendAction_;
    QAction* firmwareAction_;
};

} // namespace myrk5
