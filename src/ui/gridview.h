#pragma once
// Shows a grid worked out by the core (GridText) in a table widget: the fixed
// row becomes the column header, fixed columns are shaded like a header,
// hidden rows are hidden and column widths in twips become pixels.

#include "dbaccess/gridfill.h"

class QTableWidget;

// Prepares a table widget to show grid texts: read-only, the grid font, no
// row header.
void SetUpGridWidget(QTableWidget *table);

// Puts the grid's texts into the table widget.
void ShowGridText(QTableWidget *table, const GridText &grid);

// Copies the widget's hidden rows into the grid's row heights (0 for a
// hidden row), so that the core sees the rows the operator sees.
void TakeHiddenRows(const QTableWidget *table, GridText &grid);
