/*
 * Builds two dialogs and gives their owner setters to show device state in them. Neither dialog
 * reads a device here: texts come in as strings, and the typed serial goes out through serialText.
 * In the wizard the result label starts empty and the button for another device starts hidden,
 * until the outcome of a serial check is shown.
 */
#include "initforms.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/statuspanels.h"

namespace myrk5 {

TfrmInitSerials::TfrmInitSerials(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmInitSerials");
    setWindowTitle("Initialize Serials");
    auto* lay = new QVBoxLayout(this);
    btnWizard = new QPushButton("Wizard", this);
    btnWizard->setObjectName("btnWizard");
    // Off until setWizardEnabled(true) is called.
    btnWizard->setEnabled(false);
    lay->addWidget(btnWizard);
    lay->addStretch();
    sbInitSerials = new StatusPanels({300, 200}, this);
    sbInitSerials->setObjectName("sbInitSerials");
    lay->addWidget(sbInitSerials);
}

void TfrmInitSerials::setDeviceStatus(const QString& text) { sbInitSerials->setPanelText(0, text); }

void TfrmInitSerials::setWizardEnabled(bool on) { btnWizard->setEnabled(on); }

TfrmInitWizard::TfrmInitWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmInitWizard");
    setWindowTitle("Initialization Wizard");
    auto* lay = new QFormLayout(this);
    edtSerial = new QLineEdit(this);
    edtSerial->setObjectName("edtSerial");
    edtBuildNumber = new QLineEdit(this);
    edtBuildNumber->setObjectName("edtBuildNumber");
    edtRadioVersion = new QLineEdit(this);
    edtRadioVersion->setObjectName("edtRadioVersion");
    // Read-only stops typing, not setText, so setVersion can still fill both fields.
    edtBuildNumber->setReadOnly(true);
    edtRadioVersion->setReadOnly(true);
    lblStep3 = new QLabel(this);
    lblStep3->setObjectName("lblStep3");
    btnAgain = new QPushButton("Process Another Device", this);
    btnAgain->setObjectName("btnAgain");
    btnAgain->hide();
    // Passing a ready label to addRow, not a plain string, lets each caption have an object name
    // for findChild.
    auto caption = [this](const char* text, const char* name) {
        auto* l = new QLabel(text, this);
        l->setObjectName(name);
        return l;
    };
    lay->addRow(caption("Serial", "lblSerial"), edtSerial);
    lay->addRow(caption("Build Number", "lblBuildNumber"), edtBuildNumber);
    lay->addRow(caption("Radio Version", "lblRadioVersion"), edtRadioVersion);
    lay->addRow(lblStep3);
    lay->addRow(btnAgain);
}

// Stores the pointer and changes no field, so the version texts need their own call.
void TfrmInitWizard::setDevice(DeviceLink* device) { Z5Device_ = device; }

void TfrmInitWizard::setVersion(const QString& build, const QString& radio)
{
    edtBuildNumber->setText(build);
    edtRadioVersion->setText(radio);
}

void TfrmInitWizard::clearVersion()
{
    edtBuildNumber->clear();
    edtRadioVersion->clear();
}

QString TfrmInitWizard::serialText() const { return edtSerial->text(); }

void TfrmInitWizard::showSerialVerified()
{
    // The palette is copied, changed and set back, so the label's other colours stay.
    QPalette p = lblStep3->palette();
    p.setColor(QPalette::WindowText, QColor(0, 128, 0));
    lblStep3->setPalette(p);
    lblStep3->setText("Success");
    // repaint draws at once, without waiting for the event loop.
    lblStep3->repaint();
    btnAgain->show();
}

// btnAgain is left as it is: this outcome does not bring it up.
void TfrmInitWizard::showSerialMismatch()
{
    // The colour stays as it was.
    lblStep3->setText("Fail, Serial Mismatch");
    lblStep3->repaint();
}

}  // namespace myrk5
