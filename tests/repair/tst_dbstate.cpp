// The state probe against the simulator: the 2000 flag words, the 2005/2008
// status words, awkward names, and failures; the one fresh read that tells
// whether a database is in normal service.
#include "dbaccess/odbcconnection.h"
#include "repair/dbstate.h"
#include "repairfixture.h"

using namespace repairtest;

Q_DECLARE_METATYPE(ServerGeneration)

class TestDbState : public QObject
{
    Q_OBJECT

private slots:
    void flags2000_data();
    void flags2000();
    void status2005_data();
    void status2005();
    void awkwardNames_data();
    void awkwardNames();
    void noGeneration();
    void serviceState_data();
    void serviceState();
    void failure_data();
    void failure();
};

void TestDbState::flags2000_data()
{
    QTest::addColumn<QStringList>("flags");
    QTest::addColumn<QString>("expected");
    QTest::newRow("healthy") << QStringList{} << "正常";
    QTest::newRow("shut down alone") << QStringList{"shutdown"} << "置疑";
    QTest::newRow("suspect alone") << QStringList{"suspect"} << "可疑";
    QTest::newRow("shut down and suspect") << QStringList{"shutdown", "suspect"} << "置疑\\可疑";
    QTest::newRow("emergency, standby, detached")
        << QStringList{"emergency", "standby", "detached"} << "紧急\\只读\\脱机";
    QTest::newRow("and offline too")
        << QStringList{"emergency", "standby", "detached", "offline"} << "紧急\\只读\\脱机\\脱机";
    QTest::newRow("read-only twice") << QStringList{"readonly", "standby"} << "只读\\只读";
    QTest::newRow("table order") << QStringList{"suspect", "loading", "dbouseonly", "singleuser",
                                                "readonly"}
                                 << "只读\\单用户\\DBO\\装载\\可疑";
}

void TestDbState::flags2000()
{
    QFETCH(QStringList, flags);
    QFETCH(QString, expected);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(
                 "8.00.2039",
                 {database("ZADUDO_001_2009", {{"flags", QJsonArray::fromStringList(flags)}})})),
             qPrintable(sim.error()));
    sim.markLog();

    QString lastError;
    QCOMPARE(GetDBState(sim.app.Generation, "ZADUDO_001_2009", *sim.app.MasterConn, lastError),
             expected);
    QCOMPARE(lastError, QString());
    const QStringList batches = sim.batches();
    QCOMPARE(batches.size(), 11);
    QCOMPARE(batches.first(), "select DATABASEPROPERTY(name,'IsReadOnly') as Status from "
                              "master.dbo.sysdatabases where name=N'ZADUDO_001_2009'");
    QCOMPARE(batches.last(), "select DATABASEPROPERTY(name,'IsSuspect') as Status from "
                             "master.dbo.sysdatabases where name=N'ZADUDO_001_2009'");
}

void TestDbState::status2005_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("expected");
    const std::pair<const char *, const char *> states[] = {
        {"ONLINE", "在线"},     {"OFFLINE", "脱机"}, {"RESTORING", "还原"},
        {"RECOVERING", "恢复"}, {"SUSPECT", "置疑"}, {"EMERGENCY", "紧急只读状态"}};
    for (const auto &[state, text] : states) {
        QTest::addRow("2005 %s", state) << "9.00.3042.00" << state << text;
        QTest::addRow("2008 %s", state) << "10.0.2531.0" << state << text;
    }
}

void TestDbState::status2005()
{
    QFETCH(QString, version);
    QFETCH(QString, state);
    QFETCH(QString, expected);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database("ZADUDO_001_2009", {{"state", state}})})),
             qPrintable(sim.error()));
    sim.markLog();

    QString lastError;
    QCOMPARE(GetDBState(sim.app.Generation, "ZADUDO_001_2009", *sim.app.MasterConn, lastError),
             expected);
    QCOMPARE(lastError, QString());
    QCOMPARE(
        sim.batches(),
        QStringList{"SELECT case DATABASEPROPERTYEX (N'ZADUDO_001_2009', 'Status') when "
                    "'ONLINE' then N'在线' when 'OFFLINE'  then N'脱机' when 'RESTORING'  "
                    "then N'还原' when 'RECOVERING'  then N'恢复' when 'SUSPECT'  then "
                    "N'置疑' when 'EMERGENCY'  then N'紧急只读状态' Else N'正常' end as cValue"});
}

void TestDbState::awkwardNames_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("probed");
    QTest::addColumn<QString>("expected");
    for (const char *version : {"8.00.2039", "9.00.3042.00"}) {
        // IsShutdown on 2000 and SUSPECT on 2005 both read 置疑.
        const QString suspect = QStringLiteral("置疑");
        QTest::addRow("%s quote", version) << version << "O'Brien_2009"
                                           << "O'Brien_2009" << suspect;
        QTest::addRow("%s blank and bracket", version) << version << "my ]db"
                                                       << "my ]db" << suspect;
        QTest::addRow("%s unknown name", version) << version << "O'Brien_2009"
                                                  << "nosuch'db"
                                                  << "正常";
    }
}

