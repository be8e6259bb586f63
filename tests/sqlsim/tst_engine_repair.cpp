// The repair commands: {state x statement} -> error number and resulting
// state, read back through SQL as an administrator would; log files made
// and refused on disk; the tool's whole repair sequences; logins, USE and
// connections ended by ROLLBACK IMMEDIATE.
#include "tst_engine_support.h"

#include <QFileInfo>
#include <algorithm>

using namespace sqlsim;
using namespace enginetest;

namespace {

QByteArray scenario2005(const QString &state, bool logExists, const QString &language = "en",
                        const QString &recordedCase = "asIs")
{
    return QStringLiteral(R"json({
        "version": "9.00.3042.00", "language": "%1", "recordedCase": "%4",
        "logins": [{"name": "sa", "password": "pw", "sysadmin": true},
                   {"name": "clerk", "password": "pw"}],
        "databases": [{"name": "D", "state": "%2",
                       "logFile": {"logicalName": "Rxmodel_LOG", "exists": %3}}]})json")
        .arg(language, state, logExists ? "true" : "false", recordedCase)
        .toUtf8();
}

QByteArray scenario2000(qint64 status, bool logExists, int allowUpdates,
                        const QString &language = "en")
{
    return QStringLiteral(R"json({
        "version": "8.00.2039", "language": "%1", "allowUpdates": %4,
        "logins": [{"name": "sa", "password": "pw", "sysadmin": true}],
        "databases": [{"name": "D", "status": %2,
                       "logFile": {"exists": %3}}]})json")
        .arg(language)
        .arg(status)
        .arg(logExists ? "true" : "false")
        .arg(allowUpdates)
        .toUtf8();
}

} // namespace

class EngineRepairTest : public QObject
{
    Q_OBJECT

private slots:
    void alter2005_data();
    void alter2005();
    void commands2000_data();
    void commands2000();
    void rebuildLogFiles_data();
    void rebuildLogFiles();
    void onlineWithoutLogNamesTheFile();
    void readOnlyRecovery2005();
    void logRebuild2005();
    void readOnlyRecovery2000();
    void logRebuild2000();
    void login_data();
    void login();
    void singleUserEndsOtherConnections();
    void emergencyIsForAdministrators();
};

