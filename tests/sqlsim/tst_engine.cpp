// Queries through the engine interface: expressions and functions, the
// repair tool's scan and probe statements on 2000 and 2005, user tables,
// batches and syntax errors.
#include "tst_engine_support.h"

#include <atomic>
#include <thread>

using namespace sqlsim;
using namespace enginetest;

namespace {

// A 2005 server with both product families, accounts with and without
// account rows, and databases in every state the scan distinguishes.
const QByteArray server2005 = R"json({
    "version": "9.00.3042.00", "edition": "Express Edition",
    "logins": [{"name": "sa", "password": "pw", "sysadmin": true},
               {"name": "clerk", "password": "pw"}],
    "databases": [
      {"name": "ZOZoriru", "tables": [{"name": "UA_Account",
        "columns": [{"name": "cAcc_Id", "type": "nvarchar(3)"},
                    {"name": "cAcc_Name", "type": "nvarchar(60)"}],
        "rows": [["001", "示范账套"], ["002", "北京分公司"], ["003", "上海"]]},
        {"name": "UA_Period", "columns": [{"name": "cAcc_Id", "type": "nvarchar(3)"},
                                          {"name": "iYear", "type": "int"}],
         "rows": [["001", 2009], ["001", 2009], ["001", 2010], ["002", 2009]]},
        {"name": "UA_UpgradeBatch", "columns": [{"name": "iVer", "type": "nvarchar(10)"},
                                                {"name": "cBatch", "type": "nvarchar(10)"},
                                                {"name": "iIndex", "type": "int"}],
         "rows": [["850", "a", 1], ["861", "b", 2], ["850", "c", 3]]}]},
      {"name": "RXVSystem", "tables": [{"name": "EAP_Account",
        "columns": [{"name": "cAcc_Num", "type": "nvarchar(10)"},
                    {"name": "cAcc_Name", "type": "nvarchar(60)"},
                    {"name": "iYear", "type": "int"},
                    {"name": "DsName", "type": "nvarchar(128)"}],
        "rows": [["101", "集团", 2010, "rxvdata_101_2010"]]}]},
      {"name": "ZADUDO_001_2009", "state": "SUSPECT"},
      {"name": "ZADUDO_002_2009", "state": "EMERGENCY"},
      {"name": "ZADUDO_003_2010", "tables": [{"name": "Vouch",
        "columns": [{"name": "id", "type": "int"}, {"name": "digest", "type": "nvarchar(20)"}],
        "rows": [[3, "c"], [1, "a"], [2, null]]}]},
      {"name": "ZADUDO_004_2010", "state": "SUSPECT"},
      {"name": "ZADUDO_005_2010", "state": "OFFLINE"},
      {"name": "ZADUDO_006_2010", "state": "RESTORING"},
      {"name": "rxvdata_101_2010", "state": "SUSPECT"},
      {"name": "rxvdata_102_2010"},
      {"name": "Other", "state": "EMERGENCY"}
    ]})json";

// The same families on 2000, with the status bits the 2000 scan reads.
const QByteArray server2000 = R"json({
    "version": "8.00.2039",
    "logins": [{"name": "sa", "password": "pw", "sysadmin": true}],
    "databases": [
      {"name": "ZOZoriru", "tables": [{"name": "UA_Account",
        "columns": [{"name": "cAcc_Id", "type": "nvarchar(3)"},
                    {"name": "cAcc_Name", "type": "nvarchar(60)"}],
        "rows": [["001", "示范账套"], ["002", "北京分公司"]]}]},
      {"name": "RXVSystem", "tables": [{"name": "EAP_Account",
        "columns": [{"name": "cAcc_Num", "type": "nvarchar(10)"},
                    {"name": "cAcc_Name", "type": "nvarchar(60)"},
                    {"name": "iYear", "type": "int"},
                    {"name": "DsName", "type": "nvarchar(128)"}],
        "rows": [["101", "集团", 2010, "rxvdata_101_2010"]]}]},
      {"name": "ZADUDO_001_2009", "flags": ["shutdown"]},
      {"name": "ZADUDO_002_2009", "status": -32768},
      {"name": "ZADUDO_003_2010"},
      {"name": "ZADUDO_004_2010", "flags": ["standby"]},
      {"name": "ZADUDO_005_2010", "flags": ["offline", "readonly"]},
      {"name": "rxvdata_101_2010", "flags": ["suspect"]},
      {"name": "Other", "flags": ["suspect", "shutdown"]}
    ]})json";

// The scan statements of the tool, exactly as it sends them.
const char *const scanS1 =
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_id as 账套号,b.cAcc_Name as "
    "账套名称,right(a.name,4) as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master.sys.sysdatabases as a left join ZOZoriru..UA_Account as b on "
    "substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
    "DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')";
const char *const scanS2 =
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_Num as 账套号,b.cAcc_Name as "
    "账套名称,b.iYear as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master.sys.sysdatabases as a left join RXVSystem..EAP_Account as b on a.name=b.DsName "
    "where name like 'rxvdata_%' and DATABASEPROPERTYEX(name,'Status') in "
    "('EMERGENCY','SUSPECT')";
const char *const scanS3 =
    "select a.name as DB,cast('' as varchar(100)) as 选择,NULL as 空,a.name as 数据库,NULL as "
    "空,a.filename as 路径,cast('' as varchar(100)) as 报告 from master.sys.sysdatabases as a "
    "where DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')";
const char *const scanS4 =
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_id as 账套号,b.cAcc_Name as "
    "账套名称,right(a.name,4) as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master..sysdatabases as a left join ZOZoriru..UA_Account as b on "
    "substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
    "(isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)";
