// The factory's serial database: the connection, the live view of the table
// zl5ov5x and the operations on it. Qt Core and Qt SQL only; the windows and
// the command-line tool share it.
#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlTableModel>
#include <QString>
#include <memory>
#include <optional>

namespace myrk5 {

inline constexpr char kSerialTable[] = "zl5ov5x";
// The existence query, word for word.
inline constexpr char kExistSql[] = "SELECT COUNT(*) AS TOTAL  FROM zl5ov5x \nWHERE serial_number = :SERIAL";
// How long connecting may take before it fails, in seconds.
inline constexpr int kConnectTimeoutS = 5;
// A server that stops answering mid-query fails the query after this long, in seconds.
inline constexpr int kQueryTimeoutS = 15;

// The table view: the whole table, ordered by id, order_number, serial_number.
// Rows are fetched as the view scrolls, not all at once.
class SerialTableModel : public QSqlTableModel {
    Q_OBJECT
public:
    using QSqlTableModel::QSqlTableModel;

protected:
    QString orderByClause() const override;
};

// A new row as the wizard fills it.
struct SerialRow {
    QString orderNumber;
    QString serialNumber;
    QString buildNumber;
    QString radioVersion;
};

enum class InsertResult { Stored, Duplicate, Failed };

// What initialising a device needs of the serial table.
class SerialRecords {
public:
    virtual ~SerialRecords() = default;
    // Rows holding this serial; nullopt when the query failed.
    virtual std::optional<qint64> CountSerial(const QString& serial) = 0;
    virtual InsertResult InsertRow(const SerialRow& row) = 0;
    // The id of the row InsertRow stored last, or -1.
    virtual qint64 newId() const = 0;
    virtual QString lastError() const = 0;
};

class SerialDatabase : public SerialRecords {
public:
    // Each object has its own connection, named after it.
    explicit SerialDatabase(const QString& connectionName = "SerialsConnection");
    ~SerialDatabase() override;
    SerialDatabase(const SerialDatabase&) = delete;
    SerialDatabase& operator=(const SerialDatabase&) = delete;

    // Closes the view and the connection, then opens both anew with these
    // settings. With openView false only the connection is opened (the
    // command-line tool). On failure lastError() holds the database's message.
    bool CreateConnection(const QString& server, const QString& port, const QString& database, const QString& user,
                          const QString& password, bool openView = true);
    bool isOpen() const;
    // The view, or null before the first successful CreateConnection.
    SerialTableModel* tblSerials() const { return model_.get(); }
    QString databaseName() const { return databaseName_; }
    QString user() const { return user_; }

    // Rows holding this serial, compared by the database; nullopt when the query failed.
    std::optional<qint64> CountSerial(const QString& serial) override;
    // One insert; mfg_date and last_updated are two separate readings of the clock.
    // A serial the table's unique key refuses is Duplicate. On success the view is
    // re-read and newId() is the row's id.
    InsertResult InsertRow(const SerialRow& row) override;
    qint64 newId() const override { return newId_; }
    // The last InsertRow was refused as a second row for its serial.
    bool lastInsertDuplicate() const { return lastDuplicate_; }
    // Where the row with this id stands in the view's order (id first); nothing when
    // the query failed.
    std::optional<int> RowOfId(qint64 id);
    // Rewrites build_number and radio_version of the row with this id only.
    bool UpdateFirmware(qint64 id, const QString& buildNumber, const QString& radioVersion);

    // The last error's text, the database's own words where it gave any,
    // never holding the password.
    QString lastError() const override { return lastError_; }

private:
    void setError(const class QSqlError& e);
    QSqlDatabase db() const;

    QString connectionName_;
    QString databaseName_;
    QString user_;
    QString password_;
    QString lastError_;
    qint64 newId_ = -1;
    bool lastDuplicate_ = false;
    std::unique_ptr<SerialTableModel> model_;
};

// Row values of a query or the view as text: times as YYYY-MM-DD HH:MM:SS,
// booleans as 0/1, NULL as empty.
QString SqlValueText(const QVariant& v);

} // namespace myrk5
