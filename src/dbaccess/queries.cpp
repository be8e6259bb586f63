#include "queries.h"

#include "dberror.h"

DbValue LookupValue(const QString &field, const QString &table, const QString &condition,
                    Connection &conn)
{
    const RecordSet rs = conn.query(QStringLiteral("select ") + field + QStringLiteral(" from ") +
                                    table + QStringLiteral(" where 1=1 and ") + condition);
    // An empty result is NULL without looking at the field, as the record
    // set is never read then.
    if (rs.isEmpty())
        return std::nullopt;
    return rs.value(0, field);
}

DbValue QueryValue(const QString &field, const QString &sql, Connection &conn)
{
    const RecordSet rs = conn.query(sql);
    if (rs.isEmpty())
        return QString();
    return rs.value(0, field);
}

QString NullToStr(const DbValue &value)
{
    return value.value_or(QString());
}

double NullToNum(const DbValue &value)
{
    if (!value || value->isEmpty())
        return 0;
    bool ok = false;
    const double number = value->trimmed().toDouble(&ok);
    if (!ok)
        throw DbError(QStringLiteral("类型不匹配: \"%1\"").arg(*value));
    return number;
}
