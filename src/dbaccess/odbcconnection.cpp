#include "odbcconnection.h"

#include "odbchandle.h"

#include <QElapsedTimer>

#include <array>
#include <limits>
#include <mutex>

struct OdbcConnectionHandles
{
    OdbcEnvironmentHandle environment;
    OdbcConnectionHandle connection;
    bool connected = false;

    ~OdbcConnectionHandles()
    {
        // A connected handle cannot be freed; the members free both handles.
        if (connected)
            SQLDisconnect(connection.get());
    }
};

// The statement of the batch running now, for cancel() on another thread.
struct OdbcRunningStatement
{
    mutable std::mutex mutex;
    SQLHSTMT handle = nullptr; // null between batches
    QElapsedTimer since;
    bool reached = false; // a cancel reached the batch running now
    bool inForce = false; // statements are refused until resumeAfterCancel()
    QString description;
};

namespace {

void check(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *action)
{
    if (!odbcSucceeded(rc))
        throwOdbcError(handleType, handle, QString::fromLatin1(action));
}

// A failure while a statement runs: every message of it, and whether it
// ended the session.
void checkStatement(SQLRETURN rc, SQLSMALLINT handleType, SQLHANDLE handle, const char *action)
{
    if (!odbcSucceeded(rc))
        throw odbcStatementFailure(
            odbcDiagnostics(handleType, handle),
            QStringLiteral("%1 failed without a diagnostic").arg(QString::fromLatin1(action)));
}

QString columnName(SQLHSTMT statement, SQLUSMALLINT column)
{
    std::vector<SQLWCHAR> name(256);
    SQLSMALLINT length = 0;
    SQLSMALLINT sqlType = 0;
    SQLULEN size = 0;
    SQLSMALLINT digits = 0;
    SQLSMALLINT nullable = 0;
    SQLRETURN rc = SQLDescribeColW(statement, column, name.data(), SQLSMALLINT(name.size()),
                                   &length, &sqlType, &size, &digits, &nullable);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(name.size())) {
        name.resize(size_t(length) + 1);
        rc = SQLDescribeColW(statement, column, name.data(), SQLSMALLINT(name.size()), &length,
                             &sqlType, &size, &digits, &nullable);
    }
    checkStatement(rc, SQL_HANDLE_STMT, statement, "SQLDescribeColW");
    return odbcString(name.data(), std::min<SQLSMALLINT>(length, SQLSMALLINT(name.size() - 1)));
}

// One value of the current row as text, read in pieces so that values of
// any length arrive whole. The driver converts every type, numbers and
// sql_variant included, to UTF-16 text.
DbValue readValue(SQLHSTMT statement, SQLUSMALLINT column)
{
    std::array<SQLWCHAR, 2048> buffer;
    constexpr SQLLEN bufferBytes = SQLLEN(sizeof(buffer));
    constexpr qsizetype pieceChars = qsizetype(buffer.size()) - 1; // less the terminator
    QString text;
    for (bool first = true;; first = false) {
        SQLLEN indicator = 0;
        const SQLRETURN rc =
            SQLGetData(statement, column, SQL_C_WCHAR, buffer.data(), bufferBytes, &indicator);
        if (rc == SQL_NO_DATA)
            break; // the previous piece was the last
        checkStatement(rc, SQL_HANDLE_STMT, statement, "SQLGetData");
        if (indicator == SQL_NULL_DATA)
            return first ? DbValue() : DbValue(text);
        if (indicator == SQL_NO_TOTAL || indicator >= bufferBytes) {
            // A full piece; the rest follows on the next call.
            text.append(odbcString(buffer.data(), pieceChars));
            continue;
        }
        text.append(odbcString(buffer.data(), indicator / qsizetype(sizeof(SQLWCHAR))));
        break;
    }
    return text;
}

