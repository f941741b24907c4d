#include "initforms.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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
#include "ui/gridaccessible.h"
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

void Warn(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text)
{
    if (prompts)
        prompts->warning(parent, text);
    else
        Prompts().warning(parent, text);
}

bool Ask(const std::shared_ptr<Prompts>& prompts, QWidget* parent, const QString& text,
         Prompts::Default byDefault = Prompts::Default::Yes)
{
    return prompts ? prompts->confirm(parent, text, byDefault) : Prompts().confirm(parent, text, byDefault);
}

QPushButton* Button(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// ---- serial browser ----------------------------------------------------------

TfrmInitSerials::TfrmInitSerials(QWidget* parent) : QDialog(parent), db_(std::make_unique<SerialDatabase>())
{
    setObjectName("frmInitSerials");
    setWindowTitle("Init Serials");
    resize(640, 480);
    auto* lay = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    wizardButton_ = Button("Initialize a new device", "btnWizard", this);
    wizardButton_->setEnabled(false);
    auto* title = new QLabel("Z5/OV5 Serial Database", this);
    title->setObjectName("lblTitle");
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(wizardButton_);
    top->addWidget(title);
    top->addStretch();
    lay->addLayout(top);

    grid_ = new QTableView(this);
    UseGridAccessibility(grid_); // first; its menu is the grid's accessible "ShowMenu" action
    grid_->setObjectName("dbgSerials");
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setTabKeyNavigation(true);
    grid_->setShowGrid(true);
    grid_->setSortingEnabled(false);
    grid_->horizontalHeader()->setSectionsClickable(false);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid_->horizontalHeader()->setHighlightSections(true);
    grid_->verticalHeader()->setVisible(true); // the row indicator
    grid_->setAccessibleName(QStringLiteral("Serial Database"));
    // A right click and the menu key open the menu alike.
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_, &QWidget::customContextMenuRequested, this, &TfrmInitSerials::gridRightClick);
    // The title row and the row indicator are widgets of their own: a right click there opens
    // the menu of the row that was current, or of the indicator's row.
    for (QHeaderView* header : {grid_->horizontalHeader(), grid_->verticalHeader()}) {
        header->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(header, &QWidget::customContextMenuRequested, this, [this, header](const QPoint& pos) {
            const int row = header->orientation() == Qt::Vertical ? header->logicalIndexAt(pos) : -1;
            if (row >= 0)
                grid_->setCurrentIndex(grid_->model()->index(row, std::max(grid_->currentIndex().column(), 0)));
            showMenu(header->viewport()->mapToGlobal(pos));
        });
    }
    lay->addWidget(grid_, 1);

    auto* bottom = new QHBoxLayout;
    navigator_ = new QWidget(this);
    navigator_->setObjectName("dbnSerials");
    auto* nav = new QHBoxLayout(navigator_);
    nav->setContentsMargins(0, 0, 0, 0);
    for (const char* b : {"first", "prior", "next", "last", "insert", "delete", "edit", "post", "cancel", "refresh"}) {
        auto* tb = new QToolButton(navigator_);
        tb->setObjectName(QString("nav_") + b);
        tb->setText(QString(b));
        connect(tb, &QToolButton::clicked, this, [this, b] { navigate(QString(b)); });
        nav->addWidget(tb);
    }
    navigator_->hide();
    bottom->addWidget(navigator_);
    bottom->addStretch();
    closeButton_ = Button("Close", "btnClose", this);
    connect(closeButton_, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(closeButton_);
    lay->addLayout(bottom);

    status_ = new StatusPanels({250, 300, 100}, this);
    status_->setObjectName("sbInitSerials");
    const auto panels = status_->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
    if (!panels.isEmpty())
        panels.last()->setAlignment(Qt::AlignCenter);
    lay->addWidget(status_);
    setDeviceStatus("Waiting For MYRK to connect");

    menu_ = new QMenu(this);
    menu_->setObjectName("pmOptions");
    resendAction_ = menu_->addAction("Resend Serial To Device");
    resendAction_->setObjectName("miResend");
    firmwareAction_ = menu_->addAction("Update Database Firmware Versions");
    firmwareAction_->setObjectName("miFirmware");
    // After the menu has closed and the trigger has returned: an item chosen through its
    // accessible action waits for its answer, which a question asked at once would hold up.
    for (auto [action, handler] : {std::pair {resendAction_, &TfrmInitSerials::miResendClick},
                                   std::pair {firmwareAction_, &TfrmInitSerials::miFirmwareClick}})
        connect(action, &QAction::triggered, this, [this, handler = handler] {
            menu_->hide();
            QMetaObject::invokeMethod(this, handler, Qt::QueuedConnection);
        });
    connect(wizardButton_, &QPushButton::clicked, this, &TfrmInitSerials::btnWizardClick);
}

TfrmInitSerials::~TfrmInitSerials()
{
    // The grid lets go of the view before the connection closes.
    grid_->setModel(nullptr);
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
    connect(session, &DeviceSession::attached, this, &TfrmInitSerials::showAttached);
    connect(session, &DeviceSession::deviceRemoved, this, [this] {
        setDeviceStatus("Waiting For MYRK to connect");
        setWizardEnabled(false);
    });
    if (const auto m = session->model(); m && session->Z5Device())
        showAttached(*m); // a browser made after the attachment
}

void TfrmInitSerials::showAttached(const ModelInfo& m)
{
    if (!m.mainFamily)
        return;
    setDeviceStatus(QString::fromStdString(FoundStatusText(m)));
    setWizardEnabled(true);
}

void TfrmInitSerials::setDeviceStatus(const QString& text) { status_->setPanelText(0, text); }

void TfrmInitSerials::setWizardEnabled(bool on) { wizardButton_->setEnabled(on); }

bool TfrmInitSerials::CreateConnection(const QString& server, const QString& port, const QString& database,
                                       const QString& user, const QString& password)
{
    grid_->setModel(nullptr);
    bool ok;
    {
        WaitCursor wait;
        ok = db_->CreateConnection(server, port, database, user, password);
    }
    if (!ok) {
        Warn(prompts_, parentWidget(), db_->lastError());
        return false;
    }
    status_->setPanelText(2, "Database -> " + database);
    setupGrid();
    return true;
}

void TfrmInitSerials::setupGrid()
{
    auto* m = db_->tblSerials();
    grid_->setModel(m);
    struct Col {
        const char* field;
        const char* title;
        int width; // 0: hidden, -1: default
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
    auto* header = grid_->horizontalHeader();
    for (const Col& c : cols) {
        const int i = m->fieldIndex(c.field);
        if (i < 0)
            continue;
        if (*c.title)
            m->setHeaderData(i, Qt::Horizontal, c.title);
        grid_->setColumnHidden(i, c.width == 0);
        if (c.width > 0)
            grid_->setColumnWidth(i, c.width);
    }
    // Columns the table has beyond ours stay out of the way, and ours come in this order.
    for (int i = 0; i < m->columnCount(); ++i) {
        bool known = false;
        for (const Col& c : cols)
            known = known || m->fieldIndex(c.field) == i;
        if (!known)
            grid_->setColumnHidden(i, true);
    }
    int visual = 0;
    for (const Col& c : cols) {
        const int i = m->fieldIndex(c.field);
        if (i >= 0)
            header->moveSection(header->visualIndex(i), visual++);
    }
    if (m->rowCount() > 0)
        grid_->setCurrentIndex(m->index(0, m->fieldIndex("serial_number")));
}

int TfrmInitSerials::currentRow() const
{
    const QModelIndex i = grid_->currentIndex();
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

void TfrmInitSerials::gridRightClick(const QPoint& pos)
{
    // A row under the pointer becomes current; elsewhere the current row stays.
    const QModelIndex at = grid_->indexAt(pos);
    if (at.isValid())
        grid_->setCurrentIndex(at);
    showMenu(grid_->viewport()->mapToGlobal(pos));
}

void TfrmInitSerials::showMenu(const QPoint& globalPos)
{
    const QString order = currentValue("order_number");
    const QString serial = currentValue("serial_number");
    resendAction_->setEnabled(!order.isEmpty() && !serial.isEmpty());
    const bool versions = wizard_ && !wizard_->buildNumber().isEmpty() && !wizard_->radioVersion().isEmpty();
    firmwareAction_->setEnabled(versions && session_ && currentRow() >= 0 && serial == session_->LastSerialRead());
    menu_->popup(globalPos);
}

void TfrmInitSerials::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F2 && (event->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
        navigator_->setVisible(!navigator_->isVisibleTo(this));
        return;
    }
    QDialog::keyReleaseEvent(event);
}

void TfrmInitSerials::btnWizardClick()
{
    if (!wizard_)
        return;
    if (testMemoryMode_)
        Warn(prompts_, this,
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
        row = -1; // the table changed in between: look for it
        while (m->canFetchMore())
            m->fetchMore();
        for (int r = m->rowCount() - 1; r >= 0 && row < 0; --r)
            if (m->index(r, idColumn).data().toLongLong() == id)
                row = r;
    }
    if (row >= 0) {
        const QModelIndex index = m->index(row, m->fieldIndex("serial_number"));
        grid_->setCurrentIndex(index);
        grid_->scrollTo(index);
    }
}

void TfrmInitSerials::miResendClick()
{
    if (!wizard_ || !session_ || currentRow() < 0)
        return;
    // One device, one pending request: a run still going on must end first.
    if (wizard_->isWriting()) {
        Warn(prompts_, this, "A serial is still being written to the device. Try again when it has finished.");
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
    const QString serial = currentValue("serial_number");
    const int column = grid_->currentIndex().column();
    const QString build = wizard_->buildNumber(), radio = wizard_->radioVersion();
    bool ok;
    {
        WaitCursor wait;
        ok = db_->UpdateFirmware(id, build, radio);
    }
    if (!ok) {
        Warn(prompts_, this, db_->lastError());
        return;
    }
    while (m->rowCount() <= row && m->canFetchMore())
        m->fetchMore();
    grid_->setCurrentIndex(m->index(row, column));
    // The row may look as before (the same versions): say that it was done.
    Tell(prompts_, this, tr("The firmware versions of serial %1 are now %2 %3.").arg(serial, build, radio));
}

void TfrmInitSerials::navigate(const QString& button)
{
    auto* m = db_->tblSerials();
    if (!m)
        return;
    const int row = currentRow();
    const int column = qMax(0, grid_->currentIndex().column());
    auto go = [&](int r) {
        if (r >= 0 && r < m->rowCount())
            grid_->setCurrentIndex(m->index(r, column));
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
        grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    } else if (button == "edit") {
        grid_->setEditTriggers(QAbstractItemView::AllEditTriggers);
    } else if (button == "delete") {
        if (row >= 0 && Ask(prompts_, this, "Delete record?", Prompts::Default::No)) {
            m->removeRow(row);
            if (!m->submitAll()) {
                Warn(prompts_, this, m->lastError().text());
                m->revertAll();
            }
        }
    } else if (button == "post") {
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        if (!m->submitAll()) {
            Warn(prompts_, this, m->lastError().text());
            m->revertAll();
        }
    } else if (button == "cancel") {
        grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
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

#include "moc_initforms.cpp"
