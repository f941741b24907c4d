#include "log/sorting.h"

#include <QHash>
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
    if (!aReadable || !bReadable)
        return aReadable == bReadable ? 0 : (aReadable ? 1 : -1);
    if (a == b)
        return 0;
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

// Sorts perm by an integer key per row, smaller keys first, ties in present order.
template <class KeyFn> void SortByIntKey(std::vector<int>& perm, KeyFn key)
{
    // Pairs of (key, place in perm) are all distinct, so a plain sort is stable.
    std::vector<std::pair<std::int64_t, int>> keyed(perm.size());
    for (std::size_t i = 0; i < perm.size(); ++i)
        keyed[i] = {key(perm[i]), int(i)};
    std::sort(keyed.begin(), keyed.end());
    std::vector<int> sorted(perm.size());
    for (std::size_t i = 0; i < keyed.size(); ++i)
        sorted[i] = perm[std::size_t(keyed[i].second)];
    perm = std::move(sorted);
}

// One row's place in the sort: the key of its text from the current offset.
struct EventKey {
    std::uint64_t hi = 0, lo = 0;
    int index = 0; // place in perm
    int length : 31 = 0; // length of the text
    bool saturated : 1 = false;
};

// Sorts keys[begin, end) by their texts from `offset` on (the texts agree before
// it). A key's index is its place in perm; ties go by it, which keeps rows with
// equal texts in their present order.
void SortEventRange(const std::vector<LogRow>& rows, const std::vector<int>& perm, EventKey* begin, EventKey* end,
                    qsizetype offset, bool reverse)
{
    const auto text = [&](const EventKey& k) {
        return QStringView(rows[std::size_t(perm[std::size_t(k.index)])].Event);
    };
    for (EventKey* k = begin; k != end; ++k) {
        const LogRow& row = rows[std::size_t(perm[std::size_t(k->index)])];
        const EventSortKey key = offset == 0 ? row.EventKey : MakeEventSortKey(row.Event, offset);
        k->hi = key.Hi;
        k->lo = key.Lo;
        k->saturated = key.Saturated;
        k->length = int(row.Event.size());
    }
    std::sort(begin, end, [reverse](const EventKey& a, const EventKey& b) {
        if (a.hi != b.hi)
            return reverse ? a.hi > b.hi : a.hi < b.hi;
        if (a.lo != b.lo)
            return reverse ? a.lo > b.lo : a.lo < b.lo;
        return a.index < b.index;
    });
    for (EventKey* run = begin; run != end;) {
        EventKey* last = run + 1;
        bool saturated = run->saturated, longer = run->length > offset + 16;
        while (last != end && last->hi == run->hi && last->lo == run->lo) {
            saturated = saturated || last->saturated;
            longer = longer || last->length > offset + 16;
            ++last;
        }
        if (last - run > 1) {
            if (saturated) {
                // A unit past Latin-1 ended the keys: compare the texts whole.
                std::sort(run, last, [&](const EventKey& a, const EventKey& b) {
                    const int c = text(a).compare(text(b));
                    return c != 0 ? (reverse ? c > 0 : c < 0) : a.index < b.index;
                });
            } else if (longer) {
                SortEventRange(rows, perm, run, last, offset + 16, reverse);
            } else {
                // The texts end here and agree but for trailing NULs: shorter first.
                std::sort(run, last, [&](const EventKey& a, const EventKey& b) {
                    return a.length != b.length ? (reverse ? a.length > b.length : a.length < b.length)
                                                : a.index < b.index;
                });
            }
        }
        run = last;
    }
}

