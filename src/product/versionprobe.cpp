// The product version probe and the installation folder.
#include "versionprobe.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlnames.h"
#include "platform/registry.h"

namespace {

QString literal(const QString &text)
{
    return QLatin1Char('\'') + SqlLiteral(text) + QLatin1Char('\'');
}

bool tableExists(const QString &name, Connection &conn)
{
    return !NullToStr(LookupValue(QStringLiteral("name"), QStringLiteral("sysobjects"),
                                  QStringLiteral("name=") + literal(name), conn))
                .isEmpty();
}

Connection &require(const std::shared_ptr<Connection> &conn, const char *what)
{
    if (!conn)
        throw DbError(QStringLiteral("没有%1连接").arg(QString::fromUtf8(what)));
    return *conn;
}

// The version query over the system database: UA_VersionUpdate wins over
// UA_UpgradeBatch; without either the query returns no rows.
QString versionQuery(Connection &system)
{
    QString sql = QStringLiteral("select cacc_id as iVer,cacc_id as cBatch from ua_account "
                                 "where 1=0");
    if (tableExists(QStringLiteral("UA_UpgradeBatch"), system))
        sql = QStringLiteral("select REPLACE(REPLACE(iVer,'85','8.5'),'0','') as iVer,cBatch from "
                             "UA_UpgradeBatch order by iVer desc,iIndex desc");
    if (tableExists(QStringLiteral("UA_VersionUpdate"), system))
        sql = QStringLiteral("select top 1 cVersionNo as iVer,'' as cBatch from UA_VersionUpdate "
                             "order by AutoID desc");
    return sql;
}

void openNewestAccount(AppState &app, Connection &system)
{
    if (app.AccountConn && app.AccountConn->isOpen())
        return;
    const RecordSet names = system.query(
        QStringLiteral("select name from master..sysdatabases where name like 'ZADUDO_%' order "
                       "by crdate desc"));
    for (int row = 0; row < names.rowCount(); ++row) {
        std::shared_ptr<Connection> conn =
            OpenSQLConn(app, NullToStr(names.value(row, QStringLiteral("name"))));
        if (conn)
            app.AccountConn = conn;
        if (conn && conn->isOpen())
            return;
    }
}

} // namespace

bool ReadProductVersion(AppState &app, ProductVersionRecord &record)
{
    record = {};
    try {
        Connection &system = require(app.SystemConn, "系统数据库");
        const RecordSet versions = system.query(versionQuery(system));
        if (!versions.isEmpty()) {
            record.version = NullToStr(versions.value(0, QStringLiteral("iVer")));
            record.batch = NullToStr(versions.value(0, QStringLiteral("cBatch")));
            if (record.version.contains(QLatin1String("8.2190501")))
                record.version = QStringLiteral("8.2190501");
            return true;
        }
        openNewestAccount(app, system);
        Connection &account = require(app.AccountConn, "账套数据库");
        QString version =
            NullToStr(LookupValue(QStringLiteral("cValue"), QStringLiteral("Accinformation"),
                                  QStringLiteral("cSysID='AA' and cID='99'"), account));
        while (version.endsWith(u'0'))
            version.chop(1);
        record.version = version;
        record.batch =
            NullToStr(LookupValue(QStringLiteral("cCaption"), QStringLiteral("Accinformation"),
                                  QStringLiteral("cSysID='AA' and cID='100'"), account));
    } catch (const DbError &error) {
        app.LastError = error.description();
        return false;
    }
    return true;
}

QString ProbeProductEdition(AppState &app)
{
    app.LastError.clear();
    ProductVersionRecord record;
    if (!ReadProductVersion(app, record))
        return {};
    try {
        return NullToStr(LookupValue(
            QStringLiteral("Version"), QStringLiteral("Product"),
            QStringLiteral("VersionFlag=") + literal(record.version) +
                QStringLiteral(" and iif(VersionBatchFlag is null,'',VersionBatchFlag)=") +
                literal(record.batch),
            require(app.ConfigConn, "配置数据库")));
    } catch (const DbError &error) {
        app.LastError = error.description();
    }
    return {};
}

QString ProductInstallFolder(AppState &app, QString *probed)
{
    const QString edition = ProbeProductEdition(app);
    if (probed)
        *probed = edition;
    try {
        Connection &config = require(app.ConfigConn, "配置数据库");
        const QString condition = QStringLiteral("Version=") + literal(edition);
        const QString path = NullToStr(LookupValue(QStringLiteral("RegInstPath"),
                                                   QStringLiteral("Product"), condition, config));
        const QString name = NullToStr(LookupValue(QStringLiteral("RegInstName"),
                                                   QStringLiteral("Product"), condition, config));
        if (path.isEmpty())
            return {};
        return ReadRegString(*app.LocalRegistry, path, name);
    } catch (const DbError &error) {
        app.LastError = error.description();
    }
    return {};
}

QString VersionCommandText(AppState &app)
{
    const QString edition = ProbeProductEdition(app);
    app.ProductKind = edition;
    return QStringLiteral("青禾版本:") + edition;
}

QString InstallPathCommandText(AppState &app)
{
    QString edition;
    const QString folder = ProductInstallFolder(app, &edition);
    app.ProductKind = edition;
    return QStringLiteral("安装路径:") + folder;
}