const char *const scanS5 =
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_Num as 账套号,b.cAcc_Name as "
    "账套名称,b.iYear as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master..sysdatabases as a left join RXVSystem..EAP_Account as b on a.name=b.DsName where "
    "name like 'rxvdata_%' and (isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)";
const char *const scanS6 =
    "select a.name as DB,cast('' as varchar(100)) as 选择,NULL as 空,a.name as 数据库,NULL as "
    "空,a.filename as 路径,cast('' as varchar(100)) as 报告 from master..sysdatabases as a "
    "where (isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)";

QString probe2005(const QString &database)
{
    return QStringLiteral("SELECT case DATABASEPROPERTYEX (N'") + database +
           QStringLiteral("', 'Status') when 'ONLINE' then N'在线' when 'OFFLINE'  then N'脱机' "
                          "when 'RESTORING'  then N'还原' when 'RECOVERING'  then N'恢复' when "
                          "'SUSPECT'  then N'置疑' when 'EMERGENCY'  then N'紧急只读状态' Else "
                          "N'正常' end as cValue");
}

// The 2005 state probe with plain '…' literals in place of N'…', so that its Chinese
// state words are non-Unicode text that the collation's code page decides.
QString plainProbe2005(const QString &database)
{
    return QString(probe2005(database)).replace(QStringLiteral("N'"), QStringLiteral("'"));
}

QString probe2000(const QString &property, const QString &database)
{
    return QStringLiteral("select DATABASEPROPERTY(name,'%1') as Status from "
                          "master.dbo.sysdatabases where name='%2'")
        .arg(property, database);
}

} // namespace

class EngineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void scalar_data();
    void scalar();
    void resultColumns_data();
    void resultColumns();
    void rows_data();
    void rows();
    void catalogueLookups_data();
    void catalogueLookups();
    void userTables();
    void tempdbCatalogue();
    void batches();
    void errors_data();
    void errors();
    void concurrentSessions();

private:
    Server m_2005;
    Server m_2000;
    Session m_session2005;
    Session m_session2000;
};

void EngineTest::initTestCase()
{
    QVERIFY2(m_2005.start(server2005), qPrintable(m_2005.error()));
    QVERIFY2(m_2000.start(server2000), qPrintable(m_2000.error()));
    QVERIFY(m_2005.connect(m_session2005));
    QVERIFY(m_2000.connect(m_session2000));
}

