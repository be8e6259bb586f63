#include "odbchandle.h"

#include <QStringList>
#include <algorithm>

std::vector<DbDiagnostic> odbcDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle)
{
    std::vector<DbDiagnostic> records;
    if (!handle)
        return records;
    for (SQLSMALLINT record = 1;; ++record) {
        SQLWCHAR state[6] = {};
        SQLINTEGER native = 0;
        std::vector<SQLWCHAR> message(512);
        SQLSMALLINT length = 0;
        SQLRETURN rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                      SQLSMALLINT(message.size()), &length);
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(message.size())) {
            // The message did not fit; ask again with room for all of it.
            message.resize(size_t(length) + 1);
            rc = SQLGetDiagRecW(handleType, handle, record, state, &native, message.data(),
                                SQLSMALLINT(message.size()), &length);
        }
        if (!odbcSucceeded(rc))
            break;
        length = std::min<SQLSMALLINT>(length, SQLSMALLINT(message.size() - 1));
        records.push_back({odbcString(state, 5), int(native),
                           odbcStripMessageTags(odbcString(message.data(), length))});
    }
    return records;
}

QString odbcStripMessageTags(const QString &message)
{
    // Tags of the components between us and the server: unixODBC's driver
    // manager and FreeTDS (which names the server "SQL Server").
    static const QStringList tags = {QStringLiteral("[unixODBC]"),
                                     QStringLiteral("[Driver Manager]"),
                                     QStringLiteral("[FreeTDS]"), QStringLiteral("[SQL Server]")};
    qsizetype start = 0;
    for (bool found = true; found;) {
        found = false;
        for (const QString &tag : tags) {
            if (QStringView(message).sliced(start).startsWith(tag)) {
                start += tag.size();
                found = true;
            }
        }
    }
    return message.sliced(start);
}

namespace {

// Errors with which SQL Server closes a failed statement after the error
// that says why: "ALTER DATABASE statement failed.", "BACKUP/RESTORE
// DATABASE is terminating abnormally." and, at login, "Login failed for
// user" after "Cannot open database". The server sends the cause first,
// but FreeTDS ranks the records of one failure by message state and
// reverses records of equal state, so the order the driver gives does not
// tell which came first.
bool isSummaryError(int number)
{
    return number == 5069 || number == 3013 || number == 18456;
}

} // namespace

int odbcPrimaryRecord(const std::vector<DbDiagnostic> &records)
{
    int firstError = -1;
    int firstServerError = -1;
    for (int i = 0; i < int(records.size()); ++i) {
        const DbDiagnostic &d = records[size_t(i)];
        if (d.sqlState.startsWith(QLatin1String("01")))
            continue;
        if (d.nativeError != 0 && !isSummaryError(d.nativeError))
            return i;
        if (d.nativeError != 0 && firstServerError < 0)
            firstServerError = i;
        if (firstError < 0)
            firstError = i;
    }
    if (firstServerError >= 0)
        return firstServerError;
    if (firstError >= 0)
        return firstError;
    return records.empty() ? -1 : 0;
}

DbError odbcFailure(std::vector<DbDiagnostic> records, const QString &fallback)
{
    const int primary = odbcPrimaryRecord(records);
    if (primary < 0)
        return DbError(fallback);
    std::rotate(records.begin(), records.begin() + primary, records.begin() + primary + 1);
    QString description = records.front().message;
    return DbError(std::move(description), std::move(records));
}

void throwOdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const QString &action)
{
    throw odbcFailure(odbcDiagnostics(handleType, handle),
                      QStringLiteral("%1 failed without a diagnostic").arg(action));
}
