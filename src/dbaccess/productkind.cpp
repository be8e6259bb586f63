#include "productkind.h"

#include "queries.h"

QString GetProductKind(const QString &loginVersion, ServerGeneration generation,
                       Connection &masterConn)
{
    if (!loginVersion.isEmpty())
        return loginVersion;

    const QString catalogue = generation == ServerGeneration::Sql2000
                                  ? QStringLiteral("sysdatabases")
                                  : QStringLiteral("sys.databases");
    QString kind;
    if (!NullToStr(LookupValue(QStringLiteral("name"), catalogue, QStringLiteral("name='zozoriru'"),
                               masterConn))
             .isEmpty())
        kind = QStringLiteral("V");
    if (!NullToStr(LookupValue(QStringLiteral("name"), catalogue,
                               QStringLiteral("name='rxvsystem'"), masterConn))
             .isEmpty())
        kind = QStringLiteral("V+");
    return kind;
}

QString SystemDBName(const QString &productKind)
{
    if (productKind == QLatin1String("R2") || productKind == QLatin1String("R5") ||
        productKind == QLatin1String("W9"))
        return QStringLiteral("ZOZoriru");
    if (productKind == QLatin1String("V"))
        return QStringLiteral("ZOZoriru");
    if (productKind == QLatin1String("V+"))
        return QStringLiteral("RXVSystem");
    return QStringLiteral("master");
}