void EngineTest::scalar_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected"); // the first row, cells joined by |

    QTest::newRow("literals") << false << "select 1, -5, 'it''s', N'账套', NULL"
                              << "1|-5|it's|账套|<NULL>";
    QTest::newRow("version query of the tool")
        << false
        << "SELECT  SERVERPROPERTY('productversion') as productversion,SERVERPROPERTY "
           "('edition') as version"
        << "9.00.3042.00|Express Edition";
    QTest::newRow("2000 version") << true << "select SERVERPROPERTY('ProductVersion')"
                                  << "8.00.2039";
    QTest::newRow("product level") << false << "select SERVERPROPERTY('productlevel')"
                                   << "SP2";
    QTest::newRow("unknown server property") << false << "select SERVERPROPERTY('nonsense')"
                                             << "<NULL>";
    QTest::newRow("string functions")
        << false
        << "select substring('ZADUDO_001_2009',8,3), right('ZADUDO_001_2009',4), left('abc',2), "
           "upper('ab'), lower('AB'), ltrim('  a'), rtrim('a  ') + '#', len('ab  '), "
           "replace('aXbx','x','-')"
        << "001|2009|ab|AB|ab|a|a#|2|a-b-";
    QTest::newRow("substring past the ends")
        << false << "select substring('abc',0,2), substring('abc',3,9)"
        << "a|c";
    QTest::newRow("cast") << false
                          << "select cast('' as varchar(100)), cast('12' as int) + 1, "
                             "cast(12345 as nvarchar(2)), cast(7 as varchar)"
                          << "|13|12|7";
    QTest::newRow("convert") << false << "select convert(varchar(2), 12345), convert(int, '7')"
                             << "12|7";
    QTest::newRow("isnull") << false << "select isnull(NULL, 'x'), isnull('y', 'x')"
                            << "x|y";
    QTest::newRow("arithmetic and concatenation")
        << false << "select 2+3*4, (2+3)*4, 7/2, 7%2, 'a'+'b', -(3)"
        << "14|20|3|1|ab|-3";
    QTest::newRow("simple case") << false
                                 << "select case 2 when 1 then 'a' when 2 then 'b' else 'c' end"
                                 << "b";
    QTest::newRow("searched case without else")
        << false << "select case when 1=0 then 'a' end, case when 1=1 then 'z' end"
        << "<NULL>|z";
    QTest::newRow("predicates")
        << false
        << "select 1 where 'abc' like 'A%' and 'abc' not like '_c%' and 'a_c' like 'a[_]c' and 3 "
           "in (1,2,3) and 4 not in (1,2) and NULL is null and 1 is not null and not (1=2 or "
           "2=3) and 2 between 1 and 3 and 'ABC  ' = 'abc' and 'b' > 'A' and 1 <> 2"
        << "1";
    QTest::newRow("like")
        << false
        << "select case when 'aXbXc' like 'a%b%c' then 1 else 0 end, case when 'abc' like "
           "'%%%d' then 1 else 0 end, case when 'b' like '[a-c]' then 1 else 0 end, case when "
           "'d' like '[^a-c]' then 1 else 0 end, case when 'ZADUDO_001' like 'zadudo[_]%' then 1 "
           "else 0 end, case when 'zadudoX001' like 'zadudo[_]%' then 1 else 0 end"
        << "1|0|1|1|1|0";
    QTest::newRow("like backtracks only to the last %")
        << false
        << "select count(*) from sys.databases where '" + QString(4000, u'a') +
               "' like '%a%a%a%a%a%a%a%a%a%a%b'"
        << "0";
    QTest::newRow("unknown is not true")
        << false << "select count(*) from sys.databases where NULL = NULL or 5 in (1, NULL)"
        << "0";
    QTest::newRow("db_id") << false
                           << "select DB_ID('master'), DB_ID('nosuch'), DB_ID('zozoriru  ')"
                           << "1|<NULL>|5";
    QTest::newRow("status of a suspect database")
        << false << "select DATABASEPROPERTYEX('ZADUDO_001_2009','Status')"
        << "SUSPECT";
    QTest::newRow("status ignores case and trailing blanks")
        << false << "select DATABASEPROPERTYEX('zadudo_002_2009   ','status')"
        << "EMERGENCY";
    QTest::newRow("status of an unknown database")
        << false << "select DATABASEPROPERTYEX('nosuch','Status')"
        << "<NULL>";
    QTest::newRow("2005 probe: suspect") << false << probe2005("ZADUDO_001_2009") << "置疑";
    QTest::newRow("2005 probe: emergency")
        << false << probe2005("ZADUDO_002_2009") << "紧急只读状态";
    QTest::newRow("2005 probe: online") << false << probe2005("ZADUDO_003_2010") << "在线";
    QTest::newRow("2005 probe: offline") << false << probe2005("ZADUDO_005_2010") << "脱机";
    QTest::newRow("2005 probe: restoring") << false << probe2005("ZADUDO_006_2010") << "还原";
    QTest::newRow("2005 probe: unknown") << false << probe2005("nosuch") << "正常";
    // The English test server has a Latin1 collation: a plain literal loses
    // its Chinese characters, as on SQL Server.
    QTest::newRow("2005 probe, plain literals, Latin1 collation")
        << false << plainProbe2005("ZADUDO_001_2009") << "??";
    QTest::newRow("plain literal outside code page 1252") << false << "select '账套é€' as v"
                                                          << "??é€";
    QTest::newRow("Unicode literal kept") << false << "select N'账套é€' as v"
                                          << "账套é€";
    QTest::newRow("family lookup 2005")
        << false << "select name from sys.databases where 1=1 and name='rxvsystem'"
        << "RXVSystem";
    QTest::newRow("family lookup 2000")
        << true << "select name from sysdatabases where 1=1 and name='zozoriru'"
        << "ZOZoriru";
    QTest::newRow("2000 probe: shutdown")
        << true << probe2000("IsShutdown", "ZADUDO_001_2009") << "1";
    QTest::newRow("2000 probe: bypass is emergency")
        << true << probe2000("IsEmergencyMode", "ZADUDO_002_2009") << "1";
    QTest::newRow("2000 probe: bypass is standby")
        << true << probe2000("IsInStandBy", "ZADUDO_002_2009") << "1";
    QTest::newRow("2000 probe: bypass is detached")
        << true << probe2000("IsDetached", "ZADUDO_002_2009") << "1";
    QTest::newRow("2000 probe: bypass is not shut down")
        << true << probe2000("IsShutdown", "ZADUDO_002_2009") << "0";
    QTest::newRow("2000 probe: bypass is not suspect")
        << true << probe2000("IsSuspect", "ZADUDO_002_2009") << "0";
    QTest::newRow("2000 probe: offline")
        << true << probe2000("IsOffline", "ZADUDO_005_2010") << "1";
    QTest::newRow("2000 probe: read only")
        << true << probe2000("IsReadOnly", "ZADUDO_005_2010") << "1";
    QTest::newRow("2000 probe: healthy")
        << true << probe2000("IsSuspect", "ZADUDO_003_2010") << "0";
    QTest::newRow("2000 probe: unknown database")
        << true << probe2000("IsSuspect", "nosuch") << "<no row>";
    QTest::newRow("databaseproperty of unknowns")
        << true
        << "select DATABASEPROPERTY('nosuch','IsSuspect'), "
           "DATABASEPROPERTY('ZADUDO_003_2010','NoSuchProperty')"
        << "<NULL>|<NULL>";
    QTest::newRow("2000 bypass status reads as -32768")
        << true << "select status from master..sysdatabases where name='ZADUDO_002_2009'"
        << "-32768";
    QTest::newRow("2000 bypass status has the emergency bit")
        << true
        << "select status & 32768, status & 256, status & 4194304 from master..sysdatabases "
           "where name like 'ZADUDO[_]002%'"
        << "32768|0|4194304";
    QTest::newRow("allow updates starts at 0")
        << false << "select value from master..sysconfigures where config=102"
        << "0";
    QTest::newRow("spid") << false << "select @@spid"
                          << "51";
}

void EngineTest::scalar()
{
    QFETCH(bool, old);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    Server &server = old ? m_2000 : m_2005;
    Session &session = old ? m_session2000 : m_session2005;
    const StatementResult result = server.run(session, sql);
    if (expected.startsWith(u"error ")) {
        QCOMPARE(QStringLiteral("error %1").arg(errorNumber(result)), expected);
        return;
    }
    QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    QVERIFY(result.resultSet);
    const QStringList rows = rowsText(*result.resultSet);
    QCOMPARE(rows.value(0, QStringLiteral("<no row>")), expected);
}

