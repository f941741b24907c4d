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
#include "device/channel.h"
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
    void setDevice(DeviceChannel* device);
    DeviceChannel* device() const { return device_; }
    void setModes(bool factoryMode, bool allowReset, bool extendedConfig);
    void setEraseGuard(const EraseGuard& guard) { eraseGuard_ = guard; }
    // Message boxes and confirmations (tests answer them).
    void setPrompts(std::shared_ptr<Prompts> prompts) { prompts_ = std::move(prompts); }

    void UpdateFlags(std::uint8_t byte4, std::uint8_t byte5, std::uint8_t byte6, std::uint8_t byte7);
    void UpdateAlarmDelay(const QString& val);
    void UpdateClock(std::uint8_t byte4, std::uint8_t byte3, std::uint8_t byte2, std::uint8_t byte1);

    QString statusText() const;
    Bytes4 settingsBytes() const { return settingsBytes_; }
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

    QPointer<DeviceChannel> device_;
    DeviceConfig* config_ = nullptr;
    EraseGuard eraseGuard_ = kDefaultEraseGuard;
    std::shared_ptr<Prompts> prompts_;
    bool readAfterCommand_ = false; // shown while a command ran: read once it ends
    bool factoryMode_ = false, allowReset_ = false, extendedConfig_ = false;
    Bytes4 settingsBytes_ {}; // setting bytes 4..7 as the device reported them
    bool settingsRead_ = false;
    bool busy_ = false, blocking_ = false, nextBlocking_ = false;
    bool keepSetAlarmDelay_ = true, keepSetTime_ = true;
    bool settingPickers_ = false;

    QWidget* panel_;
    QGroupBox* delayGroup_;
    std::array<QRadioButton*, 4> delayButtons_;
    QPushButton* setDelayButton_;
    QGroupBox* clockGroup_;
    QLabel* deviceTime_;
    QRadioButton* computerTime_;
    QRadioButton* customTime_;
    QDateEdit* customDate_;
    QTimeEdit* customClock_;
    QPushButton* setClockButton_;
    QGroupBox* resetGroup_;
    QPushButton* resetButton_;
    QGroupBox* settingsGroup_;
    QCheckBox* manualActivation_;
    QCheckBox* clockNotifyOff_;
    QPushButton* setSettingsButton_;
    QWidget* bottomPanel_;
    QComboBox* testCommand_;
    QPushButton* goButton_;
    QPushButton* closeButton_;
    QLabel* status_;
};

} // namespace myrk5
