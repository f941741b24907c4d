#include "log/search.h"

#include "log/looks.h"

namespace myrk5 {

bool RowMatchesSearch(const LogRow& row, QStringView text)
{
    return !text.isEmpty() && (ContainsIgnoringAsciiCase(row.Time, text) || ContainsIgnoringAsciiCase(row.Event, text));
}

QString NoMatchMessage(const QString& text)
{
    return QStringLiteral("Could not find any instance of ") + u'"' + text + u'"';
}

SearchStep LogSearch::Find(QStringView text, std::span<const LogRow> rows, std::span<const int> order)
{
    SearchStep step;
    foundIndex_ = 0;
    foundCount_ = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!RowMatchesSearch(rows[std::size_t(order[i])], text))
            continue;
        if (++foundCount_ == 1) {
            foundIndex_ = 1;
            step.Row = int(i);
        }
    }
    if (foundCount_ == 0)
        step.Message = NoMatchMessage(text.toString());
    if (default_ != SearchButton::Find)
        default_ = SearchButton::None;
    previousEnabled_ = false;
    nextEnabled_ = foundCount_ > foundIndex_;
    return step;
}

SearchStep LogSearch::Next(QStringView text, std::span<const LogRow> rows, std::span<const int> order)
{
    return Step(text, rows, order, +1);
}

SearchStep LogSearch::Previous(QStringView text, std::span<const LogRow> rows, std::span<const int> order)
{
    return Step(text, rows, order, -1);
}

// Matches are counted afresh, so the step follows the present row order and
// search text; the count is not kept (only "Find" sets FoundCount).
SearchStep LogSearch::Step(QStringView text, std::span<const LogRow> rows, std::span<const int> order, int delta)
{
    SearchStep step;
    const int wanted = foundIndex_ + delta;
    int count = 0, found = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (!RowMatchesSearch(rows[std::size_t(order[i])], text))
            continue;
        if (++count == wanted) {
            found = count;
            step.Row = int(i);
        }
    }
    foundIndex_ = found;
    nextEnabled_ = foundIndex_ < count;
    previousEnabled_ = foundIndex_ > 1;
    const SearchButton self = delta > 0 ? SearchButton::Next : SearchButton::Previous;
    const bool selfEnabled = delta > 0 ? nextEnabled_ : previousEnabled_;
    default_ = selfEnabled ? self : SearchButton::None;
    return step;
}

} // namespace myrk5