void EngineTest::resultColumns_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("types");  // Column::Type values
    QTest::addColumn<QList<int>>("widths"); // maxChars; empty: not checked

    const int nvarchar = int(Column::Type::NVarChar);
    const int integer = int(Column::Type::Int);
    const int variant = int(Column::Type::Variant);
    QTest::newRow("scan S1") << QString::fromUtf8(scanS1)
                             << QStringList{"DB",   "选择", "账套号", "账套名称",
                                            "年度", "路径", "报告"}
                             << QList<int>{nvarchar, nvarchar, nvarchar, nvarchar,
                                           nvarchar, nvarchar, nvarchar}
                             << QList<int>{128, 100, 3, 60, 4000, 260, 100};
    QTest::newRow("generic scan S3")
        << QString::fromUtf8(scanS3)
        << QStringList{"DB", "选择", "空", "数据库", "空", "路径", "报告"}
        << QList<int>{nvarchar, nvarchar, integer, nvarchar, integer, nvarchar, nvarchar}
        << QList<int>{};
    QTest::newRow("properties are sql_variant, DATABASEPROPERTY int")
        << "select SERVERPROPERTY('edition') as e, DATABASEPROPERTYEX('master','Status'), "
           "DATABASEPROPERTY('master','IsSuspect') x, cast(SERVERPROPERTY('edition') as "
           "nvarchar(128))"
        << QStringList{"e", "", "x", ""} << QList<int>{variant, variant, integer, nvarchar}
        << QList<int>{};
    QTest::newRow("table columns keep their names")
        << "select name, dbid, status from master..sysdatabases where dbid=1"
        << QStringList{"name", "dbid", "status"} << QList<int>{nvarchar, integer, integer}
        << QList<int>{};
    QTest::newRow("long text is declared at most 4000 wide")
        << "select '" + QString(5000, u'x') + "' as t, cast('a' as nvarchar(9000)) as u"
        << QStringList{"t", "u"} << QList<int>{nvarchar, nvarchar} << QList<int>{4000, 4000};
}

void EngineTest::resultColumns()
{
    QFETCH(QString, sql);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, types);
    QFETCH(QList<int>, widths);
    const StatementResult result = m_2005.run(m_session2005, sql);
    QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    QStringList actualNames;
    QList<int> actualTypes;
    QList<int> actualWidths;
    for (const Column &column : result.resultSet->columns) {
        actualNames << column.name;
        actualTypes << int(column.type);
        actualWidths << column.maxChars;
    }
    QCOMPARE(actualNames, names);
    QCOMPARE(actualTypes, types);
    if (!widths.isEmpty())
        QCOMPARE(actualWidths, widths);
}

