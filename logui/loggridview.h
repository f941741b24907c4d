// The log grid widget: a table view over a LogModel on the document it is given, that
// draws every cell in the look the model gives it, with the title row as fixed cells.
#pragma once

#include <QTableView>

#include "log/logmodel.h"

namespace myrk5 {

class LogGridView : public QTableView {
    Q_OBJECT
public:
    explicit LogGridView(LogDocument* document, QWidget* parent = nullptr);
    LogModel* logModel() const { return model_; }
    void ClearGrid();
    // Selects a data row and scrolls it to the top of the grid, as far as the grid scrolls.
    void SelectAtTop(int row);

private:
    LogModel* model_;
};

} // namespace myrk5
