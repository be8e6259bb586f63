#pragma once
// What the record-set message box and the report window put into their
// grids, worked out without a window: the header line of a record set, the
// column widths fitted to the header, the report's numbered rows. A window
// copies the result into its grid widget.

#include "connection.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <vector>

// Width of a text in character units: 2 for every character that is
// double-byte in the system's multi-byte code page, 1 for every other.
int AnsiWidthUnits(const QString &text);

// The width in twips a column gets from the texts of its visible fixed
// rows: the widest in character units times 100 plus 200; -1 (width left as
// it is) when the widest measures 0.
int FittedColumnWidth(const QStringList &fixedTexts);

// The field names of a record set in order as one line, each followed by a
// tab, the last tab dropped and every single quote removed.
QString RecordSetHeaderLine(const RecordSet &records);

// A grid's texts, one row a list of cells, with its fixed rows and columns,
// the height of each row (0: hidden) and the width of each column in twips
// (-1: the default).
struct GridText
{
    std::vector<QStringList> cells;
    QList<int> rowHeights;
    QList<int> columnWidths;
    int fixedRows = 0;
    int fixedColumns = 0;

    int rowCount() const { return int(cells.size()); }
    int columnCount() const { return int(columnWidths.size()); }
    void clear();
    // Appends a row of cells cut from a tab-separated line, filled up to the
    // column count, as a flex grid's AddItem does; at position row when
    // given.
    void addItem(const QString &tabbedLine, int row = -1);
};

// Writes 1, 2, 3 … into the column of every visible data row (from the first
// row after the fixed rows); a hidden row (height 0) gets nothing and does
// not advance the count.
void NumberRows(GridText &grid, int column);

// The record-set message box's grid: the header line as the fixed row 0,
// then the query's rows; one empty row when the query gave none; columns
// fitted to the header. Throws DbError when the query fails.
GridText MessageGrid(const QString &sql, Connection &conn);
// The same grid for rows a caller already holds; with fitToEveryRow the
// columns are fitted to every row, not to the header alone.
GridText MessageGrid(const RecordSet &records, bool fitToEveryRow = false);

// The message box's text: "消息为空" in place of empty text.
QString MessageText(const QString &message);

// The report window's grid. Column 0 is the narrow fixed band column a bound
// grid shows, column 1 "序号" holds the running numbers, and the record
// set's fields fill the columns from 2 on; row 0 holds the titles, and the
// band and number columns and the title row stay fixed.
inline const QStringList ReportTitles = {QStringLiteral("序号"), QStringLiteral("旧科目编码"),
                                         QStringLiteral("旧科目名称"), QStringLiteral("新科目编码"),
                                         QStringLiteral("新科目名称")};

// Fills the report grid from the query; false, with the grid left cleared,
// when the query gives no rows or fails.
bool LoadTable(const QString &sql, Connection &conn, GridText &grid);
