#include "ui/result_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextOption>
#include <QToolTip>
#include <utility>

#include "ui/plain_text.h"
#include "ui/text_fit.h"

namespace morvanel {

ResultView::ResultView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    setShowGrid(true);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);

    // One height for every row: the view never measures rows, however many there are. It
    // follows the font's size rather than its line height, which fonts for Chinese make taller:
    // the list shows as many rows in every language.
    const int lineHeight = QFontInfo(font()).pixelSize() + 6;
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setMinimumSectionSize(1);  // else the style's least height, from the font
    verticalHeader()->setDefaultSectionSize(lineHeight);

    QHeaderView* header = horizontalHeader();
    header->setFixedHeight(lineHeight);
    header->setSectionsClickable(true);    // sections press like buttons ...
    header->setSortIndicatorShown(false);  // ... and sort nothing
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    // Views paint with the inactive colours while they lack the focus; make those show no
    // selection.
    QPalette colours = palette();
    colours.setColor(QPalette::Inactive, QPalette::Highlight,
                     colours.color(QPalette::Inactive, QPalette::Base));
    colours.setColor(QPalette::Inactive, QPalette::HighlightedText,
                     colours.color(QPalette::Inactive, QPalette::Text));
    setPalette(colours);
}

void ResultView::setModel(QAbstractItemModel* model) {
    QTableView::setModel(model);
    if (!model) return;
    connect(model, &QAbstractItemModel::modelReset, this, &ResultView::fitColumns,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsInserted, this, &ResultView::fitColumns,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &ResultView::fitColumns,
            Qt::UniqueConnection);
    connect(model, &QAbstractItemModel::dataChanged, this, &ResultView::fitColumns,
            Qt::UniqueConnection);
}

void ResultView::setColumnWidths(const QList<int>& widths) {
    columnWidths_ = widths;
    fitColumns();
}

void ResultView::fitColumns() {
    if (!model() || columnWidths_.isEmpty()) return;
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < columnWidths_.size(); ++column) {
        header->resizeSection(column, columnWidths_[column]);
    }
    const int rows = model()->rowCount();
    if (rows == 0 || columnWidths_.size() < 2) return;
    // The row numbers grow down the list: the last is the widest.
    const QString widest = model()->index(rows - 1, 0).data().toString();
    const int margins = 2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
    const int gridLine = showGrid() ? 1 : 0;
    const int extra =
        fontMetrics().horizontalAdvance(widest) + margins + gridLine - columnWidths_.first();
    if (extra <= 0) return;
    header->resizeSection(0, columnWidths_.first() + extra);
    header->resizeSection(int(columnWidths_.size()) - 1, qMax(1, columnWidths_.last() - extra));
}

int ResultView::selectedRow() const {
    if (!selectionModel()) return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ResultView::setEmptyText(const QString& text, const QString& toolTip) {
    if (text == emptyText_ && toolTip == emptyToolTip_) return;
    emptyText_ = text;
    emptyToolTip_ = toolTip;
    viewport()->update();
}

void ResultView::setRowToolTip(RowToolTip toolTip) {
    rowToolTip_ = std::move(toolTip);
}

void ResultView::fitHeaderTexts() {
    if (!model()) return;
    QHeaderView* header = horizontalHeader();
    const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header) + 2;
    QFont font = header->font();
    for (int section = 0; section < header->count(); ++section) {
        const QString title = model()->headerData(section, Qt::Horizontal).toString();
        font = fontToFit(font, {title}, header->sectionSize(section) - margins);
    }
    header->setFont(font);
}

bool ResultView::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip) return QTableView::viewportEvent(event);
    // A tip only where there is more to read: a row's own tip, a cut cell, or the line of an empty
    // list.
    const auto* help = static_cast<const QHelpEvent*>(event);
    QString tip;
    QRect area;
    if (model() && model()->rowCount() == 0) {
        tip = emptyToolTip_.isEmpty() ? emptyText_ : emptyToolTip_;
        area = viewport()->rect();
    } else if (const QModelIndex cell = QTableView::indexAt(help->pos()); cell.isValid()) {
        const QString text = cell.data().toString();
        area = visualRect(cell);
        if (rowToolTip_) tip = rowToolTip_(cell.row());
        const int room =
            area.width() -
            2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1);
        if (tip.isEmpty() && fontMetrics().horizontalAdvance(text) > room) tip = text;
    }
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), plainToolTip(tip), viewport(), area);
    }
    return true;
}

QModelIndex ResultView::indexAt(const QPoint& point) const {
    const QModelIndex index = QTableView::indexAt(point);
    if (index.isValid() || !model()) return index;
    // Right of the last column a row still counts as the row.
    const int row = rowAt(point.y());
    const int lastColumn = model()->columnCount() - 1;
    if (row < 0 || lastColumn < 0) return index;
    return model()->index(row, lastColumn);
}

void ResultView::keyPressEvent(QKeyEvent* event) {
    // The table's own copy would put the current cell's text on the clipboard, even where the
    // window's copy is disabled.
    if (event->matches(QKeySequence::Copy)) {
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

QModelIndex ResultView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // A table's Home and End move along the row; in a list of whole rows they go to its ends.
    if (action == MoveHome) return QTableView::moveCursor(action, Qt::ControlModifier);
    if (action == MoveEnd) return QTableView::moveCursor(action, Qt::ControlModifier);
    // Tabbing in puts the cursor on the first row without selecting it; with no row selected,
    // Down selects that first row rather than the one after it. (The cursor is let go first:
    // the view selects only where the cursor moves to a new place.)
    if (action == MoveDown && selectedRow() == -1 && model() && model()->rowCount() > 0) {
        const int column = qMax(currentIndex().column(), 0);
        selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        return model()->index(0, column);
    }
    return QTableView::moveCursor(action, modifiers);
}

void ResultView::mousePressEvent(QMouseEvent* event) {
    if (!indexAt(event->position().toPoint()).isValid()) {
        clearSelection();
        if (selectionModel()) selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
    }
    QTableView::mousePressEvent(event);
}

void ResultView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (emptyText_.isEmpty() || (model() && model()->rowCount() > 0)) return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    // Wrapped within the list, so that a long reason shows whole.
    QTextOption wrapping(Qt::AlignLeft | Qt::AlignTop);
    wrapping.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    painter.drawText(QRectF(viewport()->rect().adjusted(4, 4, -4, -4)), emptyText_, wrapping);
}

}  // namespace morvanel
