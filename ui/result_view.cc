#include "ui/result_view.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>

namespace morvanel {

ResultView::ResultView(QWidget* parent) : QTableView(parent) {
    setSelectionBehavior(SelectRows);
    setSelectionMode(SingleSelection);
    setEditTriggers(NoEditTriggers);
    setTabKeyNavigation(false);
    setSortingEnabled(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(ScrollPerPixel);

    verticalHeader()->hide();
    // One height for every row: the view never measures rows, however many there are.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

    QHeaderView* header = horizontalHeader();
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

int ResultView::selectedRow() const {
    if (!selectionModel()) return -1;
    const QModelIndexList rows = selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void ResultView::setEmptyText(const QString& text) {
    if (text == emptyText_) return;
    emptyText_ = text;
    viewport()->update();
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
    const QRect line = viewport()->rect().adjusted(4, 4, -4, -4);
    painter.drawText(line, Qt::AlignLeft | Qt::AlignTop,
                     fontMetrics().elidedText(emptyText_, Qt::ElideRight, line.width()));
}

}  // namespace morvanel
