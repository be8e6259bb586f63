#pragma once
// frmReport: a numbered list of ledger accounts with their old and new codes
// and names. LoadTable fills the grid from a query and tells whether there
// was anything to show.

#include "dbaccess/connection.h"
#include "dbaccess/gridfill.h"
#include "dialogchrome.h"

class QTableWidget;

class frmReport : public SkinnedDialog<QWidget>
{
    Q_OBJECT

public:
    explicit frmReport(QWidget *parent = nullptr);

    // Fills the grid from the query over the connection; false, with the
    // grid left empty, when there are no rows or the query fails.
    bool LoadTable(const QString &sql, Connection &conn);
    // Writes running numbers into a column of the grid's visible rows, as
    // the operator sees them (a hidden row gets none).
    void NumberRows(int column);

    const GridText &grid() const { return m_grid; }
    QTableWidget *table() const { return m_grdTable; }

private:
    GridText m_grid;
    QTableWidget *m_grdTable;
};
