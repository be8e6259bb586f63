#pragma once
// Single-value reads and NULL conversions shared by every subsystem.

#include "connection.h"
#include "dbvalue.h"

// "select " + field + " from " + table + " where 1=1 and " + condition;
// the field of the first row, NULL when there is no row. Throws DbError.
DbValue LookupValue(const QString &field, const QString &table, const QString &condition,
                    Connection &conn);
// The field of the first row of the statement; empty text (not NULL) when
// there is no row. Throws DbError.
DbValue QueryValue(const QString &field, const QString &sql, Connection &conn);
// NULL gives empty text.
QString NullToStr(const DbValue &value);
// NULL and empty text give 0; other text is read as a number; throws DbError
// when it is not one.
double NullToNum(const DbValue &value);
