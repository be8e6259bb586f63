#pragma once
// Opening connections to databases of the SQL Server instance with the login
// values of the running program.

#include "connection.h"

#include <QString>
#include <memory>

// The SQL Server login of the running program and the one failure text that
// opening a connection reports into. The process-wide values derive from it,
// so the database layer needs nothing else of start-up.
struct SqlSession
{
    QString ServerName;
    QString LoginName;
    QString LoginPassword;
    QString LastError;
    // Seconds a statement may run on the connections opened with these
    // values before the driver cancels it (ADO's CommandTimeout); 0 = no
    // limit.
    int CommandTimeout = DefaultCommandTimeout;

    static constexpr int DefaultCommandTimeout = 300;
};

// The connection description as the SQL Server OLE DB provider takes it:
// "Provider=SQLOLEDB;Server=…;Database=…;Uid=…;Pwd=…;", values unchanged.
// Shown to the operator and kept for comparison; the connection itself is
// opened with FreeTdsConnectionString.
QString SqlConnectionDescription(const QString &server, const QString &database,
                                 const QString &login, const QString &password);

// The same connection as an ODBC connection string for the FreeTDS driver,
// named "FreeTDS" when unixODBC has it registered, else by the path of its
// library.
// The server is written as host, "host,port", "host\instance", "(local)" or
// "."; values that would otherwise be misread are put in braces. Throws
// DbError for a value that the driver cannot carry (one holding "};").
QString FreeTdsConnectionString(const QString &server, const QString &database,
                                const QString &login, const QString &password);

// Loads the SQL Server driver's library into the process ahead of the first
// connection, which otherwise waits for it (several milliseconds); connects
// to nothing. The desktop program calls it while the login dialog waits for
// the operator. A driver that cannot be found or loaded is left to the first
// connection to report.
void PreloadSqlServerDriver();

// Opens a connection to the database with ServerName, LoginName and
// LoginPassword, with the session's statement time-out (CommandTimeout). Never raises: on
// failure LastError takes the description (the server's or driver's message)
// and the returned connection is not open (null only when not even the
// connection object could be made); on success LastError is left as it was.
std::shared_ptr<Connection> OpenSQLConn(SqlSession &state, const QString &database);
