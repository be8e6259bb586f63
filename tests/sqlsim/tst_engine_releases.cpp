// The releases the simulator plays from SQL Server 2000 to 2025: product
// level and update level, the @@VERSION texts, SQL Server on Linux with its
// data folder and case-sensitive paths, and a collation per database with
// the conflict (468) a comparison of two of them raises.
#include "tst_engine_support.h"

#include <QDir>
#include <QFileInfo>

using namespace sqlsim;
using namespace enginetest;

namespace {

const char *const logins = R"("logins": [{"name": "sa", "password": "pw", "sysadmin": true}])";

QByteArray server(const QByteArray &version, const QByteArray &fields = {})
{
    return "{\"version\": \"" + version + "\", " + logins + fields + '}';
}

// The line of @@VERSION, 0 being the first.
QString bannerLine(const QString &banner, int line)
{
    return banner.split(u'\n').value(line);
}

} // namespace

class EngineReleasesTest : public QObject
{
    Q_OBJECT

private slots:
    void properties_data();
    void properties();
    void versionBanner_data();
    void versionBanner();
    void removedProcedure();
    void linuxPaths();
    void linuxFiles_data();
    void linuxFiles();
    void collationPerDatabase();
    void collationConflict_data();
    void collationConflict();
    void collationConflictInChinese();
};

void EngineReleasesTest::properties_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("expected");

    const QString level = QStringLiteral("select SERVERPROPERTY('ProductLevel')");
    const QString update = QStringLiteral("select SERVERPROPERTY('ProductUpdateLevel')");
    QTest::newRow("2005 SP4") << server("9.00.5000.00") << level << "SP4";
    // The same build names other service packs on 2008 and on 2008 R2.
    QTest::newRow("2008 build 2500") << server("10.0.2500.0") << level << "RTM";
    QTest::newRow("2008 R2 build 2500") << server("10.50.2500.0") << level << "SP1";
    QTest::newRow("2008 R2 SP3") << server("10.50.6000.34") << level << "SP3";
    QTest::newRow("2012 SP4") << server("11.0.7001.0") << level << "SP4";
    QTest::newRow("2016 SP3") << server("13.0.6300.2") << level << "SP3";
    QTest::newRow("2019 is RTM with a CU")
        << server("15.0.4261.1", R"(, "productUpdateLevel": "CU18")") << level << "RTM";
    QTest::newRow("level given") << server("11.0.7001.0", R"(, "productLevel": "SP3")") << level
                                 << "SP3";
    QTest::newRow("update level") << server("15.0.4261.1", R"(, "productUpdateLevel": "CU18")")
                                  << update << "CU18";
    QTest::newRow("no update level") << server("16.0.1000.6") << update << "<NULL>";
    // An unknown property name reads NULL on the servers before 2012.
    QTest::newRow("2008 R2 has none") << server("10.50.6000.34") << update << "<NULL>";
    QTest::newRow("new database's level on 2022")
        << server("16.0.1000.6", R"(, "databases": [{"name": "A"}])")
        << "select compatibility_level from sys.databases where name='A'"
        << "160";
}