RecordSet readResultSet(SQLHSTMT statement, SQLSMALLINT columns)
{
    QStringList fields;
    for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c)
        fields.append(columnName(statement, c));
    std::vector<std::vector<DbValue>> rows;
    for (;;) {
        const SQLRETURN rc = SQLFetch(statement);
        if (rc == SQL_NO_DATA)
            break;
        checkStatement(rc, SQL_HANDLE_STMT, statement, "SQLFetch");
        std::vector<DbValue> row;
        row.reserve(size_t(columns));
        for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c)
            row.push_back(readValue(statement, c));
        rows.push_back(std::move(row));
    }
    return RecordSet(std::move(fields), std::move(rows));
}

DbError notOpenError()
{
    // ADO's wording for a statement on a closed connection.
    return DbError(QStringLiteral("Operation is not allowed when the object is closed."));
}

DbError cancelledError(const QString &description)
{
    DbError error(description);
    error.setCancelled(true);
    return error;
}

// Makes the statement handle known to cancel() while its batch runs; the
// handle is forgotten under the lock before it is freed.
class StatementRegistration
{
public:
    StatementRegistration(OdbcRunningStatement &running, SQLHSTMT handle) : m_running(running)
    {
        std::lock_guard lock(running.mutex);
        running.handle = handle;
        running.since.start();
    }
    ~StatementRegistration()
    {
        std::lock_guard lock(m_running.mutex);
        m_running.handle = nullptr;
    }
    StatementRegistration(const StatementRegistration &) = delete;
    StatementRegistration &operator=(const StatementRegistration &) = delete;

private:
    OdbcRunningStatement &m_running;
};

} // namespace

OdbcConnection::OdbcConnection() : m_running(std::make_unique<OdbcRunningStatement>()) {}

OdbcConnection::~OdbcConnection() = default;

void OdbcConnection::open(const QString &connectionString)
{
    close();
    m_connectionString = connectionString;
    auto handles = std::make_unique<OdbcConnectionHandles>();

    SQLHANDLE environment = nullptr;
    if (!odbcSucceeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &environment)))
        throw DbError(QStringLiteral("The ODBC driver manager could not allocate an environment."));
    handles->environment = OdbcEnvironmentHandle(environment);
    check(SQLSetEnvAttr(environment, SQL_ATTR_ODBC_VERSION,
                        reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
          SQL_HANDLE_ENV, environment, "SQLSetEnvAttr");

    SQLHANDLE connection = nullptr;
    check(SQLAllocHandle(SQL_HANDLE_DBC, environment, &connection), SQL_HANDLE_ENV, environment,
          "SQLAllocHandle");
    handles->connection = OdbcConnectionHandle(connection);
    check(SQLSetConnectAttrW(connection, SQL_ATTR_LOGIN_TIMEOUT,
                             reinterpret_cast<SQLPOINTER>(SQLULEN(m_loginTimeout)),
                             SQL_IS_UINTEGER),
          SQL_HANDLE_DBC, connection, "SQLSetConnectAttrW");

    SQLSMALLINT completedLength = 0;
    const SQLRETURN rc = SQLDriverConnectW(connection, nullptr, odbcText(connectionString), SQL_NTS,
                                           nullptr, 0, &completedLength, SQL_DRIVER_NOPROMPT);
    check(rc, SQL_HANDLE_DBC, connection, "SQLDriverConnectW");
    handles->connected = true;
    m_handles = std::move(handles);
}

void OdbcConnection::close()
{
    m_handles.reset();
    m_lost = false;
}

bool OdbcConnection::isOpen() const
{
    return m_handles != nullptr || m_lost;
}

// A lost session is opened again before the next statement. Should that
// fail as well, the statement fails with the reason, as a link failure, and
// the next statement tries again.
void OdbcConnection::reopenIfLost()
{
    if (!m_lost)
        return;
    const QString connectionString = m_connectionString;
    try {
        open(connectionString);
    } catch (const DbError &error) {
        m_lost = true;
        m_connectionString = connectionString;
        DbError failure(QStringLiteral("连接失败：") + (error.description().isEmpty()
                                                            ? QStringLiteral("未知错误")
                                                            : error.description()),
                        error.diagnostics());
        failure.setSessionEnded(true);
        throw failure;
    }
    ++m_reopenCount;
}