// Sorts perm by the keys of the whole texts.
void SortByEventKeys(const std::vector<LogRow>& rows, std::vector<int>& perm, bool reverse)
{
    std::vector<EventKey> keys(perm.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        keys[i].index = int(i);
    SortEventRange(rows, perm, keys.data(), keys.data() + keys.size(), 0, reverse);
    std::vector<int> sorted(perm.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        sorted[i] = perm[std::size_t(keys[i].index)];
    perm = std::move(sorted);
}

// Rows loaded together share their event texts, so only the distinct texts are
// sorted; the rows then follow their text's rank (a stable counting sort).
void SortByEvent(const std::vector<LogRow>& rows, std::vector<int>& perm, bool reverse)
{
    const auto& event = [&rows](int row) -> const QString& { return rows[std::size_t(row)].Event; };
    QHash<std::pair<const QChar*, qsizetype>, int> idOfText;
    std::vector<int> distinct; // a row holding each distinct text storage
    std::vector<int> idOfPos(perm.size());
    for (std::size_t pos = 0; pos < perm.size(); ++pos) {
        const QString& text = event(perm[pos]);
        const std::pair<const QChar*, qsizetype> storage {text.constData(), text.size()};
        auto it = idOfText.constFind(storage);
        if (it == idOfText.cend()) {
            it = idOfText.insert(storage, int(distinct.size()));
            distinct.push_back(perm[pos]);
        }
        idOfPos[pos] = *it;
    }

    std::vector<int> sortedDistinct = distinct;
    SortByEventKeys(rows, sortedDistinct, reverse);
    // Equal texts in separate storage get the same rank.
    QHash<int, int> idOfRow;
    for (std::size_t id = 0; id < distinct.size(); ++id)
        idOfRow.insert(distinct[id], int(id));
    std::vector<int> rankOfId(distinct.size());
    int rank = -1;
    for (std::size_t i = 0; i < sortedDistinct.size(); ++i) {
        if (i == 0 || event(sortedDistinct[i]) != event(sortedDistinct[i - 1]))
            ++rank;
        rankOfId[std::size_t(idOfRow.value(sortedDistinct[i]))] = rank;
    }

    std::vector<int> start(std::size_t(rank) + 2, 0);
    for (int id : idOfPos)
        ++start[std::size_t(rankOfId[std::size_t(id)]) + 1];
    for (std::size_t r = 1; r < start.size(); ++r)
        start[r] += start[r - 1];
    std::vector<int> sorted(perm.size());
    for (std::size_t pos = 0; pos < perm.size(); ++pos)
        sorted[std::size_t(start[std::size_t(rankOfId[std::size_t(idOfPos[pos])])]++)] = perm[pos];
    perm = std::move(sorted);
}

} // namespace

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

void SortStringGrid(const std::vector<LogRow>& rows, std::vector<int>& perm, int ThatCol, bool Reverse)
{
    switch (ThatCol) {
    case colOrder:
        if (std::adjacent_find(rows.begin(), rows.end(),
                               [](const LogRow& a, const LogRow& b) { return a.Order >= b.Order; }) == rows.end()) {
            // Order numbers rise with the row index, as after every load: no sort needed.
            std::vector<int> count(rows.size(), 0);
            for (int i : perm)
                ++count[std::size_t(i)];
            std::size_t out = 0;
            for (std::size_t k = 0; k < count.size(); ++k) {
                const std::size_t i = Reverse ? count.size() - 1 - k : k;
                for (int c = 0; c < count[i]; ++c)
                    perm[out++] = int(i);
            }
            break;
        }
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
    case colEvent: SortByEvent(rows, perm, Reverse); break;
    default: break;
    }
}

QString SortTitles::Title(int column) const
{
    const bool marked = column == descending_;
    switch (column) {
    case colOrder: return marked ? QStringLiteral(">") : QString();
    case colTime: return marked ? QStringLiteral("> Time Stamp") : QStringLiteral("Time Stamp");
    case colEvent: return marked ? QStringLiteral("> Event") : QStringLiteral("Event");
    default: return QString();
    }
}

bool SortTitles::Toggle(int column, bool& reverse)
{
    if (column < colOrder || column > colEvent)
        return false;
    reverse = descending_ != column;
    descending_ = reverse ? column : -1;
    return true;
}

bool SortTitles::Sort(int column, const std::vector<LogRow>& rows, std::vector<int>& perm)
{
    bool reverse;
    if (!Toggle(column, reverse))
        return false;
    SortStringGrid(rows, perm, colOrder, false);
    SortStringGrid(rows, perm, column, reverse);
    return true;
}

} // namespace myrk5