void TestDbState::awkwardNames()
{
    QFETCH(QString, version);
    QFETCH(QString, name);
    QFETCH(QString, probed);
    QFETCH(QString, expected);
    const bool old = version.startsWith(QLatin1Char('8'));
    const QJsonObject state =
        old ? QJsonObject{{"flags", QJsonArray{"shutdown"}}} : QJsonObject{{"state", "SUSPECT"}};
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database(name, state)})), qPrintable(sim.error()));

    QString lastError;
    QCOMPARE(GetDBState(sim.app.Generation, probed, *sim.app.MasterConn, lastError), expected);
    QCOMPARE(lastError, QString());
}

void TestDbState::noGeneration()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("A", {{"state", "SUSPECT"}})})),
             qPrintable(sim.error()));
    sim.markLog();
    QString lastError;
    QCOMPARE(GetDBState(ServerGeneration::Unknown, "A", *sim.app.MasterConn, lastError), QString());
    QCOMPARE(sim.batches(), QStringList());
}

void TestDbState::serviceState_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<int>("allowUpdates");
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("inService");
    QTest::addColumn<QString>("text");
    const QString db = QStringLiteral("ZADUDO_001_2009");
    QTest::newRow("2005 online multi-user")
        << "9.00.3042.00" << QJsonObject{} << 0 << db << true << true << "在线，MULTI_USER";
    QTest::newRow("2005 online restricted")
        << "9.00.3042.00" << QJsonObject{{"userAccess", "RESTRICTED_USER"}} << 0 << db << true
        << false << "在线，RESTRICTED_USER";
    QTest::newRow("2008 online single-user")
        << "10.0.2531.0" << QJsonObject{{"userAccess", "SINGLE_USER"}} << 0 << db << true << false
        << "在线，SINGLE_USER";
    QTest::newRow("2005 emergency") << "9.00.3042.00" << QJsonObject{{"state", "EMERGENCY"}} << 0
                                    << db << true << false << "紧急只读状态，MULTI_USER";
    QTest::newRow("2005 offline") << "9.00.3042.00" << QJsonObject{{"state", "OFFLINE"}} << 0 << db
                                  << true << false << "脱机，MULTI_USER";
    QTest::newRow("2005 unknown name")
        << "9.00.3042.00" << QJsonObject{} << 0 << "X_GONE" << false << false << "";
    QTest::newRow("2000 healthy") << "8.00.2039" << QJsonObject{} << 0 << db << true << true
                                  << "正常";
    QTest::newRow("2000 healthy, allow updates running")
        << "8.00.2039" << QJsonObject{} << 1 << db << true << false << "正常";
    QTest::newRow("2000 dbo use only")
        << "8.00.2039" << QJsonObject{{"flags", QJsonArray{"dbouseonly"}}} << 0 << db << true
        << false << "DBO";
    QTest::newRow("2000 single user and shut down")
        << "8.00.2039" << QJsonObject{{"flags", QJsonArray{"singleuser", "shutdown"}}} << 0 << db
        << true << false << "单用户\\置疑";
    QTest::newRow("2000 unknown name")
        << "8.00.2039" << QJsonObject{} << 0 << "X_GONE" << false << false << "";
    QTest::newRow("2000 Chinese name on a Latin1 server")
        << "8.00.2039" << QJsonObject{{"name", "账套_2009"}} << 0 << "账套_2009" << true << true
        << "正常";
    QTest::newRow("2005 Chinese name on a Latin1 server")
        << "9.00.3042.00" << QJsonObject{{"name", "账套_2009"}, {"state", "SUSPECT"}} << 0
        << "账套_2009" << true << false << "置疑，MULTI_USER";
}

// One statement, read as the server gives it; a name with Chinese
// characters is found on a server whose collation has no Chinese.
void TestDbState::serviceState()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, fields);
    QFETCH(int, allowUpdates);
    QFETCH(QString, asked);
    QFETCH(bool, found);
    QFETCH(bool, inService);
    QFETCH(QString, text);
    const QString name = fields.value("name").toString(QStringLiteral("ZADUDO_001_2009"));
    fields.remove("name");
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(
                 version, {database(name, fields)},
                 {{"collation", "SQL_Latin1_General_CP1_CI_AS"}, {"allowUpdates", allowUpdates}})),
             qPrintable(sim.error()));
    sim.markLog();
    const ServiceState service = ReadServiceState(sim.app.Generation, asked, *sim.app.MasterConn);
    QCOMPARE(service.found, found);
    QCOMPARE(service.inService, inService);
    if (found)
        QCOMPARE(service.text, text);
    QCOMPARE(sim.batches().size(), 1);
}

void TestDbState::failure_data()
{
    QTest::addColumn<ServerGeneration>("generation");
    QTest::addColumn<QString>("earlier");
    QTest::newRow("2000, nothing recorded") << ServerGeneration::Sql2000 << "";
    QTest::newRow("2005, nothing recorded") << ServerGeneration::Sql2005AndLater << "";
    QTest::newRow("2005, earlier failure kept")
        << ServerGeneration::Sql2005AndLater << "先前的错误";
}

void TestDbState::failure()
{
    QFETCH(ServerGeneration, generation);
    QFETCH(QString, earlier);
    OdbcConnection closed;
    QString lastError = earlier;
    QCOMPARE(GetDBState(generation, "ZADUDO_001_2009", closed, lastError), QStringLiteral("正常"));
    if (earlier.isEmpty())
        QVERIFY(!lastError.isEmpty());
    else
        QCOMPARE(lastError, earlier);
}

QTEST_GUILESS_MAIN(TestDbState)
#include "tst_dbstate.moc"
