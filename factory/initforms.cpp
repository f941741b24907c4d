#include "initforms.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace myrk5 {

TfrmInitSerials::TfrmInitSerials(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmInitSerials");
    setWindowTitle("Initialize Serials");
    auto* lay = new QVBoxLayout(this);
    btnWizard = new QPushButton("Wizard", this);
    btnWizard->setObjectName("btnWizard");
    btnWizard->setEnabled(false);
    lay->addWidget(btnWizard);
    lay->addStretch();
    sbInitSerials = new StatusPanels({300, 200}, this);
    sbInitSerials->setObjectName("sbInitSerials");
    lay->addWidget(sbInitSerials);
}

TfrmInitWizard::TfrmInitWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmInitWizard");
    setWindowTitle("Initialization Wizard");
    auto* lay = new QFormLayout(this);
    edtSerial = new QLineEdit(this);
    edtBuildNumber = new QLineEdit(this);
    edtRadioVersion = new QLineEdit(this);
    edtBuildNumber->setReadOnly(true);
    edtRadioVersion->setReadOnly(true);
    lblStep3 = new QLabel(this);
    btnAgain = new QPushButton("Process Another Device", this);
    btnAgain->hide();
    lay->addRow("Serial", edtSerial);
    lay->addRow("Build Number", edtBuildNumber);
    lay->addRow("Radio Version", edtRadioVersion);
    lay->addRow(lblStep3);
    lay->addRow(btnAgain);
}

}  // namespace myrk5
