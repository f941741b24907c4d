#include "logui/searchbar.h"

#include <QHBoxLayout>
#include <QLineEdit>

#include "log/logmodel.h"
#include "logui/loggridview.h"
#include "ui/button.h"

namespace myrk5 {

SearchBar::SearchBar(LogGridView* grid, QWidget* parent) : QWidget(parent), grid_(grid)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    findButton_ = MakeButton("Find", "btnFind", this, {75, 27});
    searchText_ = new QLineEdit(this);
    searchText_->setObjectName("Edit1");
    searchText_->setAccessibleName(QStringLiteral("Search text"));
    searchText_->setFixedWidth(200);
    previousButton_ = MakeButton("Previous", "btnPrevious", this, {75, 27});
    nextButton_ = MakeButton("Next", "btnNext", this, {75, 27});
    previousButton_->setEnabled(false);
    nextButton_->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*> {findButton_, searchText_, previousButton_, nextButton_})
        row->addWidget(w);
    // Its own width: a wide window must not pull the row apart.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(findButton_, &QPushButton::clicked, this, &SearchBar::btnFindClick);
    connect(nextButton_, &QPushButton::clicked, this, &SearchBar::btnNextClick);
    connect(previousButton_, &QPushButton::clicked, this, &SearchBar::btnPreviousClick);
    connect(searchText_, &QLineEdit::textChanged, this, &SearchBar::Edit1Change);
    // Enter in the search box clicks the default button of the search.
    connect(searchText_, &QLineEdit::returnPressed, this, [this] {
        for (QPushButton* b : {findButton_, nextButton_, previousButton_})
            if (b->isDefault() && b->isEnabled()) {
                b->click();
                break;
            }
    });
}

void SearchBar::btnFindClick() { apply(grid_->logModel()->Find(searchText_->text())); }
void SearchBar::btnNextClick() { apply(grid_->logModel()->Next(searchText_->text())); }
void SearchBar::btnPreviousClick() { apply(grid_->logModel()->Previous(searchText_->text())); }

void SearchBar::Edit1Change()
{
    grid_->logModel()->SearchTextEdited(searchText_->text());
    apply({});
}

void SearchBar::apply(const SearchStep& step)
{
    const LogSearch& s = grid_->logModel()->Search();
    if (step.Row >= 0)
        grid_->SelectAtTop(step.Row);
    nextButton_->setEnabled(s.NextEnabled());
    previousButton_->setEnabled(s.PreviousEnabled());
    findButton_->setDefault(s.DefaultButton() == SearchButton::Find);
    nextButton_->setDefault(s.DefaultButton() == SearchButton::Next);
    previousButton_->setDefault(s.DefaultButton() == SearchButton::Previous);
    if (!step.Message.isEmpty())
        emit message(step.Message);
}

} // namespace myrk5

#include "moc_searchbar.cpp"