// A failure that ended the session leaves the connection to be opened again.
// The driver may know the link is gone although no record says so (a write
// to a closed socket reads "Unknown error").
void OdbcConnection::fail(const DbError &error)
{
    if (!error.sessionEnded() && m_handles) {
        SQLUINTEGER dead = SQL_CD_FALSE;
        if (odbcSucceeded(SQLGetConnectAttrW(m_handles->connection.get(), SQL_ATTR_CONNECTION_DEAD,
                                             &dead, SQL_IS_UINTEGER, nullptr)) &&
            dead == SQL_CD_TRUE) {
            // The driver's own text says how the link went; what the server
            // said before (already the description) follows it.
            QString linkText;
            bool serverSpoke = false;
            for (const DbDiagnostic &d : error.diagnostics()) {
                if (d.nativeError == 0 && linkText.isEmpty())
                    linkText = d.message;
                serverSpoke = serverSpoke || d.nativeError != 0;
            }
            const QString serverText = serverSpoke ? error.description() : QString();
            DbError lost(QStringLiteral("连接失败：") +
                             (linkText.isEmpty() ? QStringLiteral("未知错误") : linkText) +
                             (serverText.isEmpty() ? QString() : QLatin1Char('\n') + serverText),
                         error.diagnostics());
            lost.setSessionEnded(true);
            m_handles.reset();
            m_lost = true;
            throw lost;
        }
    }
    if (error.sessionEnded()) {
        m_handles.reset();
        m_lost = true;
    }
    throw error;
}

namespace {

// A statement handle for one batch under the connection's time-out.
OdbcStatementHandle allocateStatement(SQLHDBC connection, int timeoutSeconds)
{
    SQLHANDLE raw = nullptr;
    checkStatement(SQLAllocHandle(SQL_HANDLE_STMT, connection, &raw), SQL_HANDLE_DBC, connection,
                   "SQLAllocHandle");
    OdbcStatementHandle statement(raw);
    checkStatement(
        SQLSetStmtAttrW(raw, SQL_ATTR_QUERY_TIMEOUT,
                        reinterpret_cast<SQLPOINTER>(SQLULEN(std::max(timeoutSeconds, 0))),
                        SQL_IS_UINTEGER),
        SQL_HANDLE_STMT, raw, "SQLSetStmtAttrW");
    return statement;
}

SQLRETURN runBatch(SQLHSTMT statement, const QString &sql)
{
    // The statement goes with its length in characters, never as
    // NUL-terminated text. The FreeTDS driver still ends the text at a NUL
    // when it scans it for escape sequences, so a statement holding one is
    // refused here rather than sent cut short.
    if (sql.contains(QChar(0)))
        throw DbError(QStringLiteral("语句含有空字符，未发送"));
    if (sql.size() > std::numeric_limits<SQLINTEGER>::max())
        throw DbError(QStringLiteral("语句过长，未发送"));
    const SQLRETURN rc = SQLExecDirectW(statement, odbcText(sql), SQLINTEGER(sql.size()));
    if (rc != SQL_NO_DATA)
        checkStatement(rc, SQL_HANDLE_STMT, statement, "SQLExecDirectW");
    return rc;
}

void executeBatch(SQLHDBC connection, int timeoutSeconds, const QString &sql,
                  OdbcRunningStatement &running)
{
    const OdbcStatementHandle statement = allocateStatement(connection, timeoutSeconds);
    const StatementRegistration registration(running, statement.get());
    SQLRETURN rc = runBatch(statement.get(), sql);
    // Each call moves past one statement's result, rows unread; the last
    // one answers SQL_NO_DATA.
    for (;;) {
        rc = SQLMoreResults(statement.get());
        if (rc == SQL_NO_DATA)
            break;
        checkStatement(rc, SQL_HANDLE_STMT, statement.get(), "SQLMoreResults");
    }
}

RecordSet queryBatch(SQLHDBC connection, int timeoutSeconds, const QString &sql,
                     OdbcRunningStatement &running)
{
    const OdbcStatementHandle statement = allocateStatement(connection, timeoutSeconds);
    const StatementRegistration registration(running, statement.get());
    SQLRETURN rc = runBatch(statement.get(), sql);
    for (;;) {
        if (rc != SQL_NO_DATA) {
            SQLSMALLINT columns = 0;
            checkStatement(SQLNumResultCols(statement.get(), &columns), SQL_HANDLE_STMT,
                           statement.get(), "SQLNumResultCols");
            if (columns > 0) {
                RecordSet result = readResultSet(statement.get(), columns);
                // Cancels whatever the batch still has to send.
                SQLFreeStmt(statement.get(), SQL_CLOSE);
                return result;
            }
        }
        rc = SQLMoreResults(statement.get());
        if (rc == SQL_NO_DATA)
            return RecordSet();
        checkStatement(rc, SQL_HANDLE_STMT, statement.get(), "SQLMoreResults");
    }
}

} // namespace

