// The serial browser and the initialisation wizard, with the controls the
// device logic writes to. Their database work comes with the factory tools.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "app/statuspanels.h"
#include "device/link.h"

namespace myrk5 {

class TfrmInitSerials : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInitSerials(QWidget* parent = nullptr);
    StatusPanels* sbInitSerials;
    QPushButton* btnWizard;
};

class TfrmInitWizard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmInitWizard(QWidget* parent = nullptr);
    QPointer<DeviceLink> Z5Device;
    QLineEdit* edtSerial;
    QLineEdit* edtBuildNumber;
    QLineEdit* edtRadioVersion;
    QLabel* lblStep3;
    QPushButton* btnAgain;
};

}  // namespace myrk5
