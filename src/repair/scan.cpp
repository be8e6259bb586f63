#include "scan.h"

#include "dbaccess/dberror.h"
#include "dbaccess/queries.h"

namespace {

const QString S1 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_id as 账套号,b.cAcc_Name as "
    "账套名称,right(a.name,4) as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master.sys.sysdatabases as a left join ZOZoriru..UA_Account as b on "
    "substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
    "DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
const QString S2 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_Num as 账套号,b.cAcc_Name as "
    "账套名称,b.iYear as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master.sys.sysdatabases as a left join RXVSystem..EAP_Account as b on a.name=b.DsName where "
    "name like 'rxvdata_%' and DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
const QString S3 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,NULL as 空,a.name as 数据库,NULL as "
    "空,a.filename as 路径,cast('' as varchar(100)) as 报告 from master.sys.sysdatabases as a "
    "where DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
const QString S4 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_id as 账套号,b.cAcc_Name as "
    "账套名称,right(a.name,4) as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master..sysdatabases as a left join ZOZoriru..UA_Account as b on "
    "substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
    "(isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)");
const QString S5 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_Num as 账套号,b.cAcc_Name as "
    "账套名称,b.iYear as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master..sysdatabases as a left join RXVSystem..EAP_Account as b on a.name=b.DsName where "
    "name like 'rxvdata_%' and (isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)");
const QString S6 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,NULL as 空,a.name as 数据库,NULL as "
    "空,a.filename as 路径,cast('' as varchar(100)) as 报告 from master..sysdatabases as a where "
    "(isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)");

// The family statements join the server's list of databases, in the
// server's collation, to the product's account table, in its database's.
// Databases created on an older server and attached to one installed with
// another collation make that join fail with 468; the second form of the
// join compares both sides in the current database's (master's) collation.
const std::pair<QString, QString> CollatedJoins[] = {
    {QStringLiteral(" on substring(a.name,8,3)=b.cacc_id "),
     QStringLiteral(" on substring(a.name,8,3) COLLATE DATABASE_DEFAULT=b.cacc_id COLLATE "
                    "DATABASE_DEFAULT ")},
    {QStringLiteral(" on a.name=b.DsName "),
     QStringLiteral(" on a.name COLLATE DATABASE_DEFAULT=b.DsName COLLATE DATABASE_DEFAULT ")},
};

constexpr int CollationConflict = 468;

// The statement with its join collated; empty text for one without a join.
QString collatedJoin(const QString &statement)
{
    for (const auto &[join, collated] : CollatedJoins) {
        if (statement.contains(join)) {
            QString result = statement;
            return result.replace(join, collated);
        }
    }
    return {};
}

bool isCollationConflict(const DbError &error)
{
    for (const DbDiagnostic &diagnostic : error.diagnostics()) {
        if (diagnostic.nativeError == CollationConflict)
            return true;
    }
    return false;
}

// Runs the listing; a join that fails on a collation conflict runs once
// more with both sides collated alike.
RecordSet runListing(Connection &conn, const QString &statement)
{
    try {
        return conn.query(statement);
    } catch (const DbError &error) {
        const QString collated = collatedJoin(statement);
        if (collated.isEmpty() || !isCollationConflict(error))
            throw;
        return conn.query(collated);
    }
}

Connection &masterConnection(const AppState &app)
{
    if (!app.MasterConn)
        throw DbError(QStringLiteral("连接未打开"));
    return *app.MasterConn;
}

bool databaseExists(const QString &catalogue, const QString &condition, Connection &conn)
{
    return !NullToStr(LookupValue(QStringLiteral("name"), catalogue, condition, conn)).isEmpty();
}

// One generation's choice: the family statements by the system databases
// present, the generic one when no product kind is known. The generic one
// also covers a product kind whose system database is missing: the family
// statements would name a database that does not exist.
QString chooseForGeneration(const AppState &app, const QString &catalogue, const QString &family,
                            const QString &familyPlus, const QString &generic)
{
    Connection &conn = masterConnection(app);
    QString chosen;
    if (databaseExists(catalogue, QStringLiteral("name='zozoriru'"), conn))
        chosen = family;
    if (databaseExists(catalogue, QStringLiteral("name='rxvsystem'"), conn))
        chosen = familyPlus;
    if (app.ProductKind.isEmpty() || chosen.isEmpty())
        chosen = generic;
    return chosen;
}

} // namespace

QString ChooseScanStatement(const AppState &app)
{
    QString statement;
    if (app.Generation == ServerGeneration::Sql2005AndLater)
        statement = chooseForGeneration(app, QStringLiteral("sys.databases"), S1, S2, S3);
    if (app.Generation == ServerGeneration::Sql2000)
        statement = chooseForGeneration(app, QStringLiteral("sysdatabases"), S4, S5, S6);
    return statement;
}

void LoadAcc(AppState &app, AbnormalDatabaseModel &model)
{
    model.clear();
    const QString statement = ChooseScanStatement(app);
    if (statement.isEmpty())
        throw DbError(
            QStringLiteral("无法识别服务器版本“%1”，未能选择检测语句").arg(app.ServerVersion));

    const RecordSet rs = runListing(masterConnection(app), statement);

    std::vector<QStringList> rows;
    rows.reserve(size_t(rs.rowCount()));
    for (const std::vector<DbValue> &values : rs.rows()) {
        QStringList row;
        row.reserve(AbnormalDatabaseModel::ColumnCount);
        for (const DbValue &value : values)
            row.append(NullToStr(value));
        rows.push_back(std::move(row));
    }
    const int count = int(rows.size());
    model.setScanResult(rs.fields(), std::move(rows));

    if (count != 0)
        model.setReport(QStringLiteral("发现%1个异常数据库").arg(count), ReportColour::Red);
    else
        model.setReport(QStringLiteral("未发现任何异常数据库"), ReportColour::Blue);
}