void OdbcConnection::execute(const QString &sql)
{
    if (!isOpen())
        throw notOpenError();
    refuseIfCancelled();
    reopenIfLost();
    try {
        executeBatch(m_handles->connection.get(), m_commandTimeout, sql, *m_running);
    } catch (const DbError &error) {
        if (endSessionIfCancelled())
            throw cancelledError(m_running->description);
        fail(error);
    }
    endSessionIfCancelled();
}

RecordSet OdbcConnection::query(const QString &sql)
{
    if (!isOpen())
        throw notOpenError();
    refuseIfCancelled();
    reopenIfLost();
    RecordSet result;
    try {
        result = queryBatch(m_handles->connection.get(), m_commandTimeout, sql, *m_running);
    } catch (const DbError &error) {
        if (endSessionIfCancelled())
            throw cancelledError(m_running->description);
        fail(error);
    }
    endSessionIfCancelled();
    return result;
}

qint64 OdbcConnection::runningStatementMs() const
{
    std::lock_guard lock(m_running->mutex);
    return m_running->handle ? m_running->since.elapsed() : -1;
}

bool OdbcConnection::cancel()
{
    std::lock_guard lock(m_running->mutex);
    if (!m_running->handle)
        return false;
    m_running->description = QStringLiteral("已取消：服务器%1秒未答复，操作员取消了正在执行的语句")
                                 .arg(m_running->since.elapsed() / 1000);
    m_running->reached = true;
    m_running->inForce = true;
    // The batch's own thread then reads the server's acknowledgement and
    // returns; should the server not answer even that, the statement
    // time-out ends the wait.
    SQLCancel(m_running->handle);
    return true;
}

bool OdbcConnection::cancelled() const
{
    std::lock_guard lock(m_running->mutex);
    return m_running->inForce;
}

bool OdbcConnection::cancelPending() const
{
    std::lock_guard lock(m_running->mutex);
    return m_running->handle && m_running->reached;
}

void OdbcConnection::resumeAfterCancel()
{
    std::lock_guard lock(m_running->mutex);
    m_running->inForce = false;
}

void OdbcConnection::refuseIfCancelled() const
{
    std::lock_guard lock(m_running->mutex);
    if (m_running->inForce)
        throw cancelledError(m_running->description);
}

// Whatever the batch's outcome, a session that a cancel reached is not used
// again: the server may still work on it, and the driver may still hold the
// cancel for a later batch.
bool OdbcConnection::endSessionIfCancelled()
{
    {
        std::lock_guard lock(m_running->mutex);
        if (!std::exchange(m_running->reached, false))
            return false;
    }
    m_handles.reset();
    m_lost = true;
    return true;
}
