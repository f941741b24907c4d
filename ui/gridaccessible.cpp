#include "ui/gridaccessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QHash>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <algorithm>

namespace myrk5 {

namespace {

constexpr char kGridProperty[] = "myrk5AccessibleGrid";

class GridAccessible;
GridAccessible* GridOf(QTableView* view);

// One cell; row -1 is the title row, column -1 the row titles (the grids hide them).
class GridCell final : public QAccessibleInterface,
                       public QAccessibleTableCellInterface,
                       public QAccessibleActionInterface {
public:
    GridCell(QTableView* view, int row, int column) : view_(view), row_(row), column_(column) { }

    bool isTitle() const { return row_ < 0 && column_ >= 0; }
    bool isCell() const { return row_ >= 0 && column_ >= 0; }
    int row() const { return row_; }
    int column() const { return column_; }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (type == QAccessible::TableCellInterface && isCell())
            return static_cast<QAccessibleTableCellInterface*>(this);
        return nullptr;
    }

    bool isValid() const override
    {
        const QAbstractItemModel* m = view_ ? view_->model() : nullptr;
        return m && column_ < m->columnCount() && row_ < m->rowCount();
    }
    QObject* object() const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(view_.data()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessible::Role role() const override
    {
        return isCell() ? QAccessible::Cell
            : isTitle() ? QAccessible::ColumnHeader
            : row_ >= 0 ? QAccessible::RowHeader
                        : QAccessible::Pane;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || (t != QAccessible::Name && t != QAccessible::Description) || (!isCell() && !isTitle()))
            return {};
        const int role = t == QAccessible::Name ? Qt::AccessibleTextRole : Qt::AccessibleDescriptionRole;
        const QAbstractItemModel* m = view_->model();
        if (isTitle()) {
            const QString s = m->headerData(column_, Qt::Horizontal, role).toString();
            return s.isEmpty() && t == QAccessible::Name ? m->headerData(column_, Qt::Horizontal).toString() : s;
        }
        const QModelIndex i = index();
        const QString s = m->data(i, role).toString();
        return s.isEmpty() && t == QAccessible::Name ? m->data(i).toString() : s;
    }
    void setText(QAccessible::Text, const QString&) override { }

