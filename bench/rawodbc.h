#pragma once
// The least a client can do over ODBC: connect, send each statement as a
// plain batch and read every row of every result as text. The benchmarks
// measure the tool against it.

#include <QString>
#include <sql.h>
#include <sqlext.h>

class RawOdbc
{
public:
    RawOdbc();
    ~RawOdbc();
    RawOdbc(const RawOdbc &) = delete;
    RawOdbc &operator=(const RawOdbc &) = delete;

    // False with the driver's message in *error when the connection fails.
    bool connect(const QString &connectionString, QString *error);
    // Runs the batch and reads all of its results; returns the number of
    // rows read, -1 when the batch failed (its rows are read all the same).
    long run(const QString &sql);

private:
    SQLHENV m_environment = SQL_NULL_HENV;
    SQLHDBC m_connection = SQL_NULL_HDBC;
    bool m_connected = false;
};
