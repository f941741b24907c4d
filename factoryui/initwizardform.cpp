#include "initwizardform.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "device/session.h"
#include "factory/serialdb.h"
#include "formhelpers.h"
#include "protocol/serial.h"
#include "ui/prompts.h"

namespace myrk5 {

using namespace factoryforms;

namespace {

const QColor kGreen(0, 128, 0);

} // namespace

TfrmInitWizard::TfrmInitWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmInitWizard");
    setWindowTitle("Initialization Wizard");
    auto* lay = new QVBoxLayout(this);
    pages_ = new QStackedWidget(this);
    pages_->setObjectName("PageControl1");
    lay->addWidget(pages_);

    auto page = [this](const char* name) {
        auto* w = new QWidget(pages_);
        w->setObjectName(name);
        pages_->addWidget(w);
        return w;
    };
    auto label = [](const QString& text, QWidget* owner) { return new QLabel(text, owner); };

    QWidget* tsSerial = page("tsSerial");
    auto* l0 = new QVBoxLayout(tsSerial);
    QLabel* orderCaption = label("Quorvel Sales Order Number", tsSerial);
    l0->addWidget(orderCaption);
    order_ = new QLineEdit(tsSerial);
    order_->setObjectName("edtInvoice");
    orderCaption->setBuddy(order_); // names the edit for screen readers
    l0->addWidget(order_);
    l0->addStretch();

    QWidget* tsSerialNumber = page("tsSerialNumber");
    auto* l1 = new QVBoxLayout(tsSerialNumber);
    serialCaption_ = label("Scan Serial Number", tsSerialNumber);
    serialCaption_->setObjectName("lblSerial");
    l1->addWidget(serialCaption_);
    serial_ = new QLineEdit(tsSerialNumber);
    serial_->setObjectName("edtSerial");
    serialCaption_->setBuddy(serial_);
    l1->addWidget(serial_);
    l1->addStretch();

    QWidget* tsOptions = page("tsOptions");
    auto* l2 = new QGridLayout(tsOptions);
    makeOv5x_ = new QCheckBox("Make ORVEX 5x", tsOptions);
    makeOv5x_->setObjectName("cbOV5x");
    clearLog_ = new QCheckBox("Clear Device Log", tsOptions);
    clearLog_->setObjectName("cbClearLog");
    clearLog_->setChecked(true);
    setClock_ = new QCheckBox("Set Clock (Use System Time)", tsOptions);
    setClock_->setObjectName("cbSetClock");
    setClock_->setChecked(true);
    buildNumber_ = new QLineEdit("Error Reading", tsOptions);
    buildNumber_->setObjectName("edtBuildNumber");
    radioVersion_ = new QLineEdit("Error Reading", tsOptions);
    radioVersion_->setObjectName("edtRadioVersion");
    l2->addWidget(makeOv5x_, 0, 0, 1, 2);
    l2->addWidget(clearLog_, 1, 0, 1, 2);
    l2->addWidget(setClock_, 2, 0, 1, 2);
    QLabel* buildCaption = label("Build Number:", tsOptions);
    QLabel* radioCaption = label("Radio Version:", tsOptions);
    buildCaption->setBuddy(buildNumber_);
    radioCaption->setBuddy(radioVersion_);
    l2->addWidget(buildCaption, 3, 0);
    l2->addWidget(buildNumber_, 3, 1);
    l2->addWidget(radioCaption, 4, 0);
    l2->addWidget(radioVersion_, 4, 1);
    // Go is the next step on this page; when it is disabled, the reason stands just above it.
    goProblem_ = new QLabel(tsOptions);
    goProblem_->setObjectName("lblGoProblem");
    goProblem_->setWordWrap(true);
    goProblem_->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    goProblem_->setMinimumHeight(3 * goProblem_->fontMetrics().lineSpacing());
    QPalette why = goProblem_->palette();
    why.setColor(QPalette::WindowText, QColor(160, 0, 0));
    goProblem_->setPalette(why);
    l2->addWidget(goProblem_, 5, 0, 1, 2);
    l2->setRowStretch(5, 1);

    QWidget* tsStatus = page("tsStatus");
    auto* l3 = new QGridLayout(tsStatus);
    auto step = [&](int row, const char* caption, const char* name) {
        l3->addWidget(label(caption, tsStatus), row, 0);
        auto* s = new QLabel("Processing", tsStatus);
        s->setObjectName(name);
        s->setAccessibleDescription(QString::fromLatin1(caption).remove(QStringLiteral(" ->")));
        s->setAlignment(Qt::AlignCenter);
        l3->addWidget(s, row, 1);
        return s;
    };
    databaseStep_ = step(0, "Update Database ->", "lblStep1");
    optionsStep_ = step(1, "Write Device Options ->", "lblStep2");
    serialStep_ = step(2, "Write Serial To Device ->", "lblStep3");
    for (QLabel* s : {databaseStep_, optionsStep_, serialStep_})
        setStep(s, false, "Processing");

