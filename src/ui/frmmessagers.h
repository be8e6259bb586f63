#pragma once
// frmMessageRS: a message box that shows, under its text, a grid with the
// rows of a query. The caller sets the message, the kind, the query and the
// connection, shows it, and reads the pressed button from iValue.

#include "dbaccess/connection.h"
#include "dbaccess/gridfill.h"
#include "dialogchrome.h"
#include "messageanswers.h"

#include <optional>

class QPlainTextEdit;
class QTableWidget;

class frmMessageRS : public SkinnedDialog<QDialog>
{
    Q_OBJECT

public:
    explicit frmMessageRS(QWidget *parent = nullptr);

    // Set by the caller before the window loads.
    QString cMessage;
    qint16 iType = 0;
    QString cSQL;               // the query whose rows fill the grid
    Connection *conn = nullptr; // the connection the query runs on
    // Rows the caller already holds (outcomes of its own, not a query's);
    // when given they fill the grid instead of cSQL, each column as wide as
    // its widest text.
    std::optional<RecordSet> records;
    qint16 iValue = 0; // -1 "确定", 1 "是", 0 "否" or closed

    // Loads the window (message, grid, icon and buttons of the kind). A
    // query that fails, or a missing connection, throws DbError: nothing is
    // trapped here, the caller decides.
    void Load();
    // Loads, then shows the window modally; the answer is iValue.
    int ShowModal();

    const GridText &grid() const { return m_grid; }

private:
    void answer(qint16 value);

    GridText m_grid;
    MessageAnswers m_answers;
    QPlainTextEdit *m_txtMessage;
    QTableWidget *m_grdRecordset;
};
