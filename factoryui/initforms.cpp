#include "initforms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "protocol/serial.h"
#include "device/session.h"
#include "factory/serialdb.h"
#include "ui/prompts.h"
#include "ui/statuspanels.h"

namespace myrk5 {

namespace {

const QColor kGreen(0, 128, 0);

// The wait cursor while the database works.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

void Tell(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text)
{
    if (prompts)
        prompts->message(parent, text);
    else
        Prompts().message(parent, text);
}

bool Ask(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text)
{
    return prompts ? prompts->confirm(parent, text) : Prompts().confirm(parent, text);
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

}  // namespace

// ---- serial browser ----------------------------------------------------------

TfrmInitSerials::TfrmInitSerials(QWidget* parent) : QDialog(parent), db_(std::make_unique<SerialDatabase>())
{
    setObjectName("frmInitSerials");
    setWindowTitle("Init Serials");
    resize(640, 480);
    auto* lay = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    btnWizard = Button("Initialize a new device", "btnWizard", this);
    btnWizard->setEnabled(false);
    auto* title = new QLabel("Z5/OV5 Serial Database", this);
    title->setObjectName("lblTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(btnWizard);
    top->addWidget(title);
    top->addStretch();
    lay->addLayout(top);

    dbgSerials = new QTableView(this);
    dbgSerials->setObjectName("dbgSerials");
    dbgSerials->setEditTriggers(QAbstractItemView::NoEditTriggers);
    dbgSerials->setSelectionBehavior(QAbstractItemView::SelectRows);
    dbgSerials->setSelectionMode(QAbstractItemView::SingleSelection);
    dbgSerials->setTabKeyNavigation(true);
    dbgSerials->setShowGrid(true);
    dbgSerials->setSortingEnabled(false);
    dbgSerials->horizontalHeader()->setSectionsClickable(false);
    dbgSerials->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    dbgSerials->horizontalHeader()->setHighlightSections(true);
    dbgSerials->verticalHeader()->setVisible(true);  // the row indicator
    dbgSerials->viewport()->installEventFilter(this);
    lay->addWidget(dbgSerials, 1);

    auto* bottom = new QHBoxLayout;
    dbnSerials = new QWidget(this);
    dbnSerials->setObjectName("dbnSerials");
    auto* nav = new QHBoxLayout(dbnSerials);
    nav->setContentsMargins(0, 0, 0, 0);
    for (const char* b : {"first", "prior", "next", "last", "insert", "delete", "edit", "post", "cancel", "refresh"}) {
        auto* tb = new QToolButton(dbnSerials);
        tb->setObjectName(QString("nav_") + b);
        tb->setText(QString(b));
        connect(tb, &QToolButton::clicked, this, [this, b] { navigate(QString(b)); });
        nav->addWidget(tb);
    }
    dbnSerials->hide();
    bottom->addWidget(dbnSerials);
    bottom->addStretch();
    btnClose = Button("Close", "btnClose", this);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(btnClose);
    lay->addLayout(bottom);

    sbInitSerials = new StatusPanels({250, 300, 100}, this);
    sbInitSerials->setObjectName("sbInitSerials");
    const auto panels = sbInitSerials->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (!panels.isEmpty())
        panels.last()->setAlignment(Qt::AlignCenter);
    lay->addWidget(sbInitSerials);
    setDeviceStatus("Waiting For MYRK to connect");

    pmOptions = new QMenu(this);
    pmOptions->setObjectName("pmOptions");
    miResend = pmOptions->addAction("Resend Serial To Device");
    miResend->setObjectName("miResend");
    miFirmware = pmOptions->addAction("Update Database Firmware Versions");
    miFirmware->setObjectName("miFirmware");
    connect(miResend, &QAction::triggered, this, &TfrmInitSerials::miResendClick);
    connect(miFirmware, &QAction::triggered, this, &TfrmInitSerials::miFirmwareClick);
    connect(btnWizard, &QPushButton::clicked, this, &TfrmInitSerials::btnWizardClick);
}

TfrmInitSerials::~TfrmInitSerials()
{
    // The grid lets go of the view before the connection closes.
    dbgSerials->setModel(nullptr);
}

void TfrmInitSerials::setWizard(TfrmInitWizard* wizard)
{
    wizard_ = wizard;
    if (wizard_) {
        wizard_->setDatabase(db_.get());
        connect(wizard_, &TfrmInitWizard::rowRecorded, this, &TfrmInitSerials::showRow);
    }
}

void TfrmInitSerials::setSession(DeviceSession* session)
{
    session_ = session;
    if (!session)
        return;
    connect(session, &DeviceSession::attached, this, [this](const ModelInfo& m) {
        if (!m.mainFamily)
            return;
        setDeviceStatus(QString::fromStdString(FoundStatusText(m)));
        setWizardEnabled(true);
    });
    connect(session, &DeviceSession::deviceRemoved, this, [this] {
        setDeviceStatus("Waiting For MYRK to connect");
        setWizardEnabled(false);
    });
}

void TfrmInitSerials::setDeviceStatus(const QString& text) { sbInitSerials->setPanelText(0, text); }

void TfrmInitSerials::setWizardEnabled(bool on) { btnWizard->setEnabled(on); }

bool TfrmInitSerials::CreateConnection(const QString& server, const QString& port, const QString& database,
                                       const QString& user, const QString& password)
{
    dbgSerials->setModel(nullptr);
    bool ok;
    {
        WaitCursor wait;
        ok = db_->CreateConnection(server, port, database, user, password);
    }
    if (!ok) {
        Tell(prompts_, parentWidget(), db_->lastError());
        return false;
    }
    sbInitSerials->setPanelText(2, "Database -> " + database);
    setupGrid();
    return true;
}

void TfrmInitSerials::setupGrid()
{
    auto* m = db_->tblSerials();
    dbgSerials->setModel(m);
    struct Col {
        const char* field;
        const char* title;
        int width;  // 0: hidden, -1: default
    };
    static const Col cols[] = {
        {"id", "", 0},
        {"order_number", "Quorvel SO#", 105},
        {"serial_number", "Serial Number", 114},
        {"mfg_date", "MFG Date", 89},
        {"paid", "Paid", 0},
        {"paid_date", "Paid Date", 0},
        {"last_updated", "", 0},
        {"last_updated_by", "", 0},
        {"build_number", "Build Number", 86},
        {"radio_version", "Radio Version", -1},
    };
    auto* header = dbgSerials->horizontalHeader();
    for (const Col& c : cols) {
        const int i = m->fieldIndex(c.field);
        if (i < 0)
            continue;
        if (*c.title)
            m->setHeaderData(i, Qt::Horizontal, c.title);
        dbgSerials->setColumnHidden(i, c.width == 0);
        if (c.width > 0)
            dbgSerials->setColumnWidth(i, c.width);
    }
    // Columns the table has beyond ours stay out of the way, and ours come in this order.
    for (int i = 0; i < m->columnCount(); ++i) {
        bool known = false;
        for (const Col& c : cols)
            known = known || m->fieldIndex(c.field) == i;
        if (!known)
            dbgSerials->setColumnHidden(i, true);
    }
    int visual = 0;
    for (const Col& c : cols) {
        const int i = m->fieldIndex(c.field);
        if (i >= 0)
            header->moveSection(header->visualIndex(i), visual++);
    }
    if (m->rowCount() > 0)
        dbgSerials->setCurrentIndex(m->index(0, m->fieldIndex("serial_number")));
}

int TfrmInitSerials::currentRow() const
{
    const QModelIndex i = dbgSerials->currentIndex();
    return i.isValid() ? i.row() : -1;
}

QString TfrmInitSerials::currentValue(const char* field) const
{
    auto* m = db_->tblSerials();
    const int row = currentRow();
    if (!m || row < 0)
        return {};
    return m->record(row).value(field).toString();
}

bool TfrmInitSerials::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == dbgSerials->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() == Qt::RightButton) {
            gridRightClick(me->position().toPoint());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmInitSerials::gridRightClick(const QPoint& pos)
{
    // A row under the pointer becomes current; elsewhere the current row stays.
    const QModelIndex at = dbgSerials->indexAt(pos);
    if (at.isValid())
        dbgSerials->setCurrentIndex(at);
    const QString order = currentValue("order_number");
    const QString serial = currentValue("serial_number");
    miResend->setEnabled(!order.isEmpty() && !serial.isEmpty());
    const bool versions = wizard_ && !wizard_->buildNumber().isEmpty() && !wizard_->radioVersion().isEmpty();
    miFirmware->setEnabled(versions && session_ && currentRow() >= 0 && serial == session_->LastSerialRead());
    pmOptions->popup(QCursor::pos());
}

void TfrmInitSerials::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        dbnSerials->setVisible(!dbnSerials->isVisibleTo(this));
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void TfrmInitSerials::btnWizardClick()
{
    if (!wizard_)
        return;
    if (testMemoryMode_)
        Tell(prompts_, this,
             "Warning... You are configured to write to Test Memory on the device.  To change this, set "
             "[TestMemoryMode = False] in the factory.ini");
    wizard_->Start();
    wizard_->exec();
}

void TfrmInitSerials::showRow(qint64 id)
{
    // The new row becomes current wherever it stands, however many rows come before it.
    auto* m = db_->tblSerials();
    if (!m)
        return;
    const int idColumn = m->fieldIndex("id");
    const std::optional<int> at = db_->RowOfId(id);
    if (!at)
        return;
    while (m->rowCount() <= *at && m->canFetchMore())
        m->fetchMore();
    int row = *at;
    if (row >= m->rowCount() || m->index(row, idColumn).data().toLongLong() != id) {
        row = -1;  // the table changed in between: look for it
        while (m->canFetchMore())
            m->fetchMore();
        for (int r = m->rowCount() - 1; r >= 0 && row < 0; --r)
            if (m->index(r, idColumn).data().toLongLong() == id)
                row = r;
    }
    if (row >= 0) {
        const QModelIndex index = m->index(row, m->fieldIndex("serial_number"));
        dbgSerials->setCurrentIndex(index);
        dbgSerials->scrollTo(index);
    }
}

void TfrmInitSerials::miResendClick()
{
    if (!wizard_ || !session_ || currentRow() < 0)
        return;
    // One device, one pending request: a run still going on must end first.
    if (wizard_->isWriting()) {
        Tell(prompts_, this, "A serial is still being written to the device. Try again when it has finished.");
        return;
    }
    if (!Ask(prompts_, this, "Are You Sure You Want To Resend The Serial To The Device?"))
        return;
    wizard_->setOrderAndSerial(currentValue("order_number"), currentValue("serial_number"));
    // A resend that cannot start says why.
    testMemoryMode_ ? wizard_->WriteSerialToDeviceTest() : wizard_->WriteSerialToDevice();
}

void TfrmInitSerials::miFirmwareClick()
{
    auto* m = db_->tblSerials();
    const int row = currentRow();
    if (!wizard_ || !m || row < 0)
        return;
    if (!Ask(prompts_, this, "Are You Sure You Want To Update The Database With The Current Firmware Versions?"))
        return;
    const qint64 id = m->record(row).value("id").toLongLong();
    const int column = dbgSerials->currentIndex().column();
    bool ok;
    {
        WaitCursor wait;
        ok = db_->UpdateFirmware(id, wizard_->buildNumber(), wizard_->radioVersion());
    }
    if (!ok) {
        Tell(prompts_, this, db_->lastError());
        return;
    }
    while (m->rowCount() <= row && m->canFetchMore())
        m->fetchMore();
    dbgSerials->setCurrentIndex(m->index(row, column));
}

void TfrmInitSerials::navigate(const QString& button)
{
    auto* m = db_->tblSerials();
    if (!m)
        return;
    const int row = currentRow();
    const int column = qMax(0, dbgSerials->currentIndex().column());
    auto go = [&](int r) {
        if (r >= 0 && r < m->rowCount())
            dbgSerials->setCurrentIndex(m->index(r, column));
    };
    if (button == "first") {
        go(0);
    } else if (button == "prior") {
        go(row - 1);
    } else if (button == "next") {
        if (row + 1 >= m->rowCount() && m->canFetchMore())
            m->fetchMore();
        go(row + 1);
    } else if (button == "last") {
        while (m->canFetchMore())
            m->fetchMore();
        go(m->rowCount() - 1);
    } else if (button == "insert") {
        m->insertRow(row < 0 ? 0 : row);
        go(row < 0 ? 0 : row);
        dbgSerials->setEditTriggers(QAbstractItemView::AllEditTriggers);
    } else if (button == "edit") {
        dbgSerials->setEditTriggers(QAbstractItemView::AllEditTriggers);
    } else if (button == "delete") {
        if (row >= 0 && Ask(prompts_, this, "Delete record?")) {
            m->removeRow(row);
            if (!m->submitAll()) {
                Tell(prompts_, this, m->lastError().text());
                m->revertAll();
            }
        }
    } else if (button == "post") {
        dbgSerials->setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (!m->submitAll()) {
            Tell(prompts_, this, m->lastError().text());
            m->revertAll();
        }
    } else if (button == "cancel") {
        dbgSerials->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m->revertAll();
    } else if (button == "refresh") {
        m->select();
        go(qMin(row, m->rowCount() - 1));
    }
}

// ---- initialisation wizard ------------------------------------------------------

TfrmInitWizard::TfrmInitWizard(QWidget* parent) : QDialog(parent)
{
    setObjectName("frmInitWizard");
    setWindowTitle("Initialization Wizard");
    auto* lay = new QVBoxLayout(this);
    PageControl1 = new QStackedWidget(this);
    PageControl1->setObjectName("PageControl1");
    lay->addWidget(PageControl1);

    auto page = [this](const char* name) {
        auto* w = new QWidget(PageControl1);
        w->setObjectName(name);
        PageControl1->addWidget(w);
        return w;
    };
    auto label = [](const QString& text, QWidget* owner) { return new QLabel(text, owner); };

    QWidget* tsSerial = page("tsSerial");
    auto* l0 = new QVBoxLayout(tsSerial);
    l0->addWidget(label("Quorvel Sales Order Number", tsSerial));
    edtInvoice = new QLineEdit(tsSerial);
    edtInvoice->setObjectName("edtInvoice");
    l0->addWidget(edtInvoice);
    l0->addStretch();

    QWidget* tsSerialNumber = page("tsSerialNumber");
    auto* l1 = new QVBoxLayout(tsSerialNumber);
    lblSerial = label("Scan Serial Number", tsSerialNumber);
    lblSerial->setObjectName("lblSerial");
    l1->addWidget(lblSerial);
    edtSerial = new QLineEdit(tsSerialNumber);
    edtSerial->setObjectName("edtSerial");
    l1->addWidget(edtSerial);
    l1->addStretch();

    QWidget* tsOptions = page("tsOptions");
    auto* l2 = new QGridLayout(tsOptions);
    cbOV5x = new QCheckBox("Make ORVEX 5x", tsOptions);
    cbOV5x->setObjectName("cbOV5x");
    cbClearLog = new QCheckBox("Clear Device Log", tsOptions);
    cbClearLog->setObjectName("cbClearLog");
    cbClearLog->setChecked(true);
    cbSetClock = new QCheckBox("Set Clock (Use System Time)", tsOptions);
    cbSetClock->setObjectName("cbSetClock");
    cbSetClock->setChecked(true);
    edtBuildNumber = new QLineEdit("Error Reading", tsOptions);
    edtBuildNumber->setObjectName("edtBuildNumber");
    edtRadioVersion = new QLineEdit("Error Reading", tsOptions);
    edtRadioVersion->setObjectName("edtRadioVersion");
    l2->addWidget(cbOV5x, 0, 0, 1, 2);
    l2->addWidget(cbClearLog, 1, 0, 1, 2);
    l2->addWidget(cbSetClock, 2, 0, 1, 2);
    l2->addWidget(label("Build Number:", tsOptions), 3, 0);
    l2->addWidget(edtBuildNumber, 3, 1);
    l2->addWidget(label("Radio Version:", tsOptions), 4, 0);
    l2->addWidget(edtRadioVersion, 4, 1);

    QWidget* tsStatus = page("tsStatus");
    auto* l3 = new QGridLayout(tsStatus);
    auto step = [&](int row, const char* caption, const char* name) {
        l3->addWidget(label(caption, tsStatus), row, 0);
        auto* s = new QLabel("Processing", tsStatus);
        s->setObjectName(name);
        s->setAlignment(Qt::AlignCenter);
        l3->addWidget(s, row, 1);
        return s;
    };
    lblStep1 = step(0, "Update Database ->", "lblStep1");
    lblStep2 = step(1, "Write Device Options ->", "lblStep2");
    lblStep3 = step(2, "Write Serial To Device ->", "lblStep3");
    for (QLabel* s : {lblStep1, lblStep2, lblStep3})
        setStep(s, false, "Processing");

    auto* buttons = new QHBoxLayout;
    btnBack = Button("Back", "btnBack", this);
    btnNext = Button("Next", "btnNext", this);
    btnGo = Button("Go", "btnGo", this);
    btnAgain = Button("Process Another Device", "btnAgain", this);
    btnClose = Button("Done", "btnClose", this);
    btnAgain->hide();
    for (auto* b : {btnBack, btnNext, btnGo, btnAgain, btnClose}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    lay->addLayout(buttons);
    connect(btnBack, &QPushButton::clicked, this, &TfrmInitWizard::btnBackClick);
    connect(btnNext, &QPushButton::clicked, this, &TfrmInitWizard::btnNextClick);
    connect(btnGo, &QPushButton::clicked, this, &TfrmInitWizard::btnGoClick);
    connect(btnAgain, &QPushButton::clicked, this, &TfrmInitWizard::btnAgainClick);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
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
    connect(init_, &SerialInitializer::optionsWritten, this, [this] { setStep(lblStep2, true, "Success"); });
    connect(init_, &SerialInitializer::finished, this, &TfrmInitWizard::onInitFinished);
    // The version edits show the attached device's versions, and nothing while none is.
    connect(session, &DeviceSession::identityRead, this, [this](const DeviceIdentity& id) {
        if (id.buildNumber && id.radioVersion)
            setVersion(*id.buildNumber, *id.radioVersion);
    });
    connect(session, &DeviceSession::deviceRemoved, this, &TfrmInitWizard::clearVersion);
}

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

QString TfrmInitWizard::buildNumber() const { return edtBuildNumber->text(); }
QString TfrmInitWizard::radioVersion() const { return edtRadioVersion->text(); }

void TfrmInitWizard::setStep(QLabel* label, bool success, const QString& text)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, success ? kGreen : QColor(Qt::red));
    label->setPalette(p);
    label->setText(text);
    label->repaint();
}

void TfrmInitWizard::setPage(int page) { PageControl1->setCurrentIndex(page); }

void TfrmInitWizard::setButtons(bool back, bool next, bool go)
{
    btnBack->setEnabled(back);
    btnNext->setEnabled(next);
    btnGo->setEnabled(go);
}

void TfrmInitWizard::Start()
{
    setPage(0);
    setButtons(false, true, false);
    lblSerial->setText("Scan Device Serial");
}

void TfrmInitWizard::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    setPage(0);
    btnAgain->hide();
    btnBack->show();
    btnNext->show();
    btnGo->show();
    edtInvoice->setFocus();
}

void TfrmInitWizard::setOrderAndSerial(const QString& order, const QString& serial)
{
    edtInvoice->setText(order);
    edtSerial->setText(serial);
}

void TfrmInitWizard::btnNextClick()
{
    const int page = PageControl1->currentIndex() + 1;
    if (page >= PageControl1->count())
        return;
    setPage(page);
    if (page == 1) {
        edtSerial->setFocus();
        setButtons(true, true, false);
    } else if (page == 2) {
        const QString serial = edtSerial->text();
        const bool lengthOk = serial.size() == 8 || serial.size() == 9;
        // A serial the device would read back as another one is refused before Go.
        const QString problem = QString::fromStdString(SerialProblem(serial.toStdString()));
        setButtons(true, false, !edtInvoice->text().isEmpty() && lengthOk && problem.isEmpty());
        btnGo->setToolTip(lengthOk ? problem : QString());
        if (lengthOk && !problem.isEmpty())
            Tell(prompts_, this, problem);
        const QString last = session_ ? session_->LastSerialRead() : QString();
        if (last != "00000000")
            Tell(prompts_, this,
                 "WARNING!... This Device Already Has A Serial Assigned! You Should Not Continue Unless You Know "
                 "What You Are Doing. (" + last + ")");
    }
}

void TfrmInitWizard::btnBackClick()
{
    const int page = PageControl1->currentIndex() - 1;
    if (page < 0)
        return;
    setPage(page);
    if (page == 0) {
        setButtons(false, true, false);
        edtInvoice->setFocus();
    } else if (page == 1) {
        setButtons(true, true, false);
        edtSerial->setFocus();
    }
}

SerialJob TfrmInitWizard::job(bool testMemory) const
{
    SerialJob j;
    j.order = edtInvoice->text();
    j.serial = edtSerial->text();
    j.buildNumber = edtBuildNumber->text();
    j.radioVersion = edtRadioVersion->text();
    j.testMemory = testMemory;
    j.options = InitOptions{cbClearLog->isChecked(), cbSetClock->isChecked(), eraseGuard_};
    j.makeOv5x = [box = QPointer<QCheckBox>(cbOV5x)] { return box && box->isChecked(); };
    return j;
}

bool TfrmInitWizard::tellRefusal(const SerialOutcome& o)
{
    switch (o.end) {
    case SerialEnd::AlreadyRecorded:
        Tell(prompts_, this, "Serial number " + edtSerial->text() + " already exist in the database.");
        return true;
    case SerialEnd::InvalidSerial:
        Tell(prompts_, this, QString::fromStdString(SerialProblem(edtSerial->text().toStdString())));
        return true;
    case SerialEnd::NoDevice: Tell(prompts_, this, tr("The device is not connected.")); return true;
    case SerialEnd::Busy:
        Tell(prompts_, this, tr("The device is busy with another operation. Please try again."));
        return true;
    default: return false;
    }
}

void TfrmInitWizard::btnGoClick()
{
    if (isWriting()) {
        Tell(prompts_, this, "A serial is still being written to the device. Try again when it has finished.");
        return;
    }
    if (!init_)
        return;
    std::optional<SerialOutcome> refused;
    {
        WaitCursor wait;  // the database answers first
        refused = init_->initialize(job(testMemoryMode_));
    }
    // Refused before anything was recorded or written: the options page stays.
    if (refused && tellRefusal(*refused))
        return;
    setPage(3);
    for (auto* b : {btnBack, btnNext, btnGo, btnAgain})
        b->hide();
    if (refused) {
        // The row was not stored, so the device is left as it was.
        setStep(lblStep1, false, "Failed");
        setStep(lblStep2, false, "Not Written");
        setStep(lblStep3, false, "Not Written");
        lblStep1->setToolTip(refused->message);
        Tell(prompts_, this, refused->message);
        return;
    }
    setStep(lblStep1, true, "Success");
    lblStep1->setToolTip(QString());
    setStep(lblStep2, false, "Processing");
    setStep(lblStep3, false, "Processing");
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
        case SerialEnd::Mismatch: Tell(prompts_, teller, "Error Sending Serial!"); break;
        case SerialEnd::NoReply: Tell(prompts_, teller, tr("The device did not answer the serial read-back.")); break;
        case SerialEnd::Removed: Tell(prompts_, teller, tr("The device was removed.")); break;
        case SerialEnd::Busy:
            Tell(prompts_, teller, tr("The device is busy with another operation. Please try again."));
            break;
        case SerialEnd::Failed: Tell(prompts_, teller, "Error: " + o.message); break;
        default: break;
        }
    } else {
        switch (o.end) {
        case SerialEnd::Verified:
            setStep(lblStep3, true, "Success");
            btnAgain->show();
            break;
        case SerialEnd::Mismatch:
            // The colour stays as it was.
            lblStep3->setText("Fail, Serial Mismatch");
            lblStep3->repaint();
            break;
        case SerialEnd::NoReply: setStep(lblStep3, false, "No Reply From Device"); break;
        case SerialEnd::Removed: setStep(lblStep3, false, "Device Removed"); break;
        case SerialEnd::Busy: setStep(lblStep3, false, "Device Busy, Nothing Written"); break;
        case SerialEnd::Failed:
            setStep(lblStep3, false, "Failed");
            Tell(prompts_, this, "Error: " + o.message);
            break;
        default: break;
        }
    }
    emit writeFinished(o);
}

void TfrmInitWizard::btnAgainClick()
{
    btnAgain->hide();
    btnNext->show();
    btnBack->show();
    btnGo->show();
    lblSerial->setText("Scan Another Device");
    edtSerial->clear();
    setButtons(true, true, false);
    setPage(1);
    edtSerial->setFocus();
}

}  // namespace myrk5
