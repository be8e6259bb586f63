#include "rawodbc.h"

#include <vector>

namespace {

std::vector<SQLWCHAR> wide(const QString &text)
{
    std::vector<SQLWCHAR> result;
    result.reserve(size_t(text.size()) + 1);
    for (const QChar c : text)
        result.push_back(SQLWCHAR(c.unicode()));
    result.push_back(0);
    return result;
}

QString diagnostic(SQLSMALLINT type, SQLHANDLE handle)
{
    SQLWCHAR state[6] = {};
    SQLWCHAR message[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, 1, state, &native, message, 1024, &length)))
        return QStringLiteral("ODBC error");
    QString text;
    for (SQLSMALLINT i = 0; i < length && i < 1024; ++i)
        text.append(QChar(char16_t(message[i])));
    return text;
}

} // namespace

RawOdbc::RawOdbc()
{
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_environment);
    SQLSetEnvAttr(m_environment, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3),
                  0);
    SQLAllocHandle(SQL_HANDLE_DBC, m_environment, &m_connection);
}

RawOdbc::~RawOdbc()
{
    if (m_connected)
        SQLDisconnect(m_connection);
    SQLFreeHandle(SQL_HANDLE_DBC, m_connection);
    SQLFreeHandle(SQL_HANDLE_ENV, m_environment);
}

bool RawOdbc::connect(const QString &connectionString, QString *error)
{
    std::vector<SQLWCHAR> text = wide(connectionString);
    const SQLRETURN rc = SQLDriverConnectW(m_connection, nullptr, text.data(), SQL_NTS, nullptr, 0,
                                           nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc)) {
        *error = diagnostic(SQL_HANDLE_DBC, m_connection);
        return false;
    }
    m_connected = true;
    return true;
}

long RawOdbc::run(const QString &sql)
{
    SQLHSTMT statement = SQL_NULL_HSTMT;
    SQLAllocHandle(SQL_HANDLE_STMT, m_connection, &statement);
    std::vector<SQLWCHAR> text = wide(sql);
    SQLRETURN rc = SQLExecDirectW(statement, text.data(), SQL_NTS);
    bool failed = !SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA;
    long rows = 0;
    SQLWCHAR buffer[2048];
    while (rc != SQL_NO_DATA && rc != SQL_ERROR && rc != SQL_INVALID_HANDLE) {
        SQLSMALLINT columns = 0;
        SQLNumResultCols(statement, &columns);
        while (columns > 0 && SQL_SUCCEEDED(SQLFetch(statement))) {
            ++rows;
            for (SQLUSMALLINT c = 1; c <= SQLUSMALLINT(columns); ++c) {
                SQLLEN indicator = 0;
                while (SQLGetData(statement, c, SQL_C_WCHAR, buffer, sizeof(buffer), &indicator) ==
                       SQL_SUCCESS_WITH_INFO) {
                }
            }
        }
        rc = SQLMoreResults(statement);
        if (rc == SQL_ERROR)
            failed = true;
    }
    SQLFreeHandle(SQL_HANDLE_STMT, statement);
    return failed ? -1 : rows;
}
