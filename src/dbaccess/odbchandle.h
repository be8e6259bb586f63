#pragma once
// Owners of ODBC handles (environment, connection, statement) and the reading
// of their diagnostic records. Only the ODBC layer's own sources include this
// header, so the driver manager's macros stay out of the rest of the system.

#include "dberror.h"

#include <QString>
#include <sql.h>
#include <sqlext.h>
#include <utility>

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC must use UTF-16 SQLWCHAR");

// One allocated ODBC handle of the given type, freed with its owner.
// Move-only, so a handle is freed exactly once.
template <SQLSMALLINT Type> class OdbcHandle
{
public:
    OdbcHandle() = default;
    explicit OdbcHandle(SQLHANDLE handle) : m_handle(handle) {}
    OdbcHandle(const OdbcHandle &) = delete;
    OdbcHandle &operator=(const OdbcHandle &) = delete;
    OdbcHandle(OdbcHandle &&other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}
    OdbcHandle &operator=(OdbcHandle &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_handle = std::exchange(other.m_handle, nullptr);
        }
        return *this;
    }
    ~OdbcHandle() { reset(); }

    SQLHANDLE get() const { return m_handle; }
    explicit operator bool() const { return m_handle != nullptr; }
    static constexpr SQLSMALLINT type() { return Type; }

    void reset()
    {
        if (m_handle)
            SQLFreeHandle(Type, std::exchange(m_handle, nullptr));
    }

private:
    SQLHANDLE m_handle = nullptr;
};

using OdbcEnvironmentHandle = OdbcHandle<SQL_HANDLE_ENV>;
using OdbcConnectionHandle = OdbcHandle<SQL_HANDLE_DBC>;
using OdbcStatementHandle = OdbcHandle<SQL_HANDLE_STMT>;

// Every diagnostic record of the handle, in the driver's order.
std::vector<DbDiagnostic> odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle);

// A driver message without the "[vendor][component][data source]" tags that
// ODBC puts in front, so the server's own text is left.
QString odbcStripMessageTags(const QString &message);

// The failure that the records describe. Its description is the message of
// the record that names the cause, and that record is put first; all
// records are kept. See odbcPrimaryRecord.
DbError odbcFailure(std::vector<DbDiagnostic> records, const QString &fallback);

// The failure of a statement: as odbcFailure, but the description holds
// every message the server sent for it, informational ones included, in the
// order the server sent them, one a line. A failure of the link to the
// server (also one after which the server ended the session for an error of
// severity 20 or more: the driver then reads the end of the stream) reads
// "连接失败：" and the driver's text, then the server's messages, and marks
// the session as ended (DbError::sessionEnded). connectionDead: the driver
// reports the connection dead (SQL_ATTR_CONNECTION_DEAD) whatever the
// records say.
DbError odbcStatementFailure(std::vector<DbDiagnostic> records, const QString &fallback,
                             bool connectionDead = false);

// The records in the order the server sent them.
std::vector<DbDiagnostic> odbcServerOrder(const std::vector<DbDiagnostic> &records);

// True for a record that says the link to the server failed.
bool odbcIsLinkFailure(const DbDiagnostic &record);

// Index of the record that names the cause of a failure, -1 when there are
// no records: the first error rather than warning or informational message
// (SQLSTATE class 01), preferring a server error (one with a number) that
// is not a mere summary of another.
int odbcPrimaryRecord(const std::vector<DbDiagnostic> &records);

// Raises DbError with the handle's diagnostic records; `action` names the
// call for the rare failure without any record.
[[noreturn]] void throwOdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const QString &action);

inline bool odbcSucceeded(SQLRETURN rc)
{
    return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

// QString holds UTF-16, as SQLWCHAR does on unixODBC.
inline SQLWCHAR *odbcText(const QString &text)
{
    return const_cast<SQLWCHAR *>(reinterpret_cast<const SQLWCHAR *>(text.utf16()));
}
inline QString odbcString(const SQLWCHAR *text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}
