#include "log/search.h"

#include "log/looks.h"

namespace myrk5 {

bool RowMatchesSearch(const TLogRow& row, QStringView text)
{
    return !text.isEmpty() && (ContainsIgnoringAsciiCase(row.Time, text) || ContainsIgnoringAsciiCase(row.Event, text));
}

QString NoMatchMessage(const QString& text)
{
    return QStringLiteral("Could not find any instance of ") + u'"' + text + u'"';
}

TSearchStep TLogSearch::Find(QStringView text, std::span<const TLogRow> rows, std::span<const int> order)
{
    TSearchStep step;
    foundIndex_ = 0;
    foundCount_ = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!RowMatchesSearch(rows[std::size_t(order[i])], text)) continue;
        if (++foundCount_ == 1) {
            foundIndex_ = 1;
            step.Row = int(i);
        }
    }
    if (foundCount_ == 0) step.Message = NoMatchMessage(text.toString());
    if (default_ != TSearchButton::Find) default_ = TSearchButton::None;
    previousEnabled_ = false;
    nextEnabled_ = foundCount_ > foundIndex_;
    return step;
}

TSearchStep TLogSearch::Next(QStringView text, std::span<const TLogRow> rows, std::span<const int> order)
{
    return Step(text, rows, order, +1);
}

TSearchStep TLogSearch::Previous(QStringView text, std::span<const TLogRow> rows, std::span<const int> order)
{
    return Step(text, rows, order, -1);
}

// Matches are counted afresh, so the step follows the present row order and
// search text; the count is not kept (only "Find" sets FoundCount).
TSearchStep TLogSearch::Step(QStringView text, std::span<const TLogRow> rows, std::span<const int> order, int delta)
{
    TSearchStep step;
    const int wanted = foundIndex_ + delta;
    int count = 0, found = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!RowMatchesSearch(rows[std::size_t(order[i])], text)) continue;
        if (++count == wanted) {
            found = count;
            step.Row = int(i);
        }
    }
    foundIndex_ = found;
    nextEnabled_ = foundIndex_ < count;
    previousEnabled_ = foundIndex_ > 1;
    const TSearchButton self = delta > 0 ? TSearchButton::Next : TSearchButton::Previous;
    const bool selfEnabled = delta > 0 ? nextEnabled_ : previousEnabled_;
    default_ = selfEnabled ? self : TSearchButton::None;
    return step;
}

}  // namespace myrk5
