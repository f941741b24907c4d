// The serial browser and the initialisation wizard, with what the device
// logic shows in them. Their database work comes with the factory tools.
#pragma once

#include <QDialog>
#include <QPointer>

#include "device/link.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace myrk5 {

class StatusPanels;

class TfrmInitSerials : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInitSerials(QWidget* parent = nullptr);
    // The device line of the status bar.
    void setDeviceStatus(const QString& text);
    void setWizardEnabled(bool on);

private:
    StatusPanels* sbInitSerials;
    QPushButton* btnWizard;
};

class TfrmInitWizard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInitWizard(QWidget* parent = nullptr);

    DeviceLink* Z5Device() const { return Z5Device_; }
    void setDevice(DeviceLink* device);
    // The attached device's firmware and radio versions; cleared while none is attached.
    void setVersion(const QString& build, const QString& radio);
    void clearVersion();
    // The serial typed for the device.
    QString serialText() const;
    // Outcome of the serial read back from the device.
    void showSerialVerified();
    void showSerialMismatch();

private:
    QPointer<DeviceLink> Z5Device_;
    QLineEdit* edtSerial;
    QLineEdit* edtBuildNumber;
    QLineEdit* edtRadioVersion;
    QLabel* lblStep3;
    QPushButton* btnAgain;
};

}  // namespace myrk5
