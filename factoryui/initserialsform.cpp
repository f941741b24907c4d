#include "initserialsform.h"

#include <QAction>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSqlError>
#include <QSqlRecord>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "device/session.h"
#include "factory/serialdb.h"
#include "formhelpers.h"
#include "initwizardform.h"
#include "ui/gridaccessible.h"
#include "ui/prompts.h"
#include "ui/statuspanels.h"

namespace myrk5 {

using namespace factoryforms;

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

} // namespace myrk5

#include "moc_initserialsform.cpp"
