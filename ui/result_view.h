// The result list's view: a report-style list that acts like the platform list it stands in for.
#pragma once

#include <QList>
#include <QString>
#include <QTableView>
#include <functional>

namespace morvanel {

// A table of whole-row, single selection with grid lines and a header that sorts nothing.
// It differs from a plain QTableView where the list it stands in for differs:
// - a press anywhere in a row's width selects the row, a press below the last row clears the
//   selection, whichever button;
// - the selection shows only while the view has the focus;
// - Tab leaves the view instead of moving between cells, Home and End go to the first and the
//   last row, and Down with no row selected selects the first;
// - while it holds no rows it can show a grey line of text (`setEmptyText`), painted, not a
//   row, and wrapped to the list's width;
// - its rows and header are as high as its font is large, whatever the font's line height, and
//   a cell whose text does not show whole shows it in its tooltip, unless its row has a tooltip
//   of its own (setRowToolTip);
// - a cut text is cut in the middle, so that an address keeps its file name in sight;
// - the first column, which holds the row numbers, widens to show the widest of them whole,
//   taking the room from the last column (see setColumnWidths);
// - Ctrl+C copies nothing of its own: copying is the window's action.
class ResultView : public QTableView {
    Q_OBJECT

public:
    explicit ResultView(QWidget* parent = nullptr);

    // The 0-based index of the selected row, or -1 when no row is selected.
    int selectedRow() const;

    // The line shown while the list is empty, and its tooltip (empty: the line itself); the
    // empty text shows nothing.
    void setEmptyText(const QString& text, const QString& toolTip = {});
    const QString& emptyText() const { return emptyText_; }

    // What a row's tooltip says, anywhere on the row, given the row; the empty text: the row
    // has none, and a cut cell shows its text. The text is plain; the view escapes it.
    using RowToolTip = std::function<QString(int row)>;
    void setRowToolTip(RowToolTip toolTip);

    // Gives the columns these widths, less what the first column takes beyond its width to show
    // its last row's text whole, which the last column gives up.
    void setColumnWidths(const QList<int>& widths);

    // Makes the header's font small enough that every column's title shows whole at the
    // column's width. Call after the model and the widths are set.
    void fitHeaderTexts();

    QModelIndex indexAt(const QPoint& point) const override;
    void setModel(QAbstractItemModel* model) override;

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitColumns();

    QList<int> columnWidths_;
    QString emptyText_;
    QString emptyToolTip_;
    RowToolTip rowToolTip_;
};

}  // namespace morvanel
