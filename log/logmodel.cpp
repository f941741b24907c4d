#include "log/logmodel.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <numeric>

namespace myrk5 {

namespace {

QColor ToColor(Rgb c) { return QColor(c.R, c.G, c.B); }

QVariant Background(const CellLook& look)
{
    if (!look.ButtonFace)
        return QBrush(ToColor(look.Background));
    return QGuiApplication::palette().brush(QPalette::Button);
}

QFont Font(const CellLook& look)
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(look.PointSize);
    font.setBold(look.Bold);
    return font;
}

} // namespace

LogModel::LogModel(QObject* parent) : LogModel(nullptr, parent) { }

LogModel::LogModel(LogDocument* document, QObject* parent) : QAbstractTableModel(parent)
{
    setDocument(document ? document : new LogDocument(this));
}

void LogModel::setDocument(LogDocument* document)
{
    if (document == document_ || !document)
        return;
    for (auto& c : followed_)
        disconnect(c);
    documentAboutToChange();
    document_ = document;
    followed_[0] = connect(document_, &LogDocument::aboutToChange, this, &LogModel::documentAboutToChange);
    followed_[1] =
        connect(document_, &LogDocument::loaded, this, [this](const LoadResult& r) { documentChanged(r.ok()); });
    followed_[2] = connect(document_, &LogDocument::cleared, this, [this] { documentChanged(false); });
    documentChanged(!document_->rows().empty());
}

void LogModel::documentAboutToChange()
{
    if (resetting_)
        return;
    resetting_ = true;
    beginResetModel();
    order_.clear();
}

void LogModel::documentChanged(bool loaded)
{
    documentAboutToChange(); // a document that changes without warning still resets the grid
    order_.resize(rows().size());
    std::iota(order_.begin(), order_.end(), 0);
    if (loaded)
        titles_.Reset();
    resetting_ = false;
    endResetModel();
    if (loaded)
        emit headerDataChanged(Qt::Horizontal, 0, kLogColumns - 1);
}

int LogModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    return order_.empty() ? 1 : int(order_.size());
}

int LogModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kLogColumns; }

const LogRow* LogModel::RowAt(int row) const
{
    if (row < 0 || std::size_t(row) >= order_.size())
        return nullptr;
    return &rows()[std::size_t(order_[std::size_t(row)])];
}

QString LogModel::CellText(int row, int column) const
{
    const LogRow* r = RowAt(row);
    return r ? r->Cell(column) : QString();
}

CellLook LogModel::LookAt(int row, int column) const
{
    CellLook look = DataCellLook(RowAt(row), column);
    ApplySearchBold(look, CellText(row, column), searchText_, foundCount_);
    return look;
}

CellLook LogModel::TitleLook(int column) const
{
    CellLook look = TitleCellLook();
    ApplySearchBold(look, titles_.Title(column), searchText_, foundCount_);
    return look;
}

QVariant LogModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const int row = index.row(), column = index.column();
    switch (role) {
    case Qt::DisplayRole: return CellText(row, column);
    case Qt::BackgroundRole: return Background(LookAt(row, column));
    case Qt::ForegroundRole: return QBrush(ToColor(LookAt(row, column).Text));
    case Qt::FontRole: return Font(LookAt(row, column));
    case BadRole: {
        const LogRow* r = RowAt(row);
        return r && r->Bad;
    }
    case DataValueRole: {
        const LogRow* r = RowAt(row);
        return r ? r->Data : 0u;
    }
    case OrderRole: {
        const LogRow* r = RowAt(row);
        return r ? r->Order : 0;
    }
    default: return {};
    }
}

QVariant LogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= kLogColumns)
        return {};
    switch (role) {
    case Qt::DisplayRole: return titles_.Title(section);
    case Qt::BackgroundRole: return Background(TitleLook(section));
    case Qt::ForegroundRole: return QBrush(ToColor(TitleLook(section).Text));
    case Qt::FontRole: return Font(TitleLook(section));
    default: return {};
    }
}

void LogModel::ClearGrid() { document_->clear(); }

void LogModel::SetRows(std::vector<LogRow> rows) { document_->setRows(std::move(rows)); }

bool LogModel::SortByTitle(int column)
{
    if (column < colOrder || column > colEvent)
        return false;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const std::vector<int> before = order_;
    titles_.Sort(column, rows(), order_);

    if (!order_.empty()) {
        // Keep persistent indexes (selection, current cell) on their rows.
        std::vector<int> newPosition(order_.size());
        for (std::size_t i = 0; i < order_.size(); ++i)
            newPosition[std::size_t(order_[i])] = int(i);
        const QModelIndexList from = persistentIndexList();
        QModelIndexList to;
        to.reserve(from.size());
        for (const QModelIndex& idx : from) {
            const int rowIndex = before[std::size_t(idx.row())];
            to << index(newPosition[std::size_t(rowIndex)], idx.column());
        }
        changePersistentIndexList(from, to);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    emit headerDataChanged(Qt::Horizontal, 0, kLogColumns - 1);
    return true;
}

void LogModel::SetSearch(const QString& text, int foundCount)
{
    searchText_ = text;
    foundCount_ = foundCount;
    emit dataChanged(index(0, 0), index(rowCount() - 1, kLogColumns - 1), {Qt::FontRole});
    emit headerDataChanged(Qt::Horizontal, 0, kLogColumns - 1);
}

SearchStep LogModel::Find(const QString& text)
{
    const SearchStep step = search_.Find(text, rows(), order_);
    SetSearch(text, search_.FoundCount()); // repaints the marking at once, also when it goes away
    return step;
}

SearchStep LogModel::Next(const QString& text)
{
    SetSearchText(text);
    return search_.Next(text, rows(), order_);
}

SearchStep LogModel::Previous(const QString& text)
{
    SetSearchText(text);
    return search_.Previous(text, rows(), order_);
}

void LogModel::SearchTextEdited(const QString& text)
{
    search_.TextEdited();
    SetSearchText(text);
}

void LogModel::SetSearchText(const QString& text)
{
    if (text != searchText_)
        SetSearch(text, foundCount_);
}

} // namespace myrk5

#include "moc_logmodel.cpp"