void EngineReleasesTest::properties()
{
    QFETCH(QByteArray, scenario);
    QFETCH(QString, sql);
    QFETCH(QString, expected);
    Server sim;
    QVERIFY2(sim.start(scenario), qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    QCOMPARE(sim.value(session, sql), expected);
}

void EngineReleasesTest::versionBanner_data()
{
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("expected");

    QTest::newRow("2000") << server("8.00.2039") << 0
                          << "Microsoft SQL Server  2000 - 8.00.2039 (Intel X86) ";
    QTest::newRow("2005") << server("9.00.3042.00") << 0
                          << "Microsoft SQL Server 2005 - 9.00.3042.00 (Intel X86) ";
    QTest::newRow("2008 R2 64-bit")
        << server("10.50.6000.34", R"j(, "edition": "Standard Edition (64-bit)")j") << 0
        << "Microsoft SQL Server 2008 R2 (SP3) - 10.50.6000.34 (X64) ";
    QTest::newRow("2008 R2 system")
        << server("10.50.6000.34", R"j(, "edition": "Standard Edition (64-bit)")j") << 3
        << "\tStandard Edition (64-bit) on Windows NT 6.1 <X64> (Build 7601: Service Pack 1)";
    QTest::newRow("2016 SP2 CU17")
        << server("13.0.5888.11", R"(, "productUpdateLevel": "CU17")") << 0
        << "Microsoft SQL Server 2016 (SP2-CU17) - 13.0.5888.11 (X64) ";
    QTest::newRow("2019 CU18") << server("15.0.4261.1", R"(, "productUpdateLevel": "CU18")") << 0
                               << "Microsoft SQL Server 2019 (RTM-CU18) - 15.0.4261.1 (X64) ";
    QTest::newRow("2019 copyright")
        << server("15.0.4261.1") << 2 << "\tCopyright (C) 2019 Microsoft Corporation";
    QTest::newRow("2022 RTM") << server("16.0.1000.6") << 0
                              << "Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) ";
    QTest::newRow("2025 RTM") << server("17.0.1000.7") << 0
                              << "Microsoft SQL Server 2025 (RTM) - 17.0.1000.7 (X64) ";
    QTest::newRow("Linux") << server("15.0.4261.1", R"j(, "edition": "Developer Edition (64-bit)",
                  "host": {"platform": "Linux", "distribution": "Ubuntu 20.04.6 LTS"})j")
                           << 3
                           << "\tDeveloper Edition (64-bit) on Linux (Ubuntu 20.04.6 LTS) <X64>";
}

void EngineReleasesTest::versionBanner()
{
    QFETCH(QByteArray, scenario);
    QFETCH(int, line);
    QFETCH(QString, expected);
    Server sim;
    QVERIFY2(sim.start(scenario), qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    const QString banner = sim.value(session, QStringLiteral("select @@VERSION"));
    QCOMPARE(banner.count(u'\n'), 4);
    QCOMPARE(bannerLine(banner, line), expected);
}

void EngineReleasesTest::removedProcedure()
{
    // sp_dboption exists up to 2008 R2 and is gone from 2012 on.
    for (const char *version : {"10.50.6000.34", "11.0.7001.0"}) {
        Server sim;
        QVERIFY2(sim.start(server(version, R"(, "databases": [{"name": "A"}])")),
                 qPrintable(sim.error()));
        Session session;
        QVERIFY(sim.connect(session));
        const StatementResult result =
            sim.run(session, QStringLiteral("sp_dboption 'A','dbo use only','false'"));
        QCOMPARE(errorNumber(result), QByteArray(version).startsWith("11") ? 2812 : 0);
    }
}

void EngineReleasesTest::linuxPaths()
{
    Server sim;
    QVERIFY2(sim.start(server("15.0.4261.1", R"(, "host": {"platform": "Linux"},
        "databases": [{"name": "ZADUDO_001_2019",
                       "dataFile": {"name": "zadudo_001_2019.mdf"},
                       "logFile": {"name": "/var/opt/mssql/data/zadudo_001_2019_log.ldf"}}])")),
             qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    // The server names its own folder; the files lie in the data folder.
    QCOMPARE(sim.value(session, QStringLiteral("select filename from sysaltfiles where dbid=5 "
                                               "and fileid=1")),
             QStringLiteral("/var/opt/mssql/data/zadudo_001_2019.mdf"));
    QCOMPARE(sim.value(session, QStringLiteral("select filename from sysaltfiles where dbid=5 "
                                               "and fileid=2")),
             QStringLiteral("/var/opt/mssql/data/zadudo_001_2019_log.ldf"));
    QCOMPARE(sim.value(session, QStringLiteral("select filename from sysdatabases where "
                                               "name='master'")),
             QStringLiteral("/var/opt/mssql/data/master.mdf"));
    QVERIFY(QFileInfo::exists(sim.dataDir() + QStringLiteral("/zadudo_001_2019.mdf")));
    QVERIFY(QFileInfo::exists(sim.dataDir() + QStringLiteral("/zadudo_001_2019_log.ldf")));
}

void EngineReleasesTest::linuxFiles_data()
{
    QTest::addColumn<QString>("platform");
    QTest::addColumn<QString>("logFile"); // the rebuild's file name
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("created"); // in the data folder

    // The old log exists as x_log.ldf. Windows finds it whatever the case
    // (5025); Linux takes another case for another file.
    QTest::newRow("Windows, same name") << "Windows"
                                        << "x_log.ldf" << 5025 << "";
    QTest::newRow("Windows, other case") << "Windows"
                                         << "X_LOG.LDF" << 5025 << "";
    QTest::newRow("Linux, same name") << "Linux"
                                      << "x_log.ldf" << 5025 << "";
    QTest::newRow("Linux, other case") << "Linux"
                                       << "X_LOG.LDF" << 0 << "X_LOG.LDF";
    QTest::newRow("Linux, new name") << "Linux"
                                     << "x_new.ldf" << 0 << "x_new.ldf";
}

void EngineReleasesTest::linuxFiles()
{
    QFETCH(QString, platform);
    QFETCH(QString, logFile);
    QFETCH(int, error);
    QFETCH(QString, created);
    Server sim;
    const bool onLinux = platform == u"Linux";
    // On Linux the server's folder is the data folder itself here, as when
    // sqlsim runs with --data-dir /var/opt/mssql/data.
    const QByteArray host = onLinux ? R"(, "host": {"platform": "Linux", "dataFolder": ")" +
                                          QDir(sim.dataDir()).absolutePath().toUtf8() + "\"}"
                                    : QByteArray();
    QVERIFY2(sim.start(server("15.0.4261.1", host + R"(, "databases": [{"name": "X",
        "state": "SUSPECT", "dataFile": {"name": "x.mdf"}, "logFile": {"name": "x_log.ldf"}}])")),
             qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    const QString folder = QDir(sim.dataDir()).absolutePath();
    const QString folderAsWritten = onLinux ? folder : folder.toUpper();
    const StatementResult result =
        sim.run(session, QStringLiteral("alter database X rebuild log on (name=X_Log,filename='") +
                             folderAsWritten + u'/' + logFile + QStringLiteral("')"));
    QCOMPARE(errorNumber(result), error);
    if (!created.isEmpty())
        QVERIFY(QFileInfo::exists(folder + u'/' + created));
    // A folder written in another case is another folder on Linux.
    if (onLinux) {
        const StatementResult upper = sim.run(
            session, QStringLiteral("alter database X rebuild log on (name=X_Log,filename='") +
                         folder.toUpper() + QStringLiteral("/Y.LDF')"));
        QCOMPARE(errorNumber(upper), error == 0 ? 5023 : 5123);
    }
}

void EngineReleasesTest::collationPerDatabase()
{
    Server sim;
    QVERIFY2(sim.start(server("15.0.4261.1", R"(, "collation": "SQL_Latin1_General_CP1_CI_AS",
        "databases": [{"name": "Z", "collation": "Chinese_PRC_CI_AS"}, {"name": "Y"}])")),
             qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    QCOMPARE(sim.value(session, QStringLiteral("select collation_name from sys.databases "
                                               "where name='Z'")),
             QStringLiteral("Chinese_PRC_CI_AS"));
    QCOMPARE(sim.value(session, QStringLiteral("select DATABASEPROPERTYEX('Y','Collation')")),
             QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));
    QCOMPARE(sim.value(session, QStringLiteral("select DATABASEPROPERTYEX('Z','Collation')")),
             QStringLiteral("Chinese_PRC_CI_AS"));
    QCOMPARE(sim.value(session, QStringLiteral("select SERVERPROPERTY('Collation')")),
             QStringLiteral("SQL_Latin1_General_CP1_CI_AS"));
}

void EngineReleasesTest::collationConflict_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("rows");

    // master (and its catalogue) is Latin1, the account table Chinese.
    const QString from =
        QStringLiteral("select a.name from master.sys.sysdatabases as a join Z..T as b on ");
    QTest::newRow("two implicit collations") << from + "a.name=b.n" << 468 << "";
    QTest::newRow("through a function") << from + "substring(a.name,1,3)=b.n" << 468 << "";
    QTest::newRow("COLLATE on both sides")
        << from + "a.name COLLATE DATABASE_DEFAULT=b.n COLLATE DATABASE_DEFAULT" << 0 << "Z";
    QTest::newRow("COLLATE on one side wins")
        << from + "a.name=b.n COLLATE SQL_Latin1_General_CP1_CI_AS" << 0 << "Z";
    QTest::newRow("two different COLLATE clauses")
        << from + "a.name COLLATE Chinese_PRC_CI_AS=b.n COLLATE SQL_Latin1_General_CP1_CI_AS" << 468
        << "";
    QTest::newRow("unknown collation") << from + "a.name=b.n COLLATE Klingon_CI_AS" << 448 << "";
    QTest::newRow("a literal takes the column's")
        << "select n from Z..T where n='z' and n in ('x','z')" << 0 << "z";
    QTest::newRow("numbers have none")
        << "select a.name from master.sys.sysdatabases as a join Z..T as b on a.dbid=b.i" << 0
        << "master";
    QTest::newRow("same database")
        << "select x.n from Z..T as x join Z..T as y on x.n=y.n" << 0 << "z";
}

void EngineReleasesTest::collationConflict()
{
    QFETCH(QString, sql);
    QFETCH(int, error);
    QFETCH(QString, rows);
    Server sim;
    QVERIFY2(sim.start(server("15.0.4261.1", R"(, "collation": "SQL_Latin1_General_CP1_CI_AS",
        "databases": [{"name": "Z", "collation": "Chinese_PRC_CI_AS",
                       "tables": [{"name": "T", "columns": [{"name": "n"}, {"name": "i", "type": "int"}],
                                   "rows": [["z", 1]]}]}])")),
             qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    const StatementResult result = sim.run(session, sql);
    QCOMPARE(errorNumber(result), error);
    if (error == 468)
        QCOMPARE(result.messages.front().severity, 16);
    if (error == 0)
        QCOMPARE(rowsText(*result.resultSet).join(u','), rows);
}

void EngineReleasesTest::collationConflictInChinese()
{
    Server sim;
    QVERIFY2(sim.start(server("11.0.7001.0", R"(, "language": "zh-CN",
        "collation": "SQL_Latin1_General_CP1_CI_AS",
        "databases": [{"name": "Z", "collation": "Chinese_PRC_CI_AS",
                       "tables": [{"name": "T", "columns": [{"name": "n"}]}]}])")),
             qPrintable(sim.error()));
    Session session;
    QVERIFY(sim.connect(session));
    const StatementResult result = sim.run(
        session, QStringLiteral(
                     "select a.name from master..sysdatabases as a join Z..T as b on a.name=b.n"));
    QCOMPARE(errorNumber(result), 468);
    QCOMPARE(result.messages.front().text,
             QStringLiteral("无法解决 equal to 操作中 \"SQL_Latin1_General_CP1_CI_AS\" 和 "
                            "\"Chinese_PRC_CI_AS\" 之间的排序规则冲突。"));
    Server english;
    QVERIFY2(english.start(server("11.0.7001.0", R"(, "collation": "SQL_Latin1_General_CP1_CI_AS",
        "databases": [{"name": "Z", "collation": "Chinese_PRC_CI_AS",
                       "tables": [{"name": "T", "columns": [{"name": "n"}]}]}])")),
             qPrintable(english.error()));
    Session englishSession;
    QVERIFY(english.connect(englishSession));
    const StatementResult englishResult = english.run(
        englishSession,
        QStringLiteral(
            "select a.name from master..sysdatabases as a join Z..T as b on a.name<>b.n"));
    QCOMPARE(englishResult.messages.front().text,
             QStringLiteral("Cannot resolve the collation conflict between "
                            "\"SQL_Latin1_General_CP1_CI_AS\" and \"Chinese_PRC_CI_AS\" in the "
                            "not equal to operation."));
}

QTEST_GUILESS_MAIN(EngineReleasesTest)
#include "tst_engine_releases.moc"
