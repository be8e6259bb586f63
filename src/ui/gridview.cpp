// Shows the core's grid texts in a table widget.
#include "gridview.h"

#include "skin.h"

#include <QHeaderView>
#include <QTableWidget>
#include <algorithm>

namespace {

constexpr int RowHeightTwips = 285;
// The height a row shown again gets in the grid texts, a flex grid's default.
constexpr int DefaultRowHeightTwips = 240;

} // namespace

void SetUpGridWidget(QTableWidget *table)
{
    table->setFont(Skin::gridFont());
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectItems);
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideNone);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(Skin::px(RowHeightTwips));
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setStretchLastSection(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    table->horizontalHeader()->setMinimumSectionSize(1);
    table->setStyleSheet(QStringLiteral("QTableWidget::item { padding: 0px 2px; }"));
}

void ShowGridText(QTableWidget *table, const GridText &grid)
{
    table->clear();
    const int dataRows = std::max(0, grid.rowCount() - grid.fixedRows);
    table->setColumnCount(grid.columnCount());
    table->setRowCount(dataRows);
    QStringList header;
    for (int column = 0; column < grid.columnCount(); ++column) {
        QString title;
        if (grid.fixedRows > 0)
            title = grid.cells[0].value(column);
        header.append(title);
    }
    table->setHorizontalHeaderLabels(header);
    table->horizontalHeader()->setVisible(grid.fixedRows > 0);

    const QBrush fixedShade = table->palette().brush(QPalette::Button);
    for (int row = 0; row < dataRows; ++row) {
        const QStringList &cells = grid.cells[size_t(grid.fixedRows + row)];
        for (int column = 0; column < grid.columnCount(); ++column) {
            auto *item = new QTableWidgetItem(cells.value(column));
            if (column < grid.fixedColumns) {
                // Fixed columns are part of the frame, not data to pick.
                item->setFlags(Qt::ItemIsEnabled);
                item->setBackground(fixedShade);
                item->setTextAlignment(Qt::AlignCenter);
            }
            table->setItem(row, column, item);
        }
        table->setRowHidden(row, grid.rowHeights.value(grid.fixedRows + row) == 0);
    }
    for (int column = 0; column < grid.columnCount(); ++column) {
        const int width = grid.columnWidths.value(column, -1);
        table->setColumnHidden(column, width == 0);
        if (width > 0)
            table->setColumnWidth(column, Skin::px(width));
    }
}

void TakeHiddenRows(const QTableWidget *table, GridText &grid)
{
    for (int row = grid.fixedRows; row < grid.rowCount(); ++row) {
        const bool hidden = table->isRowHidden(row - grid.fixedRows);
        if (hidden)
            grid.rowHeights[row] = 0;
        else if (grid.rowHeights[row] == 0)
            grid.rowHeights[row] = DefaultRowHeightTwips;
    }
}