void EngineRepairTest::alter2005_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("logExists");
    QTest::addColumn<QString>("sql"); // %L: the recorded log path
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("status"); // DATABASEPROPERTYEX afterwards
    QTest::addColumn<QString>("access"); // sys.databases.user_access_desc afterwards

    const QString rebuild =
        QStringLiteral("alter database D Rebuild Log on (name=Rxmodel_LOG,filename='%L') ");
    QTest::newRow("emergency from suspect")
        << "SUSPECT" << false << "alter database D set emergency " << 0 << "EMERGENCY"
        << "MULTI_USER";
    QTest::newRow("emergency of an unknown database")
        << "ONLINE" << true << "alter database X set emergency " << 5011 << "ONLINE"
        << "MULTI_USER";
    QTest::newRow("single user in emergency")
        << "EMERGENCY" << false << "alter database D set single_user with rollback immediate " << 0
        << "EMERGENCY"
        << "SINGLE_USER";
    QTest::newRow("single user of a suspect database without log")
        << "SUSPECT" << false << "alter database D set single_user with rollback immediate " << 5120
        << "SUSPECT"
        << "MULTI_USER";
    QTest::newRow("single user of a suspect database with a damaged log")
        << "SUSPECT" << true << "alter database D set single_user with rollback immediate " << 9004
        << "SUSPECT"
        << "MULTI_USER";
    QTest::newRow("multi user in emergency")
        << "EMERGENCY" << true << "alter database D set multi_user" << 0 << "EMERGENCY"
        << "MULTI_USER";
    QTest::newRow("online from emergency with its log")
        << "EMERGENCY" << true << "alter database D set ONLINE" << 0 << "ONLINE"
        << "MULTI_USER";
    QTest::newRow("online from emergency without log")
        << "EMERGENCY" << false << "alter database D set ONLINE" << 5120 << "EMERGENCY"
        << "MULTI_USER";
    QTest::newRow("online from suspect with a damaged log")
        << "SUSPECT" << true << "alter database D set ONLINE" << 9004 << "SUSPECT"
        << "MULTI_USER";
    QTest::newRow("online from offline")
        << "OFFLINE" << true << "alter database D set online" << 0 << "ONLINE"
        << "MULTI_USER";
    QTest::newRow("offline") << "ONLINE" << true << "alter database D set offline" << 0 << "OFFLINE"
                             << "MULTI_USER";
    QTest::newRow("rebuild of an online database")
        << "ONLINE" << false << rebuild << 5023 << "ONLINE"
        << "MULTI_USER";
    QTest::newRow("rebuild of a suspect database without log")
        << "SUSPECT" << false << rebuild << 0 << "ONLINE"
        << "RESTRICTED_USER";
    QTest::newRow("rebuild of an emergency database without log")
        << "EMERGENCY" << false << rebuild << 0 << "ONLINE"
        << "RESTRICTED_USER";
    QTest::newRow("rebuild over an existing log")
        << "EMERGENCY" << true << rebuild << 5025 << "EMERGENCY"
        << "MULTI_USER";
    QTest::newRow("rebuild into a missing folder")
        << "SUSPECT" << false
        << "alter database D Rebuild Log on (name=Rxmodel_LOG,filename='%L.d/x.ldf') " << 5123
        << "SUSPECT"
        << "MULTI_USER";
    QTest::newRow("rebuild of master") << "ONLINE" << true
                                       << "alter database master Rebuild Log on (name=l, "
                                          "filename='/tmp/nowhere/x.ldf')"
                                       << 5027 << "ONLINE"
                                       << "MULTI_USER";
    QTest::newRow("catalogue update is never allowed")
        << "SUSPECT" << false << "update sysdatabases set status=-32768 where dbid=DB_ID('D') "
        << 259 << "SUSPECT"
        << "MULTI_USER";
    QTest::newRow("dbo use only off")
        << "ONLINE" << true << "sp_dboption 'D ','dbo use only','false'" << 0 << "ONLINE"
        << "MULTI_USER";
    QTest::newRow("dbo use only on")
        << "ONLINE" << true << "exec sp_dboption 'D','dbo use only','true'" << 0 << "ONLINE"
        << "RESTRICTED_USER";
    QTest::newRow("dbo use only of an unknown database")
        << "ONLINE" << true << "sp_dboption 'X','dbo use only','false'" << 15010 << "ONLINE"
        << "MULTI_USER";
}

