#include "factory/serialdb.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace myrk5 {

namespace {
constexpr int kErDupEntry = 1062; // MySQL/MariaDB: duplicate entry for a unique key
}

QString SerialTableModel::orderByClause() const { return QStringLiteral("ORDER BY id, order_number, serial_number"); }

SerialDatabase::SerialDatabase(const QString& connectionName) : connectionName_(connectionName) { }

SerialDatabase::~SerialDatabase()
{
    model_.reset();
    {
        QSqlDatabase d = QSqlDatabase::database(connectionName_, false);
        d.close();
    }
    if (QSqlDatabase::contains(connectionName_))
        QSqlDatabase::removeDatabase(connectionName_);
}

QSqlDatabase SerialDatabase::db() const { return QSqlDatabase::database(connectionName_, false); }

bool SerialDatabase::isOpen() const { return db().isOpen(); }

void SerialDatabase::setError(const QSqlError& e)
{
    QString text = e.databaseText().trimmed();
    if (text.isEmpty())
        text = e.text().trimmed();
    if (text.isEmpty())
        text = QStringLiteral("The database did not answer.");
    // Drivers do not quote passwords, but nothing of it may ever be shown.
    if (password_.size() >= 1)
        text.replace(password_, QStringLiteral("****"));
    lastError_ = text;
}

bool SerialDatabase::CreateConnection(const QString& server, const QString& port, const QString& database,
                                      const QString& user, const QString& password, bool openView)
{
    lastError_.clear();
    model_.reset();
    // The driver (and the client and TLS libraries behind it) loads on the first
    // connection, not at start: most runs of the program never open one.
    if (!QSqlDatabase::contains(connectionName_))
        QSqlDatabase::addDatabase("QMYSQL", connectionName_);
    QSqlDatabase d = db();
    d.close();
    if (!d.isValid()) {
        lastError_ = QStringLiteral("The MySQL database driver (QMYSQL) is not installed.");
        return false;
    }
    databaseName_ = database;
    user_ = user;
    password_ = password;
    d.setHostName(server);
    bool portOk = false;
    const int p = port.trimmed().toInt(&portOk);
    d.setPort(portOk ? p : -1);
    d.setDatabaseName(database);
    d.setUserName(user);
    d.setPassword(password);
    d.setConnectOptions(
        QStringLiteral("MYSQL_OPT_CONNECT_TIMEOUT=%1;MYSQL_OPT_READ_TIMEOUT=%2;MYSQL_OPT_WRITE_TIMEOUT=%2")
            .arg(kConnectTimeoutS)
            .arg(kQueryTimeoutS));
    if (!d.open()) {
        setError(d.lastError());
        return false;
    }
    if (!openView)
        return true;
    auto m = std::make_unique<SerialTableModel>(nullptr, d);
    m->setTable(kSerialTable);
    m->setEditStrategy(QSqlTableModel::OnManualSubmit);
    if (!m->select()) {
        // Missing table and the like: the view stays closed.
        setError(m->lastError());
        d.close();
        return false;
    }
    model_ = std::move(m);
    return true;
}

std::optional<qint64> SerialDatabase::CountSerial(const QString& serial)
{
    QSqlQuery qExist(db());
    if (!qExist.prepare(kExistSql)) {
        setError(qExist.lastError());
        return std::nullopt;
    }
    qExist.bindValue(":SERIAL", serial);
    if (!qExist.exec() || !qExist.first()) {
        setError(qExist.lastError());
        return std::nullopt;
    }
    return qExist.value("TOTAL").toLongLong();
}

InsertResult SerialDatabase::InsertRow(const SerialRow& row)
{
    newId_ = -1;
    lastDuplicate_ = false;
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("INSERT INTO zl5ov5x (order_number, serial_number, mfg_date, paid, last_updated, "
                                  "last_updated_by, build_number, radio_version) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"))) {
        setError(q.lastError());
        return InsertResult::Failed;
    }
    const QDateTime mfg = QDateTime::currentDateTime();
    q.addBindValue(row.orderNumber);
    q.addBindValue(row.serialNumber);
    q.addBindValue(mfg);
    q.addBindValue(false);
    q.addBindValue(QDateTime::currentDateTime());
    q.addBindValue(user_);
    q.addBindValue(row.buildNumber);
    q.addBindValue(row.radioVersion);
    if (!q.exec()) {
        setError(q.lastError());
        lastDuplicate_ = q.lastError().nativeErrorCode() == QString::number(kErDupEntry);
        return lastDuplicate_ ? InsertResult::Duplicate : InsertResult::Failed;
    }
    newId_ = q.lastInsertId().toLongLong();
    // The insert went straight to the table, so nothing is left pending in the view.
    if (model_)
        model_->select();
    return InsertResult::Stored;
}

std::optional<int> SerialDatabase::RowOfId(qint64 id)
{
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("SELECT COUNT(*) FROM zl5ov5x WHERE id < ?"))) {
        setError(q.lastError());
        return std::nullopt;
    }
    q.addBindValue(id);
    if (!q.exec() || !q.first()) {
        setError(q.lastError());
        return std::nullopt;
    }
    return q.value(0).toInt();
}

bool SerialDatabase::UpdateFirmware(qint64 id, const QString& buildNumber, const QString& radioVersion)
{
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("UPDATE zl5ov5x SET build_number = ?, radio_version = ? WHERE id = ?"))) {
        setError(q.lastError());
        return false;
    }
    q.addBindValue(buildNumber);
    q.addBindValue(radioVersion);
    q.addBindValue(id);
    if (!q.exec()) {
        setError(q.lastError());
        return false;
    }
    if (model_)
        model_->select();
    return true;
}

QString SqlValueText(const QVariant& v)
{
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDateTime: return v.toDateTime().toString("yyyy-MM-dd HH:mm:ss");
    case QMetaType::QDate: return v.toDate().toString("yyyy-MM-dd");
    case QMetaType::Bool: return v.toBool() ? "1" : "0";
    default: return v.toString();
    }
}

} // namespace myrk5

#include "moc_serialdb.cpp"
