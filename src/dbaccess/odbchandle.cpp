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
// but FreeTDS ranks the records of one failure by severity (most severe
// first, informational last), so the order the driver gives does not tell
// which came first.
bool isSummaryError(int number)
{
    return number == 5069 || number == 3013 || number == 18456;
}

} // namespace

// FreeTDS ranks the records of one failure by the server's severity, most
// severe first, keeping the order of equal ones, and puts informational
// messages (class 01) last; the severity itself does not reach the
// application through the driver manager. So the server's order cannot be
// read back exactly. It is approached the way SQL Server sends a failure:
// informational messages first (the file-activation lines before the error
// they explain), then the errors in the driver's order with the summaries
// ("ALTER DATABASE statement failed." ...) last.
std::vector<DbDiagnostic> odbcServerOrder(const std::vector<DbDiagnostic> &records)
{
    std::vector<DbDiagnostic> ordered;
    ordered.reserve(records.size());
    for (const DbDiagnostic &d : records) {
        if (d.sqlState.startsWith(QLatin1String("01")))
            ordered.push_back(d);
    }
    for (const DbDiagnostic &d : records) {
        if (!d.sqlState.startsWith(QLatin1String("01")) && !isSummaryError(d.nativeError))
            ordered.push_back(d);
    }
    for (const DbDiagnostic &d : records) {
        if (!d.sqlState.startsWith(QLatin1String("01")) && isSummaryError(d.nativeError))
            ordered.push_back(d);
    }
    return ordered;
}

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

bool odbcIsLinkFailure(const DbDiagnostic &record)
{
    // 08S01 communication link failure, 08001 unable to connect, 08003
    // connection not open, 08007 link failed during a transaction.
    if (record.sqlState.startsWith(QLatin1String("08")))
        return true;
    // FreeTDS's own errors for a lost link, which it reports under other
    // states: 20002 connection failed, 20004 read failed, 20006 write
    // failed, 20009 unable to connect, 20017 unexpected EOF, 20020 bad
    // token (the stream is out of step). Its time-out (20003) is not one:
    // the statement is cancelled and the session goes on.
    static const int linkErrors[] = {20002, 20004, 20006, 20009, 20017, 20020};
    return std::find(std::begin(linkErrors), std::end(linkErrors), record.nativeError) !=
           std::end(linkErrors);
}

namespace {

bool isServerMessage(const DbDiagnostic &record)
{
    return record.nativeError != 0 && !odbcIsLinkFailure(record);
}

} // namespace

DbError odbcStatementFailure(std::vector<DbDiagnostic> records, const QString &fallback,
                             bool connectionDead)
{
    QStringList lines;
    for (const DbDiagnostic &d : odbcServerOrder(records)) {
        if (isServerMessage(d) && !d.message.isEmpty())
            lines.append(d.message);
    }
    QString linkText;
    for (const DbDiagnostic &d : records) {
        if (odbcIsLinkFailure(d)) {
            linkText = d.message;
            break;
        }
    }
    const bool linkFailure = !linkText.isEmpty() || connectionDead ||
                             std::any_of(records.begin(), records.end(), [](const DbDiagnostic &d) {
                                 return odbcIsLinkFailure(d);
                             });
    const DbError primary = odbcFailure(records, fallback);
    if (!linkFailure) {
        // The server's messages in the order it sent them; the driver's own
        // description only when the server sent none.
        return DbError(lines.isEmpty() ? primary.description() : lines.join(QLatin1Char('\n')),
                       primary.diagnostics());
    }
    if (linkText.isEmpty()) {
        for (const DbDiagnostic &d : records) {
            if (!isServerMessage(d) && !d.message.isEmpty()) {
                linkText = d.message;
                break;
            }
        }
    }
    if (linkText.isEmpty())
        linkText = QStringLiteral("未知错误");
    // The session ended, by the network or by the server after an error of
    // severity 20 or more: the driver's text first, then what the server
    // said before it went.
    lines.prepend(QStringLiteral("连接失败：") + linkText);
    DbError error(lines.join(QLatin1Char('\n')), primary.diagnostics());
    error.setSessionEnded(true);
    return error;
}

void throwOdbcError(SQLSMALLINT handleType, SQLHANDLE handle, const QString &action)
{
    throw odbcFailure(odbcDiagnostics(handleType, handle),
                      QStringLiteral("%1 failed without a diagnostic").arg(action));
}
