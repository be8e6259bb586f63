#pragma once
// Reads the user tables of a Jet database whole, through mdbtools' libmdb.
//
// NULL and empty text: libmdb hands both to bound columns as a zero-length
// value. The row's null mask tells them apart, so after each fetched row the
// reader asks libmdb to crack the row again and takes each column's null
// flag from there; NULL therefore stays NULL and '' stays ''.

#include "dbvalue.h"

#include <QString>
#include <vector>

namespace jet {

enum class ColumnKind
{
    Integer, // Yes/No, Byte, Integer, Long Integer
    Real,    // Single, Double, Currency, Decimal
    Text,    // Text, Memo, date/time (as "yyyy-MM-dd hh:mm:ss"), replication ID
    Binary,  // OLE object and binary columns; their values are read as NULL
};

struct Column
{
    QString name;
    ColumnKind kind = ColumnKind::Text;
};

struct Table
{
    QString name;
    std::vector<Column> columns;
    std::vector<std::vector<DbValue>> rows;
};

// Every user table of the file, in catalogue order. The file must have
// passed verifyDatabaseFile(). Throws DbError when libmdb cannot read the
// catalogue or a table.
std::vector<Table> readUserTables(const QString &path);

} // namespace jet
