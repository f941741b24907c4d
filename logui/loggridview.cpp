#include "loggridview.h"

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "ui/gridaccessible.h"

namespace myrk5 {

namespace {

constexpr int kRowHeight = 24;

// Fill, then text 2 px right of the left edge and 5 px below the top.
void PaintCell(QPainter* p, const QRect& r, const QVariant& bg, const QVariant& fg, const QVariant& font,
               const QString& text, const QPalette& pal)
{
    p->save();
    p->fillRect(r, bg.canConvert<QBrush>() ? bg.value<QBrush>() : pal.button());
    p->setPen(QColor(128, 128, 128));
    p->drawLine(r.bottomLeft(), r.bottomRight());
    p->drawLine(r.topRight(), r.bottomRight());
    QFont f = font.canConvert<QFont>() ? font.value<QFont>() : QFont("Tahoma", 10);
    p->setFont(f);
    p->setPen(fg.canConvert<QBrush>() ? fg.value<QBrush>().color() : QColor(Qt::black));
    const QRect tr = r.adjusted(2, 5, -1, 0);
    p->drawText(tr, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                QFontMetrics(f).elidedText(text, Qt::ElideRight, tr.width()));
    p->restore();
}

class CellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override
    {
        PaintCell(p, opt.rect, idx.data(Qt::BackgroundRole), idx.data(Qt::ForegroundRole), idx.data(Qt::FontRole),
                  idx.data(Qt::DisplayRole).toString(), opt.palette);
        // The colours say what the row is; a frame says which row is selected.
        if (opt.state & QStyle::State_Selected) {
            p->save();
            p->setPen(QPen(opt.palette.highlight().color(), 2));
            const QRect r = opt.rect.adjusted(0, 1, 0, -1);
            p->drawLine(r.topLeft(), r.topRight());
            p->drawLine(r.bottomLeft(), r.bottomRight());
            p->restore();
        }
    }
};

class TitleHeader : public QHeaderView {
public:
    TitleHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) { }

protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override
    {
        if (!rect.isValid() || !model())
            return;
        PaintCell(p, rect, model()->headerData(section, Qt::Horizontal, Qt::BackgroundRole),
                  model()->headerData(section, Qt::Horizontal, Qt::ForegroundRole),
                  model()->headerData(section, Qt::Horizontal, Qt::FontRole),
                  model()->headerData(section, Qt::Horizontal, Qt::DisplayRole).toString(), palette());
    }
    // A title sorts on a press of any mouse button; the header itself takes the left one only.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() != Qt::LeftButton) {
            if (const int section = logicalIndexAt(e->position().toPoint()); section >= 0)
                emit sectionPressed(section);
            return;
        }
        QHeaderView::mousePressEvent(e);
    }
};

} // namespace

LogGridView::LogGridView(LogDocument* document, QWidget* parent)
    : QTableView(parent), model_(new LogModel(document, this))
{
    // Before the header and the model, which would otherwise measure their titles in the
    // default font as well, loading a bold face the grid never shows.
    setFont(QFont("Tahoma", 10));
    UseGridAccessibility(this); // before the header: the titles sort through it too
    setHorizontalHeader(new TitleHeader(this));
    setAccessibleName(QStringLiteral("Log"));
    setModel(model_);
    setItemDelegate(new CellDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    horizontalHeader()->setFixedHeight(kRowHeight);
    horizontalHeader()->setSectionsClickable(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The Event column takes the width the window gives beyond the others (maximised, for one).
    horizontalHeader()->setStretchLastSection(true);
    setColumnWidth(0, 64);
    setColumnWidth(1, 220);
    setColumnWidth(2, 355);
    for (int c = 3; c < kLogColumns; ++c)
        setColumnHidden(c, true);
    setShowGrid(false); // the cells draw their own lines
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::ClickFocus); // not a tab stop
    setWordWrap(false);
    connect(horizontalHeader(), &QHeaderView::sectionPressed, this, [this](int section) {
        if (model_->SortByTitle(section))
            selectRow(0);
    });
}

void LogGridView::SelectAtTop(int row)
{
    selectRow(row);
    scrollTo(model_->index(row, colTime), QAbstractItemView::PositionAtTop);
}

void LogGridView::ClearGrid()
{
    model_->ClearGrid();
    selectRow(0);
}

} // namespace myrk5

#include "moc_loggridview.cpp"
