// The "Configure Device" dialog: alarm delay, clock, radio reset, the two
// setting flags and the factory test commands. The commands run on
// DeviceConfig; the values each command read are shown through UpdateFlags,
// UpdateAlarmDelay and UpdateClock when it ends.
#pragma once

#include <QDialog>
#include <QPointer>
#include <array>
#include <memory>

#include "config/configcommands.h"
#include "device/link.h"
#include "ui/prompts.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QWidget;

namespace myrk5 {

class TformSetClock : public QDialog {
    Q_OBJECT
public:
    explicit TformSetClock(QWidget* parent = nullptr);

    // The session whose device the commands go to (set once, at start).
    void setSession(DeviceSession* session);
    // The attached device, set by the attach logic and cleared on unplug (which closes the dialog).
    void setDevice(DeviceLink* device);
    DeviceLink* device() const { return Z5Device; }
    void setModes(bool factoryMode, bool allowReset, bool extendedConfig);
    void setEraseGuard(const EraseGuard& guard) { eraseGuard_ = guard; }
    // Message boxes and confirmations (tests answer them).
    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }

    void UpdateFlags(std::uint8_t byte4, std::uint8_t byte5, std::uint8_t byte6, std::uint8_t byte7);
    void UpdateAlarmDelay(const QString& val);
    void UpdateClock(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1);

    QString statusText() const;
    Bytes4 settingsBytes() const { return {SettingsByte4, SettingsByte5, SettingsByte6, SettingsByte7}; }
    DeviceConfig* commands() { return config_; }

public slots:
    // Esc and Close; refused while a command holds the dialog.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void buildLayout();
    void FormShow();
    void applyModeLayout();
    void setStatus(const QString& text);
    void enterBusy(bool blocking);
    void leaveBusy();
    void updateCommandButtons();
    void onFinished(const ConfigResult& result);
    void forgetSettings();
    void tell(const QString& text);

    void rbnDelay1Click();
    void btnSetAlarmDelayClick();
    void btnSetTimeClick();
    void btnSettingsClick();
    void btnResetClick();
    void btnGoClick();
    void dtpDateChange();
    void dtpTimeChange();

    QPointer<DeviceLink> Z5Device;
    DeviceConfig* config_ = nullptr;
    EraseGuard eraseGuard_ = kDefaultEraseGuard;
    std::shared_ptr<Prompts> prompts_;
    bool readAfterCommand_ = false;  // shown while a command ran: read once it ends
    bool factoryMode_ = false, allowReset_ = false, extendedConfig_ = false;
    std::uint8_t SettingsByte4 = 0, SettingsByte5 = 0, SettingsByte6 = 0, SettingsByte7 = 0;
    bool settingsRead_ = false;
    bool busy_ = false, blocking_ = false, nextBlocking_ = false;
    bool keepSetAlarmDelay_ = true, keepSetTime_ = true;
    bool settingPickers_ = false;

    QWidget* pnlSetClock;
    QGroupBox* GroupBox1;
    std::array<QRadioButton*, 4> rbnDelay;
    QPushButton* btnSetAlarmDelay;
    QGroupBox* GroupBox2;
    QLabel* lblTime;
    QRadioButton* rbnCurrent;
    QRadioButton* rbnCustom;
    QDateEdit* dtpDate;
    QTimeEdit* dtpTime;
    QPushButton* btnSetTime;
    QGroupBox* GroupBox3;
    QPushButton* btnReset;
    QGroupBox* GroupBox4;
    QCheckBox* cbManualActivation;
    QCheckBox* cbClockNotify;
    QPushButton* btnSettings;
    QWidget* pnlBottom;
    QComboBox* cbxMisc;
    QPushButton* btnGo;
    QPushButton* btnClose;
    QLabel* StatusBar1;
};

}  // namespace myrk5