void EngineTest::rows_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QStringList>("expected"); // %D stands for the data folder

    QTest::newRow("S1: R family, 2005")
        << false << QString::fromUtf8(scanS1)
        << QStringList{"ZADUDO_001_2009||001|示范账套|2009|%D/ZADUDO_001_2009.mdf|",
                       "ZADUDO_002_2009||002|北京分公司|2009|%D/ZADUDO_002_2009.mdf|",
                       "ZADUDO_004_2010||<NULL>|<NULL>|2010|%D/ZADUDO_004_2010.mdf|"};
    QTest::newRow("S2: V+ family, 2005")
        << false << QString::fromUtf8(scanS2)
        << QStringList{"rxvdata_101_2010||101|集团|2010|%D/rxvdata_101_2010.mdf|"};
    QTest::newRow("S3: no family, 2005")
        << false << QString::fromUtf8(scanS3)
        << QStringList{"ZADUDO_001_2009||<NULL>|ZADUDO_001_2009|<NULL>|%D/ZADUDO_001_2009.mdf|",
                       "ZADUDO_002_2009||<NULL>|ZADUDO_002_2009|<NULL>|%D/ZADUDO_002_2009.mdf|",
                       "ZADUDO_004_2010||<NULL>|ZADUDO_004_2010|<NULL>|%D/ZADUDO_004_2010.mdf|",
                       "rxvdata_101_2010||<NULL>|rxvdata_101_2010|<NULL>|%D/rxvdata_101_2010.mdf|",
                       "Other||<NULL>|Other|<NULL>|%D/Other.mdf|"};
    QTest::newRow("S4: R family, 2000")
        << true << QString::fromUtf8(scanS4)
        << QStringList{"ZADUDO_001_2009||001|示范账套|2009|%D/ZADUDO_001_2009.mdf|",
                       "ZADUDO_002_2009||002|北京分公司|2009|%D/ZADUDO_002_2009.mdf|",
                       "ZADUDO_004_2010||<NULL>|<NULL>|2010|%D/ZADUDO_004_2010.mdf|"};
    QTest::newRow("S5: V+ family, 2000")
        << true << QString::fromUtf8(scanS5)
        << QStringList{"rxvdata_101_2010||101|集团|2010|%D/rxvdata_101_2010.mdf|"};
    QTest::newRow("S6: no family, 2000")
        << true << QString::fromUtf8(scanS6)
        << QStringList{"ZADUDO_001_2009||<NULL>|ZADUDO_001_2009|<NULL>|%D/ZADUDO_001_2009.mdf|",
                       "ZADUDO_002_2009||<NULL>|ZADUDO_002_2009|<NULL>|%D/ZADUDO_002_2009.mdf|",
                       "ZADUDO_004_2010||<NULL>|ZADUDO_004_2010|<NULL>|%D/ZADUDO_004_2010.mdf|",
                       "rxvdata_101_2010||<NULL>|rxvdata_101_2010|<NULL>|%D/rxvdata_101_2010.mdf|",
                       "Other||<NULL>|Other|<NULL>|%D/Other.mdf|"};
    QTest::newRow("log file path of the rebuild, 2005")
        << false
        << "select b.filename from sysdatabases as a inner join sysaltfiles as b on "
           "a.dbid=b.dbid where b.fileid=2 and a.name='ZADUDO_001_2009'"
        << QStringList{"%D/ZADUDO_001_2009_log.ldf"};
    QTest::newRow("logical log name, 2000")
        << true
        << "select b.name as filename from sysdatabases as a inner join sysaltfiles as b on "
           "a.dbid=b.dbid where b.fileid=2 and a.name='ZADUDO_001_2009'"
        << QStringList{QStringLiteral("ZADUDO_001_2009_Log").leftJustified(128)};
    QTest::newRow("sys.databases states")
        << false
        << "select name, state, state_desc, user_access_desc from sys.databases where name "
           "like 'ZADUDO%' order by name desc"
        << QStringList{
               "ZADUDO_006_2010|1|RESTORING|MULTI_USER", "ZADUDO_005_2010|6|OFFLINE|MULTI_USER",
               "ZADUDO_004_2010|4|SUSPECT|MULTI_USER",   "ZADUDO_003_2010|0|ONLINE|MULTI_USER",
               "ZADUDO_002_2009|5|EMERGENCY|MULTI_USER", "ZADUDO_001_2009|4|SUSPECT|MULTI_USER"};
    QTest::newRow("sysobjects of a user database")
        << false << "select name, xtype from ZADUDO_003_2010..sysobjects where xtype='U'"
        << QStringList{"Vouch|U"};
    QTest::newRow("top and order by")
        << false << "select top 2 id, digest from ZADUDO_003_2010.dbo.Vouch order by id"
        << QStringList{"1|a", "2|<NULL>"};
    QTest::newRow("order by alias descending")
        << false << "select id as n from ZADUDO_003_2010..Vouch order by n desc"
        << QStringList{"3", "2", "1"};
    QTest::newRow("star with a qualified bracketed name")
        << false << "select v.* from [ZADUDO_003_2010].[dbo].[Vouch] v where v.digest is null"
        << QStringList{"2|<NULL>"};
    QTest::newRow("inner join drops unmatched rows")
        << false
        << "select a.name, b.cAcc_Name from master.sys.sysdatabases a inner join "
           "ZOZoriru..UA_Account b on substring(a.name,8,3)=b.cAcc_Id order by a.name"
        << QStringList{"ZADUDO_001_2009|示范账套", "ZADUDO_002_2009|北京分公司",
                       "ZADUDO_003_2010|上海"};
    QTest::newRow("distinct")
        << false
        << "select distinct right(name, 4), 'x' from sys.databases where name like 'ZADUDO%' "
           "order by 1"
        << QStringList{"2009|x", "2010|x"};
    QTest::newRow("account years")
        << false << "Select DISTINCT iYear From ZOZoriru..UA_Period Where cAcc_ID='001'"
        << QStringList{"2009", "2010"};
    QTest::newRow("account list ordered by alias")
        << false
        << "SELECT distinct cAcc_ID as cAcc_ID,cAcc_Name as cAcc_Name FROM ZOZoriru..UA_Account "
           "order by cacc_id desc"
        << QStringList{"003|上海", "002|北京分公司", "001|示范账套"};
    QTest::newRow("bracketed account label")
        << false
        << "select '['+cAcc_Id+']'+cAcc_Name as Acc from ZOZoriru..UA_Account where cAcc_Id='002'"
        << QStringList{"[002]北京分公司"};
    QTest::newRow("upgrade batches: alias and column in order by")
        << false
        << "select REPLACE(REPLACE(iVer,'85','8.5'),'0','') as iVer,cBatch from "
           "ZOZoriru..UA_UpgradeBatch order by iVer desc,iIndex desc"
        << QStringList{"861|b", "8.5|c", "8.5|a"};
    QTest::newRow("empty result with aliases")
        << false << "select cacc_id as iVer,cacc_id as cBatch from ZOZoriru..ua_account where 1=0"
        << QStringList{};
    QTest::newRow("sp_configure shows allow updates")
        << false << "sp_configure 'allow updates'" << QStringList{"allow updates|0|1|0|0"};
}

void EngineTest::rows()
{
    QFETCH(bool, old);
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    Server &server = old ? m_2000 : m_2005;
    Session &session = old ? m_session2000 : m_session2005;
    expected.replaceInStrings(QStringLiteral("%D"), QDir(server.dataDir()).absolutePath());
    const StatementResult result = server.run(session, sql);
    QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    QVERIFY(result.resultSet);
    QCOMPARE(rowsText(*result.resultSet), expected);
    QCOMPARE(result.rowCount.value_or(-1), qint64(expected.size()));
}