    QRect rect() const override
    {
        if (!isValid() || !shown())
            return {};
        if (isTitle()) {
            const QHeaderView* h = view_->horizontalHeader();
            const QPoint origin = h->mapToGlobal(QPoint(0, 0));
            return {origin.x() + h->sectionViewportPosition(column_), origin.y(), h->sectionSize(column_), h->height()};
        }
        const QRect r = view_->visualRect(index());
        return r.isNull() ? QRect() : r.translated(view_->viewport()->mapToGlobal(QPoint(0, 0)));
    }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid())
            return s;
        s.invisible = !shown();
        if (!isCell())
            return s;
        const QRect viewport(view_->viewport()->mapToGlobal(QPoint(0, 0)), view_->viewport()->size());
        s.invisible = s.invisible || !viewport.intersects(rect());
        s.selectable = true;
        s.focusable = true;
        s.selected = isSelected();
        s.focused = view_->currentIndex() == index();
        return s;
    }

    // The table cell
    bool isSelected() const override
    {
        return view_ && view_->selectionModel() && view_->selectionModel()->isSelected(index());
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override;
    QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return column_; }
    int rowIndex() const override { return row_; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // Actions: a title does what a click on it does; choosing a cell makes its row current.
    QStringList actionNames() const override
    {
        if (!isValid() || !shown())
            return {};
        if (isTitle())
            return view_->horizontalHeader()->sectionsClickable() ? QStringList {pressAction()} : QStringList {};
        return isCell() ? QStringList {toggleAction()} : QStringList {};
    }
    void doAction(const QString& name) override
    {
        if (!actionNames().contains(name))
            return;
        QPointer<QTableView> view = view_;
        const int row = row_, column = column_;
        // After the caller's request has been answered, as a click comes in.
        QMetaObject::invokeMethod(
            view_.data(),
            [view, row, column] {
                if (!view || !view->model())
                    return;
                if (row < 0) {
                    QHeaderView* h = view->horizontalHeader();
                    emit h->sectionPressed(column);
                    // A view that sorts by its titles' indicator sorts as a click flips it:
                    // the other way on the title sorted by, else ascending.
                    if (view->isSortingEnabled())
                        h->setSortIndicator(column,
                                            h->sortIndicatorSection() == column &&
                                                    h->sortIndicatorOrder() == Qt::AscendingOrder
                                                ? Qt::DescendingOrder
                                                : Qt::AscendingOrder);
                    emit h->sectionClicked(column);
                } else {
                    const QModelIndex i = view->model()->index(row, column);
                    view->setCurrentIndex(i);
                    view->scrollTo(i);
                }
            },
            Qt::QueuedConnection);
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QModelIndex index() const { return view_ && view_->model() ? view_->model()->index(row_, column_) : QModelIndex(); }
    // On the screen: not a hidden column, nor the hidden titles.
    bool shown() const
    {
        if (column_ < 0 || view_->isColumnHidden(column_))
            return false;
        return row_ >= 0 || !view_->horizontalHeader()->isHidden();
    }

    QPointer<QTableView> view_;
    int row_, column_;
};

// Children are numbered as Qt's item views number them in the events they send: the
// corner, the column titles, then each row as its title and its cells.
class GridAccessible final : public QAccessibleWidget, public QAccessibleTableInterface {
public:
    explicit GridAccessible(QTableView* view) : QAccessibleWidget(view, QAccessible::Table) { }
    ~GridAccessible() override { forgetCells(); }

    QTableView* view() const { return static_cast<QTableView*>(widget()); }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::TableInterface)
            return static_cast<QAccessibleTableInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    QAccessibleInterface* child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        const int width = columnCount() + 1;
        return cell(index / width - 1, index % width - 1);
    }
    int indexOfChild(const QAccessibleInterface* iface) const override
    {
        const auto* c = dynamic_cast<const GridCell*>(iface);
        return c ? childIndex(c->row(), c->column()) : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        const QPoint global(x, y);
        const QHeaderView* h = view()->horizontalHeader();
        if (h->isVisible() && h->rect().contains(h->mapFromGlobal(global))) {
            const int column = h->logicalIndexAt(h->mapFromGlobal(global));
            return column >= 0 ? cell(-1, column) : nullptr;
        }
        const QModelIndex i = view()->indexAt(view()->viewport()->mapFromGlobal(global));
        return i.isValid() ? cell(i.row(), i.column()) : nullptr;
    }

    // The grid's context menu is its "ShowMenu" action, as the menu key opens it.
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        if (view()->isEnabled() && view()->contextMenuPolicy() == Qt::CustomContextMenu)
            names << showMenuAction();
        return names;
    }
    void doAction(const QString& name) override
    {
        if (name != showMenuAction() || !actionNames().contains(name)) {
            QAccessibleWidget::doAction(name);
            return;
        }
        QWidget* viewport = view()->viewport();
        const QRect current = view()->visualRect(view()->currentIndex());
        const QPoint at = current.isValid() ? current.center() : viewport->rect().center();
        QCoreApplication::postEvent(viewport,
                                    new QContextMenuEvent(QContextMenuEvent::Keyboard, at, viewport->mapToGlobal(at)));
    }

    // The table
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override
    {
        if (column < 0 || column >= columnCount() || row < 0 || row >= rowCount())
            return nullptr;
        return cell(row, column);
    }
    int selectedCellCount() const override { return int(selectedCells().size()); }
    QList<QAccessibleInterface*> selectedCells() const override
    {
        QList<QAccessibleInterface*> out;
        if (const QItemSelectionModel* s = view()->selectionModel())
            for (const QModelIndex& i : s->selectedIndexes())
                out << cell(i.row(), i.column());
        return out;
    }
    QString columnDescription(int column) const override
    {
        return view()->model() ? view()->model()->headerData(column, Qt::Horizontal).toString() : QString();
    }
    QString rowDescription(int) const override { return {}; }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return int(selectedRows().size()); }
    int columnCount() const override { return view()->model() ? view()->model()->columnCount() : 0; }
    int rowCount() const override { return view()->model() ? view()->model()->rowCount() : 0; }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override
    {
        QList<int> rows;
        if (const QItemSelectionModel* s = view()->selectionModel())
            for (const QModelIndex& i : s->selectedRows())
                rows << i.row();
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override
    {
        return view()->selectionModel() && view()->selectionModel()->isRowSelected(row, QModelIndex());
    }
    bool selectRow(int row) override
    {
        if (row < 0 || row >= rowCount())
            return false;
        view()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int) override { return false; }
    bool unselectColumn(int) override { return false; }
    // Rows that come and go (a sort too) renumber the cells: they are made anew when asked
    // for. The titles stay while the columns do, so a title pressed to sort outlives the sort.
    // A changed value needs nothing, as a cell reads the model when asked.
    void modelChange(QAccessibleTableModelChangeEvent* event) override
    {
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            forgetCells(columnCount() == cellColumns_);
    }

    GridCell* cell(int row, int column) const
    {
        const int key = childIndex(row, column);
        if (const auto id = cells_.constFind(key); id != cells_.constEnd())
            return static_cast<GridCell*>(QAccessible::accessibleInterface(*id));
        if (cells_.isEmpty())
            cellColumns_ = columnCount();
        auto* c = new GridCell(view(), row, column);
        cells_.insert(key, QAccessible::registerAccessibleInterface(c));
        return c;
    }

private:
    int childIndex(int row, int column) const { return (row + 1) * (columnCount() + 1) + column + 1; }
    void forgetCells(bool keepTitles = false)
    {
        for (auto i = cells_.begin(); i != cells_.end();) {
            // Keys below the first row's are the corner and the titles.
            if (keepTitles && i.key() <= cellColumns_) {
                ++i;
                continue;
            }
            QAccessible::deleteAccessibleInterface(i.value());
            i = cells_.erase(i);
        }
    }

    mutable QHash<int, QAccessible::Id> cells_;
    mutable int cellColumns_ = 0; // the column count the cells were numbered with
};

QList<QAccessibleInterface*> GridCell::columnHeaderCells() const
{
    GridAccessible* grid = view_ ? GridOf(view_) : nullptr;
    return grid ? QList<QAccessibleInterface*> {grid->cell(-1, column_)} : QList<QAccessibleInterface*> {};
}

GridAccessible* GridOf(QTableView* view)
{
    return dynamic_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(view));
}

QAccessibleInterface* GridFactory(const QString&, QObject* object)
{
    auto* view = qobject_cast<QTableView*>(object);
    return view && view->property(kGridProperty).toBool() ? new GridAccessible(view) : nullptr;
}

} // namespace

void UseGridAccessibility(QTableView* view)
{
    static const bool installed = [] {
        QAccessible::installFactory(&GridFactory);
        return true;
    }();
    Q_UNUSED(installed);
    view->setProperty(kGridProperty, true);
}

} // namespace myrk5
