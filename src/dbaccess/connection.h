#pragma once
// A database connection as the rest of the system uses it: SQL Server over
// ODBC, or the configuration database. Statements are sent as plain batches.

#include "recordset.h"

#include <QString>
#include <QtGlobal>

class Connection
{
public:
    virtual ~Connection() = default;

    // True once opened successfully (ADO's State = 1).
    virtual bool isOpen() const = 0;
    // Runs a statement and discards any rows; throws DbError on failure
    // (also when the connection is not open).
    virtual void execute(const QString &sql) = 0;
    // Runs a statement and reads its first result set whole; throws DbError.
    virtual RecordSet query(const QString &sql) = 0;

    // A window runs its work on a thread of its own; from the window's
    // thread the operator may cancel a statement the server does not answer.
    // A connection that cannot cancel has none running as far as these tell.

    // Milliseconds the statement running now has waited, -1 when none runs.
    // Any thread.
    virtual qint64 runningStatementMs() const { return -1; }
    // Cancels the statement running now on another thread: it fails with a
    // DbError marked cancelled, and so does every statement after it, without
    // reaching the server, until resumeAfterCancel(). False when none ran.
    // Any thread.
    virtual bool cancel() { return false; }
    // A cancel is in force.
    virtual bool cancelled() const { return false; }
    // The statement running now was cancelled and has not returned yet: the
    // server has not answered the cancel.
    virtual bool cancelPending() const { return false; }
    // Lets statements through again after a cancel; the next one runs on a
    // session opened anew. From the thread that runs the statements, or
    // while none runs.
    virtual void resumeAfterCancel() {}
};