void EngineTest::catalogueLookups_data()
{
    // A query whose WHERE clause names one database by name or dbid reads
    // only that database's catalogue rows; these rows check that it finds
    // the same rows as reading them all.
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("sql"); // ends with its WHERE clause
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("the tool's lookup of a missing system database")
        << false << "select name from sys.databases where 1=1 and name='rxsystem'" << QStringList{};
    QTest::newRow("the tool's lookup, 2000")
        << true << "select name from sysdatabases where 1=1 and name='rxvsystem'"
        << QStringList{"RXVSystem"};
    QTest::newRow("other letter case")
        << false << "select name, database_id from sys.databases where name='zozoRIRU'"
        << QStringList{"ZOZoriru|5"};
    QTest::newRow("trailing blanks are ignored")
        << false << "select name from master.sys.sysdatabases where name='Other   '"
        << QStringList{"Other"};
    QTest::newRow("leading blanks are not")
        << false << "select name from sys.databases where name=' Other'" << QStringList{};
    QTest::newRow("literal on the left, qualified column")
        << true
        << "select d.name, d.dbid from master..sysdatabases d where 'zadudo_002_2009'=d.name"
        << QStringList{"ZADUDO_002_2009|8"};
    QTest::newRow("by dbid") << false << "select name from sysdatabases where dbid=7"
                             << QStringList{"ZADUDO_001_2009"};
    QTest::newRow("by a dbid no database has")
        << true << "select name from sysdatabases where dbid=99" << QStringList{};
    QTest::newRow("dbid given as text")
        << false << "select name from sys.databases where database_id='6'"
        << QStringList{"RXVSystem"};
    QTest::newRow("name and dbid of different databases")
        << false << "select name from sysdatabases where name='master' and dbid=2" << QStringList{};
    QTest::newRow("name and a further condition")
        << false
        << "select name, state_desc from sys.databases where state=4 and name='ZADUDO_004_2010'"
        << QStringList{"ZADUDO_004_2010|SUSPECT"};
    QTest::newRow("alternatives are not narrowed")
        << false << "select name from sys.databases where name='Other' or name='ZOZoriru'"
        << QStringList{"ZOZoriru", "Other"};
    QTest::newRow("files of one database by dbid")
        << true << "select name, fileid from master..sysaltfiles where dbid=7"
        << QStringList{QStringLiteral("ZADUDO_001_2009_Data").leftJustified(128) + "|1",
                       QStringLiteral("ZADUDO_001_2009_Log").leftJustified(128) + "|2"};
    QTest::newRow("sysaltfiles.name is a file's name")
        << false << "select dbid from sysaltfiles where name='zadudo_003_2010_log'"
        << QStringList{"9"};
    QTest::newRow("join from the named database")
        << false
        << "select b.name from sysdatabases a inner join sysaltfiles b on a.dbid=b.dbid where "
           "a.name='ZADUDO_002_2009 ' and b.fileid=1"
        << QStringList{"ZADUDO_002_2009_Data"};
    QTest::newRow("join to the named database")
        << false
        << "select a.fileid from sysaltfiles a inner join sys.databases b on a.dbid=b.database_id "
           "where b.name='rxvdata_102_2010'"
        << QStringList{"1", "2"};
    QTest::newRow("left join keeps the named database without a match")
        << false
        << "select a.name, b.cAcc_Name from master.sys.sysdatabases as a left join "
           "ZOZoriru..UA_Account as b on substring(a.name,8,3)=b.cacc_id where "
           "a.name='ZADUDO_004_2010'"
        << QStringList{"ZADUDO_004_2010|<NULL>"};
    QTest::newRow("left join with the named database's match")
        << true
        << "select a.name, b.cAcc_Name from master..sysdatabases as a left join "
           "ZOZoriru..UA_Account as b on substring(a.name,8,3)=b.cacc_id where "
           "a.name='zadudo_002_2009' and DATABASEPROPERTYEX(name,'Status')='EMERGENCY'"
        << QStringList{"ZADUDO_002_2009|北京分公司"};
}

void EngineTest::catalogueLookups()
{
    QFETCH(bool, old);
    QFETCH(QString, sql);
    QFETCH(QStringList, expected);
    Server &server = old ? m_2000 : m_2005;
    Session &session = old ? m_session2000 : m_session2005;
    const StatementResult result = server.run(session, sql);
    QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    QVERIFY(result.resultSet);
    QCOMPARE(rowsText(*result.resultSet), expected);
    // "or 1=0" keeps the rows but makes the whole WHERE clause an OR, which
    // reads every database's rows and filters them one by one.
    const StatementResult reference = server.run(session, sql + QStringLiteral(" or 1=0"));
    QVERIFY2(!reference.failed, qPrintable(allMessages(reference)));
    QVERIFY(reference.resultSet);
    QCOMPARE(rowsText(*result.resultSet), rowsText(*reference.resultSet));
}

void EngineTest::userTables()
{
    Server server;
    QVERIFY2(server.start(server2005), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session, QStringLiteral("ZADUDO_003_2010")));
    const QStringList steps = {
        "create table T (id int not null, name nvarchar(10) null)",
        "insert into T (id, name) values (1, N'一'), (2, 'two')",
        "insert T values (3, NULL)",
        "update T set name = upper(name) + '!' where id >= 2",
        "delete from T where id = 1",
        "select id, name into Copy from T where name is not null",
        "insert into T select id + 10, name from Copy",
        "drop table Copy",
        "select cast('0' as varchar(10)) as cFlag,cast('1900-01-01' as smalldatetime) as cDate "
        "into Report",
    };
    const QList<qint64> counts = {-1, 2, 1, 2, 1, 1, 1, -1, 1};
    for (int i = 0; i < steps.size(); ++i) {
        const StatementResult result = server.run(session, steps[i]);
        QVERIFY2(!result.failed, qPrintable(steps[i] + u'\n' + allMessages(result)));
        QCOMPARE(result.rowCount.value_or(-1), counts[i]);
    }
    const StatementResult all = server.run(session, QStringLiteral("select * from T order by id"));
    QCOMPARE(rowsText(*all.resultSet), (QStringList{"2|TWO!", "3|<NULL>", "12|TWO!"}));
    const StatementResult report =
        server.run(session, QStringLiteral("select cFlag + '|' + cDate from Report"));
    QCOMPARE(rowsText(*report.resultSet), QStringList{"0|1900-01-01 00:00:00"});
    QCOMPARE(server.value(session, QStringLiteral("select count(*) from Copy")),
             QStringLiteral("error 208"));
    QCOMPARE(server.value(session, QStringLiteral("select count(*) from sysobjects where "
                                                  "xtype='U' and name='t'")),
             QStringLiteral("1"));
    // A value longer than its column is refused, and the table is unchanged.
    QCOMPARE(
        errorNumber(server.run(session, QStringLiteral("insert into T values (4, '12345678901')"))),
        8152);
    QCOMPARE(errorNumber(server.run(session, QStringLiteral("create table t (x int)"))), 2714);
    QCOMPARE(errorNumber(server.run(session, QStringLiteral("insert into T values (1)"))), 213);
    QCOMPARE(server.value(session, QStringLiteral("select count(*) from T")), QStringLiteral("3"));
}

