// Ordering of log rows: the comparisons, the column sort and the title-click
// state (">" marks the column sorted in descending order).
#pragma once

#include <QString>
#include <QStringView>
#include <vector>

#include "log/logrow.h"

namespace myrk5 {

// Each returns -1 (k1 first), 0 (equal) or 1 (k1 after k2). A key that cannot be
// read sorts before every readable key, in either direction, and equal to other
// unreadable keys, so the ordering stays consistent. SortStringGrid orders rows
// as these order their cell texts, from keys computed once per row.
int CompareOrder(QStringView k1, QStringView k2);
int CompareOrderReversed(QStringView k1, QStringView k2);
int CompareDate(QStringView k1, QStringView k2);
int CompareDateReversed(QStringView k1, QStringView k2);
int CompareEvent(QStringView k1, QStringView k2);
int CompareEventReversed(QStringView k1, QStringView k2);

// Sorts the grid's display order by column 0, 1 or 2 (descending with Reverse),
// keeping rows with equal keys in their present order; other columns leave the
// order alone. perm lists indices into rows in display order; the rows never
// move. Keys are the row's raw values (order number, time key, event text).
void SortStringGrid(const std::vector<LogRow>& rows, std::vector<int>& perm, int ThatCol, bool Reverse);

// Title texts of columns 0 to 2 double as the sort state.
class SortTitles {
public:
    QString Title(int column) const;
    int DescendingColumn() const { return descending_; } // -1 when none
    void Reset() { descending_ = -1; }

    // A click on the title of column 0, 1 or 2: back to load order, then sort
    // descending, or ascending when the title was marked. False (nothing done)
    // for other columns.
    bool Sort(int column, const std::vector<LogRow>& rows, std::vector<int>& perm);

private:
    bool Toggle(int column, bool& reverse);
    int descending_ = -1;
};

} // namespace myrk5
