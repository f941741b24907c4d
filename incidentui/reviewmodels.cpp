/*
 * Turns a finished review into table cells: the base class answers Qt's model calls and hands the
 * content to its subclasses through rows(), titles(), text() and alarming(). The models share a
 * borrowed pointer to the review, which setReview swaps inside a model reset. Cell texts are
 * worked out on each request, so only the cursor and the list of alarms are kept here. The order
 * of titles() must match each model's Column enum, since text() picks its cell by that number.
 */
#include "incidentui/reviewmodels.h"

#include <QColor>

namespace myrk5 {

// Shows the two largest units and cuts the rest off without rounding: 7385 gives h = 2, m = 123 %
// 60 = 3, s = 5, so "2 h 3 min".
QString DurationText(std::int64_t seconds)
{
    const std::int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        return QStringLiteral("%1 h %2 min").arg(h).arg(m);
    if (m > 0)
        return QStringLiteral("%1 min %2 s").arg(m).arg(s);
    return QStringLiteral("%1 s").arg(s);
}

QString TableTime(const Review& review, std::int64_t t)
{
    const QString text = FormatReviewTime(t);
    // Both ends must be known and share their first ten characters, the date; only then does
    // mid(11) cut the date and its separator.
    const bool oneDay = review.from != kNoTime && review.to != kNoTime &&
        FormatReviewTime(review.from).left(10) == FormatReviewTime(review.to).left(10);
    return oneDay ? text.mid(11) : text;
}

QString ReceiptText(const Receipt& r)
{
    const auto seconds = r.seconds();
    switch (r.answer) {
    case Answer::Answered:
        if (seconds)
            return DurationText(*seconds);
        // An answer without a known duration falls through to the plain wording below.
        break;
    case Answer::Late:
        if (seconds)
            return QStringLiteral("%1 (late)").arg(DurationText(*seconds));
        break;
    default: break;
    }
    return AnswerText(r.answer);
}

void ReviewTableModel::setReview(const Review* review)
{
    beginResetModel();
    // Set before reviewSet(), which reads it, and within the reset, so views drop their old
    // indexes before the row count changes.
    review_ = review;
    reviewSet();
    endResetModel();
}

// A valid parent has no children, as the table is flat. The null check here lets rows() use
// review_ unchecked.
int ReviewTableModel::rowCount(const QModelIndex& parent) const { return parent.isValid() || !review_ ? 0 : rows(); }

int ReviewTableModel::columnCount(const QModelIndex& parent) const
{
    // Asked even without a review, so titles() must cope with a null review_.
    return parent.isValid() ? 0 : int(titles().size());
}

QVariant ReviewTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !review_)
        return {};
    // An empty QVariant leaves the colour to the view.
    if (role == Qt::ForegroundRole)
        return alarming(index.row(), index.column()) ? QVariant(QColor(Qt::red)) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    return text(index.row(), index.column());
}

QVariant ReviewTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    const QStringList t = titles();
    return section >= 0 && section < t.size() ? QVariant(t[section]) : QVariant();
}

// ---- lanes -------------------------------------------------------------------

void LanesModel::setCursor(std::int64_t t)
{
    cursor_ = t;
    // LastEvent and LastTime are neighbours in Column, so one range covers both. Without rows
    // there is no valid index to report.
    if (rowCount() > 0)
        emit dataChanged(index(0, LastEvent), index(rowCount() - 1, LastTime), {Qt::DisplayRole});
}

int LanesModel::rows() const { return int(review_->lanes.size()); }

QStringList LanesModel::titles() const
{
    return {tr("Wearer"), tr("Clock Offset"), tr("Check"), tr("Last Event at Cursor"), tr("At")};
}

// A file changed since its download, or gone, is what the reader must not miss.
bool LanesModel::alarming(int row, int column) const
{
    const QString& check = review_->lanes[std::size_t(row)].check;
    return column == Check && (check == QLatin1String("changed") || check == QLatin1String("missing"));
}

QString LanesModel::text(int row, int column) const
{
    const Lane& lane = review_->lanes[std::size_t(row)];
    switch (Column(column)) {
    case Wearer: return lane.serial;
    case Offset: return lane.error.isEmpty() ? lane.offsetText() : lane.error;
    case LastEvent:
    case LastTime: {
        // -1 stands for no cursor as well as no event yet; the next lines tell them apart, and
        // only the latter says "none yet", in the event column.
        const int i = cursor_ == kNoTime ? -1 : lane.lastEventAt(cursor_);
        if (i < 0)
            return cursor_ == kNoTime || column == LastTime ? QString() : tr("none yet");
        const ReviewEvent& e = lane.events[std::size_t(i)];
        return column == LastEvent ? e.text : TableTime(*review_, e.time);
    }
    case Check:
        // In the words of myrk5 verify; "changed" is said in full, as the fleet table says it.
        return lane.check == QLatin1String("changed") ? tr("changed since download") : lane.check;
    }
    return {};
}

// ---- answers -----------------------------------------------------------------

int AnswersModel::rows() const { return int(review_->messages.size()); }

QStringList AnswersModel::titles() const
{
    QStringList t {tr("Time"), tr("Message")};
    if (review_)
        for (const Lane& lane : review_->lanes)
            t << lane.serial;
    return t;
}

QString AnswersModel::text(int row, int column) const
{
    const TeamMessage& m = review_->messages[std::size_t(row)];
    if (column == Time)
        return TableTime(*review_, m.time);
    if (column == Message)
        return MessageKindText(m.kind);
    // Receipts run parallel to the lanes: column 2 is receipts[0], under the serial of lanes[0]. A
    // message with fewer receipts leaves the cell blank.
    const auto lane = std::size_t(column - FirstWearer);
    return lane < m.receipts.size() ? ReceiptText(m.receipts[lane]) : QString();
}

// ---- alarms ------------------------------------------------------------------

void AlarmsModel::reviewSet() { alarms_ = review_ ? review_->alarms() : std::vector<AlarmSpan> {}; }

// The pointer leads into alarms_ and is good only until the next setReview; a row out of range
// gives nullptr.
const AlarmSpan* AlarmsModel::alarm(int row) const
{
    return row >= 0 && std::size_t(row) < alarms_.size() ? &alarms_[std::size_t(row)] : nullptr;
}

int AlarmsModel::rows() const { return int(alarms_.size()); }

QStringList AlarmsModel::titles() const
{
    return {tr("Wearer"), tr("Alarm"), tr("Raised"), tr("Cleared"), tr("Duration")};
}

QString AlarmsModel::text(int row, int column) const
{
    const AlarmSpan& a = alarms_[std::size_t(row)];
    switch (Column(column)) {
    case Wearer: return review_->lanes[std::size_t(a.lane)].serial;
    case Alarm: return AlarmKindText(a.kind);
    case Raised: return TableTime(*review_, a.raised);
    case Cleared: return a.cleared == kNoTime ? tr("not cleared in the log") : TableTime(*review_, a.cleared);
    case Duration: return a.seconds() ? DurationText(*a.seconds()) : QString();
    }
    return {};
}

} // namespace myrk5
