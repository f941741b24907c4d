// Search in the log: the search box and its three buttons, over the grid's model.
#pragma once

#include <QWidget>

#include "log/search.h"

class QLineEdit;
class QPushButton;

namespace myrk5 {

class LogGridView;

class SearchBar : public QWidget {
    Q_OBJECT
public:
    explicit SearchBar(LogGridView* grid, QWidget* parent = nullptr);

    void btnFindClick();
    void btnNextClick();
    void btnPreviousClick();

signals:
    // What the search has to tell ("Search text not found.").
    void message(const QString& text);

private:
    void Edit1Change();
    void apply(const SearchStep& step);

    LogGridView* grid_;
    QPushButton* findButton_;
    QLineEdit* searchText_;
    QPushButton* previousButton_;
    QPushButton* nextButton_;
};

} // namespace myrk5