void EngineTest::tempdbCatalogue()
{
    // The upgrade window's catalogue of script files in tempdb.
    Server server;
    QVERIFY2(server.start(server2005), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session, QStringLiteral("tempdb")));
    const QStringList steps = {
        "select name from sysobjects where 1=1 and name='UpdateTable'",
        "select cast('0' as varchar(10)) as cFlag,cast('0' as varchar(10)) as cType,cast('0' as "
        "varchar(100)) as cFile,cast('1900-01-01' as smalldatetime) as cDate,cast('0' as "
        "varchar(100)) as cReport into UpdateTable where 1=0",
        "insert into UpdateTable select 'G1' as cFlag,'View' as cType,'Data_View_12.sql' as "
        "cFile,'2009-1-1 10:00:00' as cDate,'' as cReport",
        "insert into UpdateTable select 'G1' as cFlag,'misc' as cType,'x.sql' as "
        "cFile,'2009-1-1 10:00:00' as cDate,'' as cReport",
        "update UpdateTable set cType='other' where cType not in "
        "('str','view','pro','vp','hold','data','rpt','other')",
    };
    const QList<qint64> counts = {0, 0, 1, 1, 1};
    for (int i = 0; i < steps.size(); ++i) {
        const StatementResult result = server.run(session, steps[i]);
        QVERIFY2(!result.failed, qPrintable(steps[i] + u'\n' + allMessages(result)));
        QCOMPARE(result.rowCount.value_or(-1), counts[i]);
    }
    const StatementResult rows =
        server.run(session, QStringLiteral("select cFile, cType from UpdateTable order by cFile"));
    QCOMPARE(rowsText(*rows.resultSet), (QStringList{"Data_View_12.sql|View", "x.sql|other"}));
    QCOMPARE(server.value(session, QStringLiteral("select name from sysobjects where 1=1 and "
                                                  "name='UpdateTable'")),
             QStringLiteral("UpdateTable"));
    QVERIFY(!server.run(session, QStringLiteral("Drop Table UpdateTable")).failed);
}

void EngineTest::batches()
{
    // The batch tedious sends after login: every SET succeeds silently.
    const QString tediousSets = QStringLiteral(
        "set textsize 2147483647\nset quoted_identifier on\nset arithabort on\n"
        "set numeric_roundabort off\nset ansi_warnings on\nset ansi_padding on\n"
        "set ansi_nulls on\nset concat_null_yields_null on\nset cursor_close_on_commit off\n"
        "set implicit_transactions off\nset language us_english\nset dateformat mdy\n"
        "set datefirst 7\nset transaction isolation level read committed");
    BatchResult batch = m_2005.engine().execute(m_session2005, tediousSets);
    QCOMPARE(batch.statements.size(), size_t(14));
    for (const StatementResult &result : batch.statements) {
        QVERIFY(!result.failed);
        QVERIFY(!result.resultSet);
        QVERIFY(result.messages.empty());
    }

    batch = m_2005.engine().execute(
        m_session2005, QStringLiteral("select 1 select 2;select 3\n;\nselect nosuch from "
                                      "sys.databases; select 5"));
    QCOMPARE(batch.statements.size(), size_t(5));
    QCOMPARE(cellText(batch.statements[2].resultSet->rows[0][0]), QStringLiteral("3"));
    QCOMPARE(errorNumber(batch.statements[3]), 207); // the error ends only its statement
    QCOMPARE(cellText(batch.statements[4].resultSet->rows[0][0]), QStringLiteral("5"));

    // A conversion error ends the whole batch.
    batch = m_2005.engine().execute(m_session2005, QStringLiteral("select 1 + 'x' select 2"));
    QCOMPARE(batch.statements.size(), size_t(1));
    QCOMPARE(errorNumber(batch.statements[0]), 245);

    // sp_executesql runs its statement text.
    batch = m_2005.engine().execute(m_session2005,
                                    QStringLiteral("exec sp_executesql N'select N''x'''"));
    QCOMPARE(batch.statements.size(), size_t(1));
    QCOMPARE(cellText(batch.statements[0].resultSet->rows[0][0]), QStringLiteral("x"));
}

