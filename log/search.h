// Finding log rows by text: "Find", "Next" and "Previous" over the grid rows in
// their current order, with the state the buttons and the drawing need.
#pragma once

#include <QString>
#include <QStringView>
#include <span>

#include "log/logrow.h"

namespace myrk5 {

// A row matches when its time stamp or its event text contains the text,
// letters a to z compared without case. An empty text matches nothing.
bool RowMatchesSearch(const LogRow& row, QStringView text);

// The message "Find" shows when nothing matched.
QString NoMatchMessage(const QString& text);

enum class SearchButton { None, Find, Next, Previous };

// What the window does after a button: scroll Row to the top and select it
// (-1: leave the selection alone), then show Message when it is not empty.
struct SearchStep {
    int Row = -1; // display row, 0 for the first data row
    QString Message;
};

class LogSearch {
public:
    // The rows are in load order; order lists them in display order.
    SearchStep Find(QStringView text, std::span<const LogRow> rows, std::span<const int> order);
    SearchStep Next(QStringView text, std::span<const LogRow> rows, std::span<const int> order);
    SearchStep Previous(QStringView text, std::span<const LogRow> rows, std::span<const int> order);
    // The search text was edited: Enter should start a new search.
    void TextEdited() { default_ = SearchButton::Find; }

    int FoundCount() const { return foundCount_; }
    int FoundIndex() const { return foundIndex_; }
    bool NextEnabled() const { return nextEnabled_; }
    bool PreviousEnabled() const { return previousEnabled_; }
    // The button that Enter in the search box clicks.
    SearchButton DefaultButton() const { return default_; }

private:
    SearchStep Step(QStringView text, std::span<const LogRow> rows, std::span<const int> order, int delta);

    int foundCount_ = 0;
    int foundIndex_ = 0;
    bool nextEnabled_ = false;
    bool previousEnabled_ = false;
    SearchButton default_ = SearchButton::None;
};

} // namespace myrk5
