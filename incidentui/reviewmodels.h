// The review window's tables over a Review: the lanes with their clock offsets and the
// cursor's last event, the team messages with each wearer's answer, and the alarms.
#pragma once

#include <QAbstractTableModel>
#include <cstdint>

#include "incident/review.h"

namespace myrk5 {

// "40 s", "12 min 5 s", "2 h 3 min".
QString DurationText(std::int64_t seconds);
// A time in the tables: the clock time alone while the review covers one day.
QString TableTime(const Review& review, std::int64_t t);
// A wearer's answer as the table shows it: the time it took, or why there is none.
QString ReceiptText(const Receipt& r);

class ReviewTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    // nullptr: empty. The review outlives its showing.
    void setReview(const Review* review);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    virtual int rows() const = 0;
    virtual QStringList titles() const = 0;
    virtual QString text(int row, int column) const = 0;
    // A cell the reader must not miss, drawn in red.
    virtual bool alarming(int /*row*/, int /*column*/) const { return false; }
    // What a model keeps of the review, taken again as it is set.
    virtual void reviewSet() { }
    const Review* review_ = nullptr;
};

class LanesModel : public ReviewTableModel {
    Q_OBJECT
public:
    enum Column { Wearer, Offset, Check, LastEvent, LastTime };
    using ReviewTableModel::ReviewTableModel;
    void setCursor(std::int64_t t);

protected:
    int rows() const override;
    QStringList titles() const override;
    QString text(int row, int column) const override;
    bool alarming(int row, int column) const override;

private:
    std::int64_t cursor_ = kNoTime;
};

class AnswersModel : public ReviewTableModel {
    Q_OBJECT
public:
    enum Column { Time, Message, FirstWearer };
    using ReviewTableModel::ReviewTableModel;

protected:
    int rows() const override;
    QStringList titles() const override;
    QString text(int row, int column) const override;
};

class AlarmsModel : public ReviewTableModel {
    Q_OBJECT
public:
    enum Column { Wearer, Alarm, Raised, Cleared, Duration };
    using ReviewTableModel::ReviewTableModel;
    const AlarmSpan* alarm(int row) const;

protected:
    int rows() const override;
    QStringList titles() const override;
    QString text(int row, int column) const override;
    void reviewSet() override;

private:
    std::vector<AlarmSpan> alarms_;
};

} // namespace myrk5