    auto* buttons = new QHBoxLayout;
    backButton_ = Button("Back", "btnBack", this);
    nextButton_ = Button("Next", "btnNext", this);
    goButton_ = Button("Go", "btnGo", this);
    againButton_ = Button("Process Another Device", "btnAgain", this);
    closeButton_ = Button("Done", "btnClose", this);
    againButton_->hide();
    for (auto* b : {backButton_, nextButton_, goButton_, againButton_, closeButton_}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(backButton_, &QPushButton::clicked, this, &TfrmInitWizard::btnBackClick);
    connect(nextButton_, &QPushButton::clicked, this, &TfrmInitWizard::btnNextClick);
    connect(goButton_, &QPushButton::clicked, this, &TfrmInitWizard::btnGoClick);
    connect(againButton_, &QPushButton::clicked, this, &TfrmInitWizard::btnAgainClick);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    setFixedSize(sizeHint().expandedTo(QSize(420, 220)));
    Start();
}

void TfrmInitWizard::setDatabase(SerialDatabase* db)
{
    db_ = db;
    if (init_)
        init_->setDatabase(db);
}

void TfrmInitWizard::setSession(DeviceSession* session)
{
    if (session_)
        disconnect(session_, nullptr, this, nullptr);
    session_ = session;
    delete init_;
    init_ = new SerialInitializer(session, this);
    init_->setDatabase(db_);
    connect(init_, &SerialInitializer::optionsWritten, this, [this] { setStep(optionsStep_, true, "Success"); });
    connect(init_, &SerialInitializer::finished, this, &TfrmInitWizard::onInitFinished);
    // The version edits show the attached device's versions, and nothing while none is.
    connect(session, &DeviceSession::identityRead, this, &TfrmInitWizard::showIdentity);
    connect(session, &DeviceSession::deviceRemoved, this, &TfrmInitWizard::clearVersion);
    if (session->Z5Device())
        showIdentity(session->identity()); // a wizard made after the identity was read
}

void TfrmInitWizard::showIdentity(const DeviceIdentity& id)
{
    if (id.buildNumber && id.radioVersion)
        setVersion(*id.buildNumber, *id.radioVersion);
}

void TfrmInitWizard::setVersion(const QString& build, const QString& radio)
{
    buildNumber_->setText(build);
    radioVersion_->setText(radio);
}

void TfrmInitWizard::clearVersion()
{
    buildNumber_->clear();
    radioVersion_->clear();
}

QString TfrmInitWizard::buildNumber() const { return buildNumber_->text(); }
QString TfrmInitWizard::radioVersion() const { return radioVersion_->text(); }

void TfrmInitWizard::setStep(QLabel* label, bool success, const QString& text)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, success ? kGreen : QColor(Qt::red));
    label->setPalette(p);
    label->setText(text);
    label->repaint();
}

void TfrmInitWizard::setPage(int page) { pages_->setCurrentIndex(page); }

void TfrmInitWizard::setButtons(bool back, bool next, bool go)
{
    backButton_->setEnabled(back);
    nextButton_->setEnabled(next);
    goButton_->setEnabled(go);
}

void TfrmInitWizard::Start()
{
    setPage(0);
    setButtons(false, true, false);
    serialCaption_->setText("Scan Device Serial");
}

void TfrmInitWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setPage(0);
    againButton_->hide();
    backButton_->show();
    nextButton_->show();
    goButton_->show();
    order_->setFocus();
}

void TfrmInitWizard::setOrderAndSerial(const QString& order, const QString& serial)
{
    order_->setText(order);
    serial_->setText(serial);
}

void TfrmInitWizard::btnNextClick()
{
    const int page = pages_->currentIndex() + 1;
    if (page >= pages_->count())
        return;
    setPage(page);
    if (page == 1) {
        serial_->setFocus();
        setButtons(true, true, false);
    } else if (page == 2) {
        const QString serial = serial_->text();
        const bool lengthOk = serial.size() == 8 || serial.size() == 9;
        // A serial the device would read back as another one is refused before Go.
        const QString problem = QString::fromStdString(SerialProblem(serial.toStdString()));
        const QString why = GoProblem(order_->text(), serial);
        setButtons(true, false, why.isEmpty());
        goProblem_->setText(why);
        goButton_->setToolTip(why);
        goButton_->setAccessibleDescription(why);
        if (lengthOk && !problem.isEmpty())
            Warn(prompts_, this, problem);
        const QString last = session_ ? session_->LastSerialRead() : QString();
        if (last != "00000000")
            Warn(prompts_, this,
                 "WARNING!... This Device Already Has A Serial Assigned! You Should Not Continue Unless You Know "
                 "What You Are Doing. (" +
                     last + ")");
    }
}

void TfrmInitWizard::btnBackClick()
{
    const int page = pages_->currentIndex() - 1;
    if (page < 0)
        return;
    setPage(page);
    if (page == 0) {
        setButtons(false, true, false);
        order_->setFocus();
    } else if (page == 1) {
        setButtons(true, true, false);
        serial_->setFocus();
    }
}

