// The initialisation wizard. The initialisation itself is in serialinit; this window drives it.
#pragma once

#include <QDialog>
#include <QPointer>
#include <memory>

#include "device/session.h"
#include "factory/serialinit.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QWidget;

namespace myrk5 {

class DeviceSession;
class Prompts;
class SerialDatabase;

class TfrmInitWizard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInitWizard(QWidget* parent = nullptr);

    void setDatabase(SerialDatabase* db);
    // The session whose device is initialised; its identity fills the version edits.
    void setSession(DeviceSession* session);
    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }
    void setTestMemoryMode(bool on) { testMemoryMode_ = on; }
    void setEraseGuard(const EraseGuard& guard) { eraseGuard_ = guard; }

    QString buildNumber() const;
    QString radioVersion() const;

    // The browser's set-up before showing the wizard: first page, "Scan Device Serial".
    void Start();
    // For a resend: the row's order and serial go into the edits.
    void setOrderAndSerial(const QString& order, const QString& serial);
    // Serial writes only (the browser's resend); false (and the reason told) when
    // they could not start.
    bool WriteSerialToDevice();
    bool WriteSerialToDeviceTest();
    bool isWriting() const { return init_ && init_->isRunning(); }

signals:
    // The wizard stored a row for a device.
    void rowRecorded(qint64 id);
    // A serial write run ended (resend or Go).
    void writeFinished(const myrk5::SerialOutcome& outcome);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void btnNextClick();
    void btnBackClick();
    void btnGoClick();
    void btnAgainClick();
    void setPage(int page);
    void setButtons(bool back, bool next, bool go);
    void setStep(QLabel* label, bool success, const QString& text);
    void setVersion(const QString& build, const QString& radio);
    void showIdentity(const DeviceIdentity& id);
    void clearVersion();
    SerialJob job(bool testMemory) const;
    bool startResend(bool testMemory);
    // Tells why a run did not start; true when it told something.
    bool tellRefusal(const SerialOutcome& outcome);
    void onInitFinished(const SerialOutcome& outcome);

    SerialDatabase* db_ = nullptr;
    QPointer<DeviceSession> session_;
    std::shared_ptr<Prompts> prompts_;
    bool testMemoryMode_ = false;
    EraseGuard eraseGuard_ = kDefaultEraseGuard;
    SerialInitializer* init_ = nullptr;

    QStackedWidget* pages_;
    QLineEdit* order_;
    QLabel* serialCaption_;
    QLineEdit* serial_;
    QCheckBox* makeOv5x_;
    QCheckBox* clearLog_;
    QCheckBox* setClock_;
    QLineEdit* buildNumber_;
    QLineEdit* radioVersion_;
    QLabel* databaseStep_;
    QLabel* optionsStep_;
    QLabel* serialStep_;
    QPushButton* backButton_;
    QPushButton* nextButton_;
    QPushButton* goButton_;
    QLabel* goProblem_; // why Go is disabled, on the options page
    QPushButton* closeButton_;
    QPushButton* againButton_;
};

} // namespace myrk5
