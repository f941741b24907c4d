// The log grid's table model over a LogDocument: one row per shown log entry, seven
// columns (columns 3 to 6 are hidden by the view but travel with the row). The rows
// are the document's; the display order, the titles and the search marking are the grid's.
#pragma once

#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <vector>

#include "log/loader.h"
#include "log/logdocument.h"
#include "log/logrow.h"
#include "log/looks.h"
#include "log/search.h"
#include "log/sorting.h"

namespace myrk5 {

class LogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        BadRole = Qt::UserRole + 1, // bool: the row carries the "BAD" mark
        DataValueRole, // uint: event data
        OrderRole, // int: order number, 0 for the empty row
    };

    // Over a document of its own, for a grid that shows rows made elsewhere.
    explicit LogModel(QObject* parent = nullptr);
    explicit LogModel(LogDocument* document, QObject* parent = nullptr);

    LogDocument* document() const { return document_; }
    // Shows another document; the model follows its loads from then on.
    void setDocument(LogDocument* document);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // Empties the document, and the grid down to one empty data row; the titles stay as they are.
    void ClearGrid();
    // Replaces the document's rows (in load order); the titles are reset.
    void SetRows(std::vector<LogRow> rows);

    // A click on a column title: sorts by column 0, 1 or 2 and updates the titles.
    bool SortByTitle(int column);
    QString Title(int column) const { return titles_.Title(column); }

    // Search state read by the drawing: cells containing text are bold while
    // foundCount is above 0.
    void SetSearch(const QString& text, int foundCount);
    const QString& SearchText() const { return searchText_; }
    int FoundCount() const { return foundCount_; }

    // "Find", "Next" and "Previous" over the rows in display order; the drawing
    // takes the text and, from "Find", the number of matches.
    SearchStep Find(const QString& text);
    SearchStep Next(const QString& text);
    SearchStep Previous(const QString& text);
    // The search box was edited: the marking follows the new text at once and
    // Enter starts a new search.
    void SearchTextEdited(const QString& text);
    const LogSearch& Search() const { return search_; }
    int FoundIndex() const { return search_.FoundIndex(); }

    // Number of shown entries (0 for a cleared grid, which still has one row).
    int EntryCount() const { return int(order_.size()); }
    // Display row -> index into the document's rows.
    const std::vector<int>& DisplayOrder() const { return order_; }
    // The row shown at a grid row, or nullptr for the empty row.
    const LogRow* RowAt(int row) const;
    // Cell text and look, search marking included.
    QString CellText(int row, int column) const;
    CellLook LookAt(int row, int column) const;
    CellLook TitleLook(int column) const;

private:
    void SetSearchText(const QString& text);
    const std::vector<LogRow>& rows() const { return document_->rows(); }
    void documentAboutToChange();
    void documentChanged(bool loaded);

    LogDocument* document_ = nullptr;
    QMetaObject::Connection followed_[3];
    std::vector<int> order_; // display row -> index into the document's rows
    bool resetting_ = false;
    SortTitles titles_;
    QString searchText_;
    int foundCount_ = 0;
    LogSearch search_;
};

} // namespace myrk5
