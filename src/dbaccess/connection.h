#pragma once
// A database connection as the rest of the system uses it: SQL Server over
// ODBC, or the configuration database. Statements are sent as plain batches.

#include "recordset.h"

#include <QString>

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
};
