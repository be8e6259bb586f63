#include "dbstate.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"

namespace {

const QString Normal = QStringLiteral("正常");

// A failure never reads as success, even one without a description.
void recordFailure(QString &lastError, const QString &description)
{
    if (lastError.isEmpty())
        lastError = description;
}

} // namespace

QString GetDBState_2000(const QString &database, Connection &conn, QString &lastError)
{
    static const std::pair<const char *, const char16_t *> flags[] = {
        {"IsReadOnly", u"只读\\"},      {"IsSingleUser", u"单用户\\"}, {"IsShutdown", u"置疑\\"},
        {"IsEmergencyMode", u"紧急\\"}, {"IsInStandBy", u"只读\\"},    {"IsDetached", u"脱机\\"},
        {"IsDboOnly", u"DBO\\"},        {"IsInLoad", u"装载\\"},       {"IsInRecovery", u"恢复\\"},
        {"IsOffline", u"脱机\\"},       {"IsSuspect", u"可疑\\"},
    };
    try {
        QString words;
        for (const auto &[property, word] : flags) {
            const QString sql = QStringLiteral("select DATABASEPROPERTY(name,'") +
                                QLatin1String(property) +
                                QStringLiteral("') as Status from master.dbo.sysdatabases where "
                                               "name='") +
                                SqlLiteral(database) + QLatin1Char('\'');
            if (NullToNum(QueryValue(QStringLiteral("Status"), sql, conn)) == 1)
                words += QString::fromUtf16(word);
        }
        if (words.isEmpty())
            return Normal;
        words.chop(1);
        return words;
    } catch (const std::exception &error) {
        recordFailure(lastError, describe(error));
    }
    return Normal;
}

QString GetDBState_2005(const QString &database, Connection &conn, QString &lastError)
{
    // The words and the name are Unicode literals (N'…'): on a server whose
    // default collation has no Chinese code page, a plain literal comes back
    // as question marks.
    const QString sql = QStringLiteral("SELECT") + QStringLiteral(" case DATABASEPROPERTYEX (N'") +
                        SqlLiteral(database) + QStringLiteral("', 'Status')") +
                        QStringLiteral(" when 'ONLINE' then N'在线'") +
                        QStringLiteral(" when 'OFFLINE'  then N'脱机'") +
                        QStringLiteral(" when 'RESTORING'  then N'还原'") +
                        QStringLiteral(" when 'RECOVERING'  then N'恢复'") +
                        QStringLiteral(" when 'SUSPECT'  then N'置疑'") +
                        QStringLiteral(" when 'EMERGENCY'  then N'紧急只读状态'") +
                        QStringLiteral(" Else N'正常' end as cValue");
    try {
        return NullToStr(QueryValue(QStringLiteral("cvalue"), sql, conn));
    } catch (const std::exception &error) {
        recordFailure(lastError, describe(error));
    }
    return Normal;
}

QString GetDBState(ServerGeneration generation, const QString &database, Connection &conn,
                   QString &lastError)
{
    QString state;
    if (generation == ServerGeneration::Sql2000)
        state = GetDBState_2000(database, conn, lastError);
    if (generation == ServerGeneration::Sql2005AndLater)
        state = GetDBState_2005(database, conn, lastError);
    return state;
}

QString GetUserAccess_2005(const QString &database, Connection &conn, QString &lastError)
{
    const QString sql = QStringLiteral("select DATABASEPROPERTYEX(N'") + SqlLiteral(database) +
                        QStringLiteral("','UserAccess') as UserAccess");
    try {
        return NullToStr(QueryValue(QStringLiteral("UserAccess"), sql, conn));
    } catch (const std::exception &error) {
        recordFailure(lastError, describe(error));
    }
    return {};
}

std::optional<bool> DatabaseExists(const QString &database, Connection &conn, QString &lastError)
{
    const QString sql = QStringLiteral("select name from master.dbo.sysdatabases where name=N'") +
                        SqlLiteral(database) + QLatin1Char('\'');
    try {
        return !NullToStr(QueryValue(QStringLiteral("name"), sql, conn)).isEmpty();
    } catch (const std::exception &error) {
        recordFailure(lastError, describe(error));
    }
    return std::nullopt;
}
