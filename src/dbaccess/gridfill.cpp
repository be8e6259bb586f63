// Grid contents of the record-set message box and the report window.
#include "gridfill.h"

#include "dberror.h"
#include "platform/codepage.h"
#include "queries.h"

#include <algorithm>

namespace {

constexpr int DefaultRowHeight = 240; // twips

} // namespace

int AnsiWidthUnits(const QString &text)
{
    int units = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            length = 2;
        units += EncodeAnsi(text.mid(i, length)).size() == 2 ? 2 : 1;
        i += length - 1;
    }
    return units;
}

int FittedColumnWidth(const QStringList &fixedTexts)
{
    int widest = 0;
    for (const QString &text : fixedTexts)
        widest = std::max(widest, AnsiWidthUnits(text));
    return widest > 0 ? widest * 100 + 200 : -1;
}

QString RecordSetHeaderLine(const RecordSet &records)
{
    QString line;
    for (const QString &field : records.fields())
        line += field + u'\t';
    line.chop(1);
    line.remove(u'\'');
    return line;
}

void GridText::clear()
{
    cells.clear();
    rowHeights.clear();
    columnWidths.clear();
    fixedRows = 0;
    fixedColumns = 0;
}

void GridText::addItem(const QString &tabbedLine, int row)
{
    QStringList items = tabbedLine.split(u'\t');
    while (items.size() < columnCount())
        items.append(QString());
    items = items.mid(0, columnCount());
    const int at = row < 0 || row > rowCount() ? rowCount() : row;
    cells.insert(cells.begin() + at, items);
    rowHeights.insert(at, DefaultRowHeight);
}

void NumberRows(GridText &grid, int column)
{
    int counter = 1;
    for (int row = grid.fixedRows; row < grid.rowCount(); ++row) {
        if (grid.rowHeights.value(row) == 0)
            continue;
        if (column >= 0 && column < grid.cells[size_t(row)].size())
            grid.cells[size_t(row)][column] = QString::number(counter);
        ++counter;
    }
}

QString MessageText(const QString &message)
{
    return message.isEmpty() ? QStringLiteral("消息为空") : message;
}

GridText MessageGrid(const QString &sql, Connection &conn)
{
    return MessageGrid(conn.query(sql));
}

GridText MessageGrid(const RecordSet &records, bool fitToEveryRow)
{
    GridText grid;
    const int columns = std::max<int>(1, int(records.fields().size()));
    for (int c = 0; c < columns; ++c)
        grid.columnWidths.append(-1);
    grid.addItem(RecordSetHeaderLine(records));
    for (int row = 0; row < records.rowCount(); ++row) {
        QStringList cells;
        for (const DbValue &value : records.rows()[size_t(row)])
            cells.append(NullToStr(value));
        grid.addItem(cells.join(u'\t'));
    }
    if (grid.rowCount() == 1)
        grid.addItem(QString(), 1);
    grid.fixedRows = 1;
    for (int c = 0; c < grid.columnCount(); ++c) {
        if (grid.columnWidths[c] <= 0 && grid.columnWidths[c] != -1)
            continue;
        QStringList fixedTexts;
        const int measured = fitToEveryRow ? grid.rowCount() : grid.fixedRows;
        for (int row = 0; row < measured; ++row) {
            if (grid.rowHeights[row] != 0)
                fixedTexts.append(grid.cells[size_t(row)][c]);
        }
        const int width = FittedColumnWidth(fixedTexts);
        if (width > 0)
            grid.columnWidths[c] = width;
    }
    return grid;
}

bool LoadTable(const QString &sql, Connection &conn, GridText &grid)
{
    grid.clear();
    try {
        const RecordSet records = conn.query(sql);
        if (records.isEmpty())
            return false;
        const int fieldColumns = int(records.fields().size());
        const int columns = std::max<int>(2 + fieldColumns, 1 + int(ReportTitles.size()));
        grid.columnWidths = QList<int>(columns, -1);
        grid.columnWidths[0] = 200;
        for (int title = 0; title < ReportTitles.size(); ++title)
            grid.columnWidths[1 + title] = title == 0 ? 1000 : 2000;
        for (int row = 0; row < records.rowCount(); ++row) {
            QStringList cells{QString(), QString()};
            for (const DbValue &value : records.rows()[size_t(row)])
                cells.append(NullToStr(value));
            grid.addItem(cells.join(u'\t'));
        }
        grid.addItem(u'\t' + ReportTitles.join(u'\t'), 0);
        if (grid.rowCount() == 1)
            grid.addItem(QString(), 1);
        grid.fixedRows = 1;
        grid.fixedColumns = 2;
        NumberRows(grid, 1);
    } catch (const DbError &) {
        grid.clear();
        return false;
    }
    return true;
}
