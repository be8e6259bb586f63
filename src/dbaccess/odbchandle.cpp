#include "odbchandle.h"

#include <QStringList>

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

QString odbcFailureDescription(const std::vector<DbDiagnostic> &diagnostics,
                               const QString &fallback)
{
    const DbDiagnostic *firstError = nullptr;
    for (const DbDiagnostic &d : diagnostics) {
        if (d.sqlState.startsWith(QLatin1String("01")))
            continue;
        if (d.nativeError != 0)
            return d.message;
        if (!firstError)
            firstError = &d;
    }
    if (firstError)
        return firstError->message;
    if (!diagnostics.empty())
        return diagnostics.front().message;
    return fallback;
}

void throwOdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const QString &action)
{
    std::vector<DbDiagnostic> records = odbcDiagnostics(handleType, handle);
    QString description = odbcFailureDescription(
        records, QStringLiteral("%1 failed without a diagnostic").arg(action));
    throw DbError(std::move(description), std::move(records));
}