void EngineRepairTest::alter2005()
{
    QFETCH(QString, state);
    QFETCH(bool, logExists);
    QFETCH(QString, sql);
    QFETCH(int, error);
    QFETCH(QString, status);
    QFETCH(QString, access);
    Server server;
    QVERIFY2(server.start(scenario2005(state, logExists)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const QString log = server.value(
        session, QStringLiteral("select filename from sysaltfiles where dbid=DB_ID('D') and "
                                "fileid=2"));
    sql.replace(QStringLiteral("%L"), log);

    const StatementResult result = server.run(session, sql);
    QCOMPARE(errorNumber(result), error);
    QCOMPARE(result.failed, error != 0);
    if (error != 0 && sql.startsWith(u"alter"))
        QCOMPARE(result.messages.back().number, 5069); // ALTER DATABASE statement failed.
    // A fatal error (9004 has severity 21) ends the connection, so read back
    // on a new one.
    const bool fatal = std::any_of(result.messages.begin(), result.messages.end(),
                                   [](const Message &message) { return message.severity >= 20; });
    QCOMPARE(server.engine().execute(session, QStringLiteral("select 1")).dropConnection, fatal);
    Session reader;
    QVERIFY(server.connect(reader));
    QCOMPARE(server.value(reader, QStringLiteral("select DATABASEPROPERTYEX('D','Status')")),
             status);
    QCOMPARE(server.value(reader, QStringLiteral("select user_access_desc from sys.databases "
                                                 "where name='D'")),
             access);
}

void EngineRepairTest::commands2000_data()
{
    QTest::addColumn<qint64>("status");
    QTest::addColumn<bool>("logExists");
    QTest::addColumn<int>("allowUpdates");
    QTest::addColumn<QString>("sql"); // %L: the recorded log path
    QTest::addColumn<int>("error");
    QTest::addColumn<qint64>("statusAfter");
    QTest::addColumn<QString>("allowUpdatesAfter"); // configured|running

    const qint64 normal = 4194328;
    const qint64 suspect = normal | 256;
    const QString setBypass =
        QStringLiteral("update sysdatabases set status=-32768 where dbid=DB_ID('D') ");
    QTest::newRow("catalogue update refused without allow updates")
        << suspect << false << 0 << setBypass << 259 << suspect << "0|0";
    QTest::newRow("catalogue update with allow updates")
        << suspect << false << 1 << setBypass << 0 << qint64(-32768) << "1|1";
    QTest::newRow("read-only recovery status")
        << qint64(-32768) << true << 1
        << "update sysdatabases set status=4194328 where dbid=DB_ID('D')" << 0 << normal << "1|1";
    QTest::newRow("catalogue update of an unknown database changes nothing")
        << suspect << false << 1 << "update sysdatabases set status=0 where dbid=DB_ID('X')" << 0
        << suspect << "1|1";
    QTest::newRow("allow updates configured")
        << normal << true << 0 << "sp_configure 'allow updates',1" << 0 << normal << "1|0";
    QTest::newRow("reconfigure with override")
        << normal << true << 0 << "reconfigure with override" << 0 << normal << "0|0";
    QTest::newRow("unknown option")
        << normal << true << 0 << "sp_configure 'allow upd',1" << 0 << normal << "1|0";
    QTest::newRow("really unknown option")
        << normal << true << 0 << "sp_configure 'frob',1" << 15123 << normal << "0|0";
    QTest::newRow("rebuild log outside bypass")
        << suspect << false << 1 << "dbcc rebuild_log('D ','%L')" << 5023 << suspect << "1|1";
    QTest::newRow("rebuild log in bypass")
        << qint64(-32768) << false << 1 << "dbcc rebuild_log('D ','%L')" << 0 << (normal | 2048)
        << "1|1";
    QTest::newRow("rebuild log over an existing file")
        << qint64(-32768) << true << 1 << "dbcc rebuild_log('D ','%L')" << 5025 << qint64(-32768)
        << "1|1";
    QTest::newRow("rebuild log into a missing folder")
        << qint64(-32768) << false << 1 << "dbcc rebuild_log('D ','%L.d/x.ldf')" << 5123
        << qint64(-32768) << "1|1";
    QTest::newRow("rebuild log of an unknown database")
        << qint64(-32768) << false << 1 << "dbcc rebuild_log('X ','%L')" << 911 << qint64(-32768)
        << "1|1";
    QTest::newRow("dbo use only off")
        << (normal | 2048) << true << 0 << "sp_dboption 'D ','dbo use only','false'" << 0 << normal
        << "0|0";
    QTest::newRow("read only on") << normal << true << 0 << "sp_dboption 'D','read only','true'"
                                  << 0 << (normal | 1024) << "0|0";
    QTest::newRow("unknown database option")
        << normal << true << 0 << "sp_dboption 'D','read mostly','true'" << 15011 << normal
        << "0|0";
    QTest::newRow("single user on 2000")
        << normal << true << 0 << "alter database D set single_user" << 0 << (normal | 4096)
        << "0|0";
}

void EngineRepairTest::commands2000()
{
    QFETCH(qint64, status);
    QFETCH(bool, logExists);
    QFETCH(int, allowUpdates);
    QFETCH(QString, sql);
    QFETCH(int, error);
    QFETCH(qint64, statusAfter);
    QFETCH(QString, allowUpdatesAfter);
    Server server;
    QVERIFY2(server.start(scenario2000(status, logExists, allowUpdates)),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    sql.replace(QStringLiteral("%L"),
                server.value(session, QStringLiteral("select filename from sysaltfiles where "
                                                     "dbid=DB_ID('D') and fileid=2")));

    const StatementResult result = server.run(session, sql);
    QCOMPARE(errorNumber(result), error);
    QCOMPARE(server.value(session, QStringLiteral("select status from master..sysdatabases "
                                                  "where name='D'")),
             QString::number(statusAfter));
    QCOMPARE(server.value(session, QStringLiteral("select value from master..sysconfigures "
                                                  "where config=102")) +
                 u'|' +
                 server.value(session, QStringLiteral("select value from "
                                                      "master..syscurconfigs where config=102")),
             allowUpdatesAfter);
}

void EngineRepairTest::rebuildLogFiles_data()
{
    QTest::addColumn<bool>("old");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("logExists");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("fragment"); // expected in the message text

    QTest::newRow("2005 creates the log") << false << "en" << false << 0 << "";
    QTest::newRow("2005 refuses an existing log")
        << false << "en" << true << 5025
        << "It should be renamed or deleted so that a new log file can be created.";
    QTest::newRow("2005 Chinese refusal")
        << false << "zh-CN" << true << 5025 << "应该重命名或删除它";
    QTest::newRow("2000 creates the log") << true << "en" << false << 0 << "";
    QTest::newRow("2000 Chinese refusal")
        << true << "zh-CN" << true << 5025 << "应重命名或删除该文件";
}

void EngineRepairTest::rebuildLogFiles()
{
    QFETCH(bool, old);
    QFETCH(QString, language);
    QFETCH(bool, logExists);
    QFETCH(int, error);
    QFETCH(QString, fragment);
    // The catalogue records upper-case file names while the files on disk
    // are lower case, as on a Windows server; existence ignores case.
    Server server;
    QVERIFY2(server.start(old ? scenario2000(-32768, logExists, 1, language)
                              : scenario2005("SUSPECT", logExists, language, "upper")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const QString recorded = server.value(
        session,
        QStringLiteral("select b.filename from sysdatabases as a inner join sysaltfiles as b on "
                       "a.dbid=b.dbid where b.fileid=2 and a.name='D'"));
    const QString onDisk = server.dataDir() + QStringLiteral("/D_log.ldf");
    if (!old)
        QCOMPARE(recorded, QDir(server.dataDir()).absolutePath() + QStringLiteral("/D_LOG.LDF"));
    QCOMPARE(QFileInfo::exists(onDisk), logExists);

    const QString sql = old ? QStringLiteral("dbcc rebuild_log('D ','%1')").arg(recorded)
                            : QStringLiteral("alter database D Rebuild Log on "
                                             "(name=Rxmodel_LOG,filename='%1') ")
                                  .arg(recorded);
    const StatementResult result = server.run(session, sql);
    QCOMPARE(errorNumber(result), error);
    if (error) {
        QVERIFY2(result.messages.front().text.contains(fragment),
                 qPrintable(result.messages.front().text));
        // 2000 pads the recorded path with blanks; the message names the file.
        QVERIFY(result.messages.front().text.contains(recorded.trimmed()));
        return;
    }
    // Created at the path as written, which the recorded case may differ from.
    QVERIFY(QFileInfo::exists(recorded) || QFileInfo::exists(onDisk));
    QCOMPARE(result.messages.front().number, 5029); // the log has been rebuilt
}

void EngineRepairTest::onlineWithoutLogNamesTheFile()
{
    // The tool falls back to a log rebuild when the failure mentions "LDF".
    Server server;
    QVERIFY2(server.start(scenario2005("EMERGENCY", false, "zh-CN", "upper")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const StatementResult result =
        server.run(session, QStringLiteral("alter database D set ONLINE"));
    QVERIFY(result.failed);
    QStringList numbers;
    for (const Message &message : result.messages)
        numbers << QString::number(message.number);
    QCOMPARE(numbers, (QStringList{"5120", "5111", "945", "5069"}));
    QVERIFY2(allMessages(result).toUpper().contains(u"D_LOG.LDF"), qPrintable(allMessages(result)));
}

// ReReadOnly_2005: set multi_user, set ONLINE.
void EngineRepairTest::readOnlyRecovery2005()
{
    Server server;
    QVERIFY2(server.start(scenario2005("EMERGENCY", true)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    for (const char *sql : {"alter database D set multi_user", "alter database D set ONLINE"}) {
        const StatementResult result = server.run(session, QString::fromLatin1(sql));
        QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    }
    QCOMPARE(server.value(session, QStringLiteral("select DATABASEPROPERTYEX('D','Status')")),
             QStringLiteral("ONLINE"));
    QCOMPARE(server.value(session, QStringLiteral("select count(*) from D..sysobjects")),
             QStringLiteral("3"));
}

// ReShutdown_2005 on a suspect database whose log file is gone.
void EngineRepairTest::logRebuild2005()
{
    Server server;
    QVERIFY2(server.start(scenario2005("SUSPECT", false)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const QString log = server.value(
        session, QStringLiteral("select b.filename from sysdatabases as a inner join sysaltfiles "
                                "as b on a.dbid=b.dbid where b.fileid=2 and a.name='D'"));
    const QStringList steps = {
        "alter database D set emergency ",
        "alter database D set single_user with rollback immediate ",
        "alter database D Rebuild Log on (name=Rxmodel_LOG,filename='" + log + "') ",
        "alter database D set multi_user",
        "alter database D set ONLINE",
    };
    for (const QString &sql : steps) {
        const StatementResult result = server.run(session, sql);
        QVERIFY2(!result.failed, qPrintable(sql + u'\n' + allMessages(result)));
    }
    QVERIFY(QFileInfo::exists(log));
    QCOMPARE(server.value(session, QStringLiteral("select state_desc + ' ' + user_access_desc "
                                                  "from sys.databases where name='D'")),
             QStringLiteral("ONLINE MULTI_USER"));
}

// ReReadOnly_2000 on a database in bypass mode.
void EngineRepairTest::readOnlyRecovery2000()
{
    Server server;
    QVERIFY2(server.start(scenario2000(-32768, true, 0)), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const QStringList steps = {
        "sp_configure 'allow updates',1",
        "reconfigure with override",
        "update sysdatabases set status=4194328 where dbid=DB_ID('D')",
        "sp_dboption 'D ','dbo use only','false'",
        "sp_configure 'allow updates',0",
        "reconfigure with override",
    };
    for (const QString &sql : steps) {
        const StatementResult result = server.run(session, sql);
        QVERIFY2(!result.failed, qPrintable(sql + u'\n' + allMessages(result)));
        if (sql == steps[0]) {
            QCOMPARE(result.messages.size(), size_t(1));
            QCOMPARE(result.messages[0].severity, 0);
            QCOMPARE(result.messages[0].text,
                     QStringLiteral("Configuration option 'allow updates' changed from 0 to 1. "
                                    "Run the RECONFIGURE statement to install."));
        }
    }
    QCOMPARE(server.value(session, QStringLiteral("select status from master..sysdatabases where "
                                                  "name='D'")),
             QStringLiteral("4194328"));
    QCOMPARE(server.value(session, QStringLiteral("select value from master..sysconfigures "
                                                  "where config=102")),
             QStringLiteral("0"));
    // Catalogue updates are refused again.
    QCOMPARE(errorNumber(server.run(session, QStringLiteral("update sysdatabases set status=0"))),
             259);
}

// ReShutdown_2000: bypass, rebuild at the derived path, dbo use only off.
void EngineRepairTest::logRebuild2000()
{
    Server server;
    QVERIFY2(server.start(scenario2000(4194328 | 256, false, 0, "zh-CN")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    const QString derived = server.dataDir() + QStringLiteral("/D.LDF");
    const QStringList steps = {
        "sp_configure 'allow updates',1",
        "reconfigure with override",
        "update sysdatabases set status=-32768 where dbid=DB_ID('D') ",
        "dbcc rebuild_log('D ','" + derived + "')",
        "sp_dboption 'D ','dbo use only','false'",
        "sp_configure 'allow updates',0",
        "reconfigure with override",
    };
    for (const QString &sql : steps) {
        const StatementResult result = server.run(session, sql);
        QVERIFY2(!result.failed, qPrintable(sql + u'\n' + allMessages(result)));
    }
    QVERIFY(QFileInfo::exists(derived));
    for (const char *property :
         {"IsShutdown", "IsSuspect", "IsEmergencyMode", "IsInStandBy", "IsDboOnly", "IsDetached"}) {
        QCOMPARE(server.value(session, QStringLiteral("select DATABASEPROPERTY(name,'%1') from "
                                                      "master.dbo.sysdatabases where name='D'")
                                           .arg(QLatin1String(property))),
                 QStringLiteral("0"));
    }
    // A second rebuild at the same path is refused in the 2000 Chinese wording.
    server.run(session, QStringLiteral("sp_configure 'allow updates',1"));
    server.run(session, QStringLiteral("reconfigure with override"));
    server.run(session, steps[2]);
    const StatementResult again = server.run(session, steps[3]);
    QCOMPARE(errorNumber(again), 5025);
    QVERIFY(again.messages.front().text.contains(u"应重命名或删除该文件"));
}

void EngineRepairTest::login_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QList<int>>("errors");
    QTest::addColumn<QString>("firstText");

    QTest::newRow("sa into master") << "sa"
                                    << "pw"
                                    << "" << QList<int>{} << "";
    QTest::newRow("login names ignore case") << "SA"
                                             << "pw"
                                             << "master" << QList<int>{} << "";
    QTest::newRow("wrong password") << "sa"
                                    << "PW"
                                    << "" << QList<int>{18456} << "用户 'sa' 登录失败。";
    QTest::newRow("unknown login") << "nobody"
                                   << ""
                                   << "" << QList<int>{18456} << "用户 'nobody' 登录失败。";
    QTest::newRow("unknown database") << "sa"
                                      << "pw"
                                      << "Nowhere" << QList<int>{4060, 18456}
                                      << "无法打开登录所请求的数据库 \"Nowhere\"。登录失败。";
    QTest::newRow("suspect database")
        << "sa"
        << "pw"
        << "D" << QList<int>{4060, 18456} << "无法打开登录所请求的数据库 \"D\"。登录失败。";
}

void EngineRepairTest::login()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(QList<int>, errors);
    QFETCH(QString, firstText);
    Server server;
    QVERIFY2(server.start(scenario2005("SUSPECT", true, "zh-CN")), qPrintable(server.error()));
    Session session;
    const LoginOutcome outcome = server.engine().login(session, {user, password, database, {}});
    QCOMPARE(outcome.ok, errors.isEmpty());
    QList<int> numbers;
    for (const Message &message : outcome.messages)
        numbers << message.number;
    QCOMPARE(numbers, errors);
    if (!errors.isEmpty()) {
        QCOMPARE(outcome.messages.front().text, firstText);
        QCOMPARE(outcome.messages.back().severity, 14);
        return;
    }
    QCOMPARE(session.database, QStringLiteral("master"));
    QVERIFY(session.spid >= 51);
}

void EngineRepairTest::singleUserEndsOtherConnections()
{
    Server server;
    QVERIFY2(server.start(scenario2005("ONLINE", true)), qPrintable(server.error()));
    Session admin;
    Session other;
    QVERIFY(server.connect(admin));
    QVERIFY(server.connect(other, QStringLiteral("D")));
    QVERIFY(admin.spid != other.spid);

    QCOMPARE(errorNumber(server.run(admin, QStringLiteral("alter database D set single_user"))),
             5070);
    const StatementResult result = server.run(
        admin, QStringLiteral("alter database D set single_user with rollback immediate"));
    QVERIFY2(!result.failed, qPrintable(allMessages(result)));
    QCOMPARE(result.messages.front().number, 5060);
    QVERIFY(server.engine().execute(other, QStringLiteral("select 1")).dropConnection);
    server.engine().disconnect(other);

    // Now one connection may use D; a second one is refused with 924.
    const StatementResult use = server.run(admin, QStringLiteral("use D"));
    QCOMPARE(use.messages.front().number, 5701);
    QCOMPARE(admin.database, QStringLiteral("D"));
    Session late;
    QVERIFY(server.connect(late));
    QCOMPARE(errorNumber(server.run(late, QStringLiteral("use D"))), 924);
    QCOMPARE(errorNumber(server.run(late, QStringLiteral("alter database D set multi_user"))),
             5064);
    QVERIFY(!server.run(admin, QStringLiteral("alter database D set multi_user")).failed);
    QVERIFY(!server.run(late, QStringLiteral("use D")).failed);
}

void EngineRepairTest::emergencyIsForAdministrators()
{
    Server server;
    QVERIFY2(server.start(scenario2005("EMERGENCY", true)), qPrintable(server.error()));
    Session admin;
    Session clerk;
    QVERIFY(server.connect(admin, QStringLiteral("D")));
    QVERIFY(server.connect(clerk, {}, QStringLiteral("clerk")));
    QCOMPARE(errorNumber(server.run(clerk, QStringLiteral("use D"))), 926);
    QCOMPARE(errorNumber(server.run(clerk, QStringLiteral("alter database D set online"))), 5011);
    QCOMPARE(errorNumber(server.run(clerk, QStringLiteral("sp_configure 'allow updates',1"))),
             15247);
    // Emergency mode is read-only, even for sysadmin.
    QCOMPARE(errorNumber(server.run(admin, QStringLiteral("create table T (x int)"))), 3906);
}

QTEST_GUILESS_MAIN(EngineRepairTest)
#include "tst_engine_repair.moc"
