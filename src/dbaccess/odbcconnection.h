#pragma once
// A connection to SQL Server through the ODBC driver manager (unixODBC) and
// the FreeTDS driver. Statements go out as plain batches (no server cursors,
// no prepared statements) and every value comes back as Unicode text or NULL.

#include "connection.h"
#include "sqlconn.h"

#include <QString>
#include <memory>

struct OdbcConnectionHandles;
struct OdbcRunningStatement;
class DbError;

class OdbcConnection : public Connection
{
public:
    // The longest a statement may run, in seconds, as the system's
    // connections allow (ADO's CommandTimeout).
    static constexpr int DefaultCommandTimeout = SqlSession::DefaultCommandTimeout;
    // The longest the connect and login may take, in seconds; the SQL Server
    // provider's default connection time-out.
    static constexpr int DefaultLoginTimeout = 15;

    OdbcConnection();
    ~OdbcConnection() override;
    OdbcConnection(const OdbcConnection &) = delete;
    OdbcConnection &operator=(const OdbcConnection &) = delete;

    // Connects with a complete ODBC connection string. Throws DbError with
    // the driver's or server's description on failure; the connection then
    // stays closed. Opening an open connection closes it first.
    void open(const QString &connectionString);
    void close();

    // Open, or opened once and since cut off by the server or the network:
    // a connection whose session ended is opened again, with the same
    // connection string, before the next statement sent on it. The
    // statement that failed with the session is not sent again; its
    // failure (DbError::sessionEnded) is its caller's to report.
    bool isOpen() const override;
    // True while the session is ended and not yet opened again.
    bool sessionLost() const { return m_lost; }
    // How often the connection was opened again after a lost session.
    int reopenCount() const { return m_reopenCount; }

    // Runs the batch and reads all of its results, so that an error in any
    // of its statements raises DbError.
    void execute(const QString &sql) override;
    // Reads the first result set of the batch that has columns, skipping the
    // row counts of statements before it; the rest of the batch is cancelled,
    // so errors of later statements go unseen. A batch without any result
    // set gives an empty record set without fields.
    RecordSet query(const QString &sql) override;

    // The statement handle of a running batch is kept behind a lock, so
    // that another thread can cancel it with SQLCancel (documented for a
    // statement that runs synchronously on another thread): the driver sends
    // the server an attention, the batch fails with "已取消：…", and the
    // session is closed, to be opened again for the statement after
    // resumeAfterCancel().
    qint64 runningStatementMs() const override;
    bool cancel() override;
    bool cancelled() const override;
    bool cancelPending() const override;
    void resumeAfterCancel() override;

    int commandTimeout() const { return m_commandTimeout; }
    // Seconds a statement may run before the driver cancels it; 0 = no limit.
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    void setLoginTimeout(int seconds) { m_loginTimeout = seconds; }

private:
    void reopenIfLost();
    [[noreturn]] void fail(const DbError &error);
    void refuseIfCancelled() const;
    // After a batch that a cancel reached: the session is given up.
    bool endSessionIfCancelled();

    std::unique_ptr<OdbcConnectionHandles> m_handles;
    std::unique_ptr<OdbcRunningStatement> m_running;
    QString m_connectionString;
    bool m_lost = false;
    int m_reopenCount = 0;
    int m_commandTimeout = DefaultCommandTimeout;
    int m_loginTimeout = DefaultLoginTimeout;
};
