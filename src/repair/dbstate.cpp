#include "dbstate.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"

#include <QHash>

namespace {

const QString Normal = QStringLiteral("正常");

// The probe's flags of SQL Server 2000 and their words, in the probe's order.
const std::pair<const char *, const char16_t *> Flags2000[] = {
    {"IsReadOnly", u"只读\\"},      {"IsSingleUser", u"单用户\\"}, {"IsShutdown", u"置疑\\"},
    {"IsEmergencyMode", u"紧急\\"}, {"IsInStandBy", u"只读\\"},    {"IsDetached", u"脱机\\"},
    {"IsDboOnly", u"DBO\\"},        {"IsInLoad", u"装载\\"},       {"IsInRecovery", u"恢复\\"},
    {"IsOffline", u"脱机\\"},       {"IsSuspect", u"可疑\\"},
};

// A failure never reads as success, even one without a description.
void recordFailure(QString &lastError, const QString &description)
{
    if (lastError.isEmpty())
        lastError = description;
}

} // namespace

QString GetDBState_2000(const QString &database, Connection &conn, QString &lastError)
{
    try {
        QString words;
        for (const auto &[property, word] : Flags2000) {
            const QString sql = QStringLiteral("select DATABASEPROPERTY(name,'") +
                                QLatin1String(property) +
                                QStringLiteral("') as Status from master.dbo.sysdatabases where "
                                               "name=N'") +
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

QString ServiceStateQuery(ServerGeneration generation, const QString &database)
{
    const QString name = SqlLiteral(database);
    if (generation != ServerGeneration::Sql2000)
        return QStringLiteral("select DATABASEPROPERTYEX(N'") + name +
               QStringLiteral("','Status') as Status, DATABASEPROPERTYEX(N'") + name +
               QStringLiteral("','UserAccess') as UserAccess");
    QString sql = QStringLiteral("select ");
    for (const auto &[property, word] : Flags2000) {
        sql += QStringLiteral("DATABASEPROPERTY(a.name,'") + QLatin1String(property) +
               QStringLiteral("') as ") + QLatin1String(property) + QStringLiteral(", ");
    }
    return sql +
           QStringLiteral("b.value as AllowUpdates from master.dbo.sysdatabases as a "
                          "inner join master.dbo.syscurconfigs as b on b.config=102 "
                          "where a.name=N'") +
           name + QLatin1Char('\'');
}

ServiceState ReadServiceState(ServerGeneration generation, const QString &database,
                              Connection &conn)
{
    const RecordSet records = conn.query(ServiceStateQuery(generation, database));
    ServiceState service;
    if (records.isEmpty())
        return service;
    if (generation == ServerGeneration::Sql2000) {
        service.found = true;
        QString words;
        for (const auto &[property, word] : Flags2000) {
            if (NullToNum(records.value(0, QLatin1String(property))) == 1)
                words += QString::fromUtf16(word);
        }
        words.chop(1);
        service.allowUpdates = int(NullToNum(records.value(0, QStringLiteral("AllowUpdates"))));
        service.inService = words.isEmpty() && service.allowUpdates == 0;
        service.text = words.isEmpty() ? Normal : words;
        return service;
    }
    const DbValue &status = records.value(0, QStringLiteral("Status"));
    if (!status.has_value())
        return service;
    service.found = true;
    const QString state = NullToStr(status);
    const QString access = NullToStr(records.value(0, QStringLiteral("UserAccess")));
    service.inService = state == QLatin1String("ONLINE") && access == QLatin1String("MULTI_USER");
    static const QHash<QString, QString> words = {
        {QStringLiteral("ONLINE"), QStringLiteral("在线")},
        {QStringLiteral("OFFLINE"), QStringLiteral("脱机")},
        {QStringLiteral("RESTORING"), QStringLiteral("还原")},
        {QStringLiteral("RECOVERING"), QStringLiteral("恢复")},
        {QStringLiteral("SUSPECT"), QStringLiteral("置疑")},
        {QStringLiteral("EMERGENCY"), QStringLiteral("紧急只读状态")}};
    service.text = words.value(state, state);
    if (!access.isEmpty())
        service.text += QStringLiteral("，") + access;
    return service;
}