SerialJob TfrmInitWizard::job(bool testMemory) const
{
    SerialJob j;
    j.order = order_->text();
    j.serial = serial_->text();
    j.buildNumber = buildNumber_->text();
    j.radioVersion = radioVersion_->text();
    j.testMemory = testMemory;
    j.options = InitOptions {clearLog_->isChecked(), setClock_->isChecked(), eraseGuard_};
    j.makeOv5x = [box = QPointer<QCheckBox>(makeOv5x_)] { return box && box->isChecked(); };
    return j;
}

bool TfrmInitWizard::tellRefusal(const SerialOutcome& o)
{
    switch (o.end) {
    case SerialEnd::AlreadyRecorded:
        Warn(prompts_, this, "Serial number " + serial_->text() + " already exist in the database.");
        return true;
    case SerialEnd::InvalidSerial:
        Warn(prompts_, this, QString::fromStdString(SerialProblem(serial_->text().toStdString())));
        return true;
    case SerialEnd::NoDevice: Warn(prompts_, this, tr("The device is not connected.")); return true;
    case SerialEnd::Busy:
        Warn(prompts_, this, tr("The device is busy with another operation. Please try again."));
        return true;
    default: return false;
    }
}

void TfrmInitWizard::btnGoClick()
{
    if (isWriting()) {
        Warn(prompts_, this, "A serial is still being written to the device. Try again when it has finished.");
        return;
    }
    if (!init_)
        return;
    std::optional<SerialOutcome> refused;
    {
        WaitCursor wait; // the database answers first
        refused = init_->initialize(job(testMemoryMode_));
    }
    // Refused before anything was recorded or written: the options page stays.
    if (refused && tellRefusal(*refused))
        return;
    setPage(3);
    for (auto* b : {backButton_, nextButton_, goButton_, againButton_})
        b->hide();
    if (refused) {
        // The row was not stored, so the device is left as it was.
        setStep(databaseStep_, false, "Failed");
        setStep(optionsStep_, false, "Not Written");
        setStep(serialStep_, false, "Not Written");
        databaseStep_->setToolTip(refused->message);
        Warn(prompts_, this, refused->message);
        return;
    }
    setStep(databaseStep_, true, "Success");
    databaseStep_->setToolTip(QString());
    setStep(optionsStep_, false, "Processing");
    setStep(serialStep_, false, "Processing");
    if (db_ && db_->newId() >= 0)
        emit rowRecorded(db_->newId());
}

bool TfrmInitWizard::startResend(bool testMemory)
{
    if (!init_)
        return false;
    const auto refused = init_->resend(job(testMemory));
    if (refused)
        tellRefusal(*refused);
    return !refused;
}

bool TfrmInitWizard::WriteSerialToDevice() { return startResend(false); }
bool TfrmInitWizard::WriteSerialToDeviceTest() { return startResend(true); }

void TfrmInitWizard::onInitFinished(const SerialOutcome& o)
{
    QWidget* teller = o.resend && parentWidget() ? parentWidget() : this;
    if (o.resend) {
        switch (o.end) {
        case SerialEnd::Verified: Tell(prompts_, teller, "Serial Successfully Sent"); break;
        case SerialEnd::Mismatch: Warn(prompts_, teller, "Error Sending Serial!"); break;
        case SerialEnd::NoReply: Warn(prompts_, teller, tr("The device did not answer the serial read-back.")); break;
        case SerialEnd::Removed: Warn(prompts_, teller, tr("The device was removed.")); break;
        case SerialEnd::Busy:
            Warn(prompts_, teller, tr("The device is busy with another operation. Please try again."));
            break;
        case SerialEnd::Failed: Warn(prompts_, teller, "Error: " + o.message); break;
        default: break;
        }
    } else {
        switch (o.end) {
        case SerialEnd::Verified:
            setStep(serialStep_, true, "Success");
            againButton_->show();
            break;
        case SerialEnd::Mismatch:
            // The colour stays as it was.
            serialStep_->setText("Fail, Serial Mismatch");
            serialStep_->repaint();
            break;
        case SerialEnd::NoReply: setStep(serialStep_, false, "No Reply From Device"); break;
        case SerialEnd::Removed: setStep(serialStep_, false, "Device Removed"); break;
        case SerialEnd::Busy: setStep(serialStep_, false, "Device Busy, Nothing Written"); break;
        case SerialEnd::Failed:
            setStep(serialStep_, false, "Failed");
            Warn(prompts_, this, "Error: " + o.message);
            break;
        default: break;
        }
    }
    emit writeFinished(o);
}

void TfrmInitWizard::btnAgainClick()
{
    againButton_->hide();
    nextButton_->show();
    backButton_->show();
    goButton_->show();
    serialCaption_->setText("Scan Another Device");
    serial_->clear();
    setButtons(true, true, false);
    setPage(1);
    serial_->setFocus();
}

} // namespace myrk5

#include "moc_initwizardform.cpp"
