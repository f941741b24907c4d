#include "log/sorting.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace myrk5 {

namespace {

constexpr std::int64_t kUnreadable = -1;

std::int64_t OrderKey(QStringView k)
{
    bool ok = false;
    const int v = k.toInt(&ok);
    return ok ? std::int64_t(v) : INT64_MIN;
}

// Both directions keep unreadable keys first.
int CompareKeys(std::int64_t a, std::int64_t b, bool aReadable, bool bReadable, bool reversed)
{
    if (!aReadable || !bReadable) return aReadable == bReadable ? 0 : (aReadable ? 1 : -1);
    if (a == b) return 0;
    return (reversed ? a > b : a < b) ? -1 : 1;
}

int CompareOrderKeys(QStringView k1, QStringView k2, bool reversed)
{
    const std::int64_t a = OrderKey(k1), b = OrderKey(k2);
    return CompareKeys(a, b, a != INT64_MIN, b != INT64_MIN, reversed);
}

int CompareDateKeys(QStringView k1, QStringView k2, bool reversed)
{
    const std::int64_t a = TimeKeyFromText(k1), b = TimeKeyFromText(k2);
    return CompareKeys(a, b, a != kUnreadable, b != kUnreadable, reversed);
}

// Stable sort of perm by an integer key per row; smaller keys first.
template <class KeyFn>
void SortByIntKey(std::vector<int>& perm, KeyFn key)
{
    std::vector<std::pair<std::int64_t, int>> keyed;
    keyed.reserve(perm.size());
    for (int i : perm) keyed.emplace_back(key(i), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < keyed.size(); ++i) perm[i] = keyed[i].second;
}

}  // namespace

int CompareOrder(QStringView k1, QStringView k2) { return CompareOrderKeys(k1, k2, false); }
int CompareOrderReversed(QStringView k1, QStringView k2) { return CompareOrderKeys(k1, k2, true); }
int CompareDate(QStringView k1, QStringView k2) { return CompareDateKeys(k1, k2, false); }
int CompareDateReversed(QStringView k1, QStringView k2) { return CompareDateKeys(k1, k2, true); }

int CompareEvent(QStringView k1, QStringView k2)
{
    const int c = k1.compare(k2, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int CompareEventReversed(QStringView k1, QStringView k2) { return -CompareEvent(k1, k2); }

void SortPermutation(const std::vector<TLogRow>& rows, std::vector<int>& perm, int ThatCol,
                     bool Reverse)
{
    switch (ThatCol) {
    case colOrder:
        SortByIntKey(perm, [&](int i) {
            const std::int64_t o = rows[std::size_t(i)].Order;
            return Reverse ? -o : o;
        });
        break;
    case colTime:
        // Unreadable time stamps (-1) stay first in both directions.
        SortByIntKey(perm, [&](int i) {
            const std::int64_t t = rows[std::size_t(i)].TimeKey;
            return t < 0 || !Reverse ? t : INT64_MAX - t;
        });
        break;
    case colEvent:
        std::stable_sort(perm.begin(), perm.end(), [&](int a, int b) {
            const QString& ea = rows[std::size_t(a)].Event;
            const QString& eb = rows[std::size_t(b)].Event;
            return Reverse ? QStringView(eb).compare(ea) < 0 : QStringView(ea).compare(eb) < 0;
        });
        break;
    default:
        break;
    }
}

void SortStringGrid(std::vector<TLogRow>& rows, int ThatCol, bool Reverse)
{
    if (ThatCol < colOrder || ThatCol > colEvent) return;
    std::vector<int> perm(rows.size());
    for (std::size_t i = 0; i < perm.size(); ++i) perm[i] = int(i);
    SortPermutation(rows, perm, ThatCol, Reverse);
    std::vector<TLogRow> sorted;
    sorted.reserve(rows.size());
    for (int i : perm) sorted.push_back(std::move(rows[std::size_t(i)]));
    rows = std::move(sorted);
}

QString TSortTitles::Title(int column) const
{
    const bool marked = column == descending_;
    switch (column) {
    case colOrder: return marked ? QStringLiteral(">") : QString();
    case colTime: return marked ? QStringLiteral("> Time Stamp") : QStringLiteral("Time Stamp");
    case colEvent: return marked ? QStringLiteral("> Event") : QStringLiteral("Event");
    default: return QString();
    }
}

bool TSortTitles::Toggle(int column, bool& reverse)
{
    if (column < colOrder || column > colEvent) return false;
    reverse = descending_ != column;
    descending_ = reverse ? column : -1;
    return true;
}

bool TSortTitles::Click(int column, std::vector<TLogRow>& rows)
{
    bool reverse;
    if (!Toggle(column, reverse)) return false;
    SortStringGrid(rows, colOrder, false);
    SortStringGrid(rows, column, reverse);
    return true;
}

bool TSortTitles::Click(int column, const std::vector<TLogRow>& rows, std::vector<int>& perm)
{
    bool reverse;
    if (!Toggle(column, reverse)) return false;
    SortPermutation(rows, perm, colOrder, false);
    SortPermutation(rows, perm, column, reverse);
    return true;
}

}  // namespace myrk5