void EngineTest::errors_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("text");

    QTest::newRow("misspelt keyword") << false << "select from sys.databases" << 156
                                      << "Incorrect syntax near the keyword 'from'.";
    QTest::newRow("dangling operator")
        << false << "select 1 +" << 102 << "Incorrect syntax near '+'.";
    QTest::newRow("unknown statement word") << false << "frobnicate the database" << 156
                                            << "Incorrect syntax near the keyword 'database'.";
    QTest::newRow("unknown procedure")
        << false << "selec 1" << 2812 << "Could not find stored procedure 'selec'.";
    QTest::newRow("unsupported syntax fails, never succeeds")
        << false << "select name from sys.databases group by name" << 156
        << "Incorrect syntax near the keyword 'group'.";
    QTest::newRow("unclosed quote") << false << "select 'abc" << 105
                                    << "Unclosed quotation mark after the character string 'abc'.";
    QTest::newRow("unknown table") << false << "select * from ZOZoriru..UA_Nothing" << 208
                                   << "Invalid object name 'ZOZoriru..UA_Nothing'.";
    QTest::newRow("unknown database in a name") << false << "select * from NoDb..UA_Account" << 208
                                                << "Invalid object name 'NoDb..UA_Account'.";
    QTest::newRow("unknown column") << false << "select cAcc_Nom from ZOZoriru..UA_Account" << 207
                                    << "Invalid column name 'cAcc_Nom'.";
    QTest::newRow("ambiguous column")
        << false
        << "select cAcc_Name from ZOZoriru..UA_Account a join ZOZoriru..UA_Account b on "
           "a.cAcc_Id=b.cAcc_Id"
        << 209 << "Ambiguous column name 'cAcc_Name'.";
    QTest::newRow("sys views do not exist on 2000")
        << true << "select * from sys.databases" << 208 << "Invalid object name 'sys.databases'.";
    QTest::newRow("2000 has no SET EMERGENCY")
        << true << "alter database ZADUDO_003_2010 set emergency" << 170
        << "Line 1: Incorrect syntax near 'emergency'.";
    QTest::newRow("2005 has no DBCC REBUILD_LOG")
        << false << "dbcc rebuild_log('ZADUDO_001_2009','x.ldf')" << 2526
        << "Incorrect DBCC statement. Check the documentation for the correct DBCC syntax and "
           "options.";
    QTest::newRow("tables of a suspect database")
        << false << "select * from ZADUDO_001_2009..sysobjects" << 926
        << "Database 'ZADUDO_001_2009' cannot be opened. It has been marked SUSPECT by "
           "recovery. See the SQL Server errorlog for more information.";
    QTest::newRow("tables of an offline database")
        << false << "select * from ZADUDO_005_2010..sysobjects" << 942
        << "Database 'ZADUDO_005_2010' cannot be opened because it is offline.";
    QTest::newRow("use of a suspect database, 2000")
        << true << "use ZADUDO_001_2009" << 926
        << "Database 'ZADUDO_001_2009' cannot be opened. It has been marked SUSPECT by "
           "recovery.";
    QTest::newRow("use of an unknown database") << false << "use [No ]]such]" << 911
                                                << "Database 'No ]such' does not exist. Make sure "
                                                   "that the name is entered correctly.";
    const QString tooDeep = QStringLiteral("Some part of your SQL statement is nested too "
                                           "deeply. Rewrite the query or break it up into "
                                           "smaller queries.");
    QTest::newRow("nested too deeply")
        << false << "select " + QString(300, u'(') + "1" + QString(300, u')') << 191 << tooDeep;
    QTest::newRow("condition too long")
        << false << "select 1 where " + QStringLiteral("1=1 and ").repeated(3000) + "1=1" << 191
        << tooDeep;
    QTest::newRow("10 MB of parentheses")
        << false << "select " + QString(10 << 20, u'(') << 191 << tooDeep;
    QTest::newRow("column outside an aggregate")
        << false << "select name, count(*) from sys.databases" << 8120
        << "Column 'name' is invalid in the select list because it is not contained in either "
           "an aggregate function or the GROUP BY clause.";
    QTest::newRow("conversion") << false << "select cAcc_Id + 1 from ZOZoriru..UA_Account" << 0
                                << "";
    QTest::newRow("a database name compared with a number")
        << false << "select name from sys.databases where name=1 and 1=1" << 245
        << "Conversion failed when converting the varchar value 'master' to data type int.";
    QTest::newRow("conversion failure")
        << false << "select cAcc_Name + 1 from ZOZoriru..UA_Account" << 245
        << "Conversion failed when converting the varchar value "
           "'示范账套' to data type int.";
}

void EngineTest::errors()
{
    QFETCH(bool, old);
    QFETCH(QString, sql);
    QFETCH(int, number);
    QFETCH(QString, text);
    Server &server = old ? m_2000 : m_2005;
    Session &session = old ? m_session2000 : m_session2005;
    const StatementResult result = server.run(session, sql);
    QCOMPARE(errorNumber(result), number);
    QCOMPARE(result.failed, number != 0);
    if (number != 0)
        QCOMPARE(result.messages.front().text, text);
}

void EngineTest::concurrentSessions()
{
    // Connections run on their own threads against one engine; each sees its
    // own current database and every change of the others.
    Server server;
    QVERIFY2(server.start(server2005), qPrintable(server.error()));
    Session setup;
    QVERIFY(server.connect(setup, QStringLiteral("ZADUDO_003_2010")));
    QVERIFY(!server.run(setup, QStringLiteral("create table Hits (worker int)")).failed);
    constexpr int workers = 4;
    constexpr int rounds = 200;
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&server, &failures, w] {
            Session session;
            if (!server.engine().login(session, {"sa", "pw", "ZADUDO_003_2010", {}}).ok) {
                ++failures;
                return;
            }
            for (int i = 0; i < rounds; ++i) {
                const BatchResult batch = server.engine().execute(
                    session, QStringLiteral("insert into Hits values (%1) select count(*) from "
                                            "master..sysdatabases select DB_NAME()")
                                 .arg(w));
                if (batch.statements.size() != 3 || batch.statements[0].failed ||
                    batch.statements[2].resultSet->rows[0][0].text != u"ZADUDO_003_2010")
                    ++failures;
            }
            server.engine().disconnect(session);
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(failures.load(), 0);
    QCOMPARE(server.value(setup, QStringLiteral("select count(*) from Hits")),
             QString::number(workers * rounds));
}

QTEST_GUILESS_MAIN(EngineTest)
#include "tst_engine.moc"
