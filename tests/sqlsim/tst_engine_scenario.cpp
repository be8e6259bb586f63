// Scenario files: bad input names its field, files are created under the
// data folder, the shipped scenarios load, generated databases and fault
// injection work, and large listings stay fast.
#include "tst_engine_support.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace sqlsim;
using namespace enginetest;

namespace {

const char *const logins = R"("logins": [{"name": "sa", "password": "pw", "sysadmin": true}])";

QByteArray withLogins(const char *body)
{
    return QByteArray("{\"version\": \"9.00.3042.00\", ") + logins + body + '}';
}

} // namespace

class EngineScenarioTest : public QObject
{
    Q_OBJECT

private slots:
    void badInput_data();
    void badInput();
    void missingScenarioFile();
    void databaseFiles();
    void shippedScenarios_data();
    void shippedScenarios();
    void faults();
    void heldStatements();
    void largeListings();
};

void EngineScenarioTest::badInput_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error");

    QTest::newRow("not JSON") << QByteArray("{\"version\": ") << "JSON error";
    QTest::newRow("unknown top-level field")
        << withLogins(", \"colour\": 1") << "colour: unknown field";
    QTest::newRow("missing version") << QByteArray("{") + logins + "}"
                                     << "version: missing";
    QTest::newRow("SQL Server 7.0")
        << QByteArray("{\"version\": \"7.00.1063\", ") + logins + "}"
        << "version: '7.00.1063' is not a version of SQL Server 2000 or later";
    QTest::newRow("version not a number") << QByteArray("{\"version\": \"15.0.x\", ") + logins + "}"
                                          << "version: '15.0.x'";
    QTest::newRow("update level before 2012")
        << QByteArray("{\"version\": \"10.50.6000.34\", \"productUpdateLevel\": \"CU1\", ") +
               logins + "}"
        << "productUpdateLevel: servers before SQL Server 2012";
    QTest::newRow("Linux before 2017")
        << QByteArray("{\"version\": \"13.0.6300.2\", \"host\": {\"platform\": \"Linux\"}, ") +
               logins + "}"
        << "host.platform: SQL Server runs on Linux from 2017";
    QTest::newRow("unknown platform")
        << QByteArray("{\"version\": \"15.0.2000.5\", \"host\": {\"platform\": \"macOS\"}, ") +
               logins + "}"
        << "host.platform: 'macOS'";
    QTest::newRow("data folder on Windows")
        << QByteArray("{\"version\": \"15.0.2000.5\", \"host\": {\"dataFolder\": \"/x\"}, ") +
               logins + "}"
        << "host.dataFolder: only for a Linux host";
    QTest::newRow("relative data folder")
        << QByteArray("{\"version\": \"15.0.2000.5\", \"host\": {\"platform\": \"Linux\", "
                      "\"dataFolder\": \"data\"}, ") +
               logins + "}"
        << "host.dataFolder: must be an absolute path";
    QTest::newRow("upper-case paths on Linux")
        << QByteArray("{\"version\": \"15.0.2000.5\", \"host\": {\"platform\": \"Linux\"}, "
                      "\"recordedCase\": \"upper\", ") +
               logins + "}"
        << "recordedCase: a Linux host records paths as they are";
    QTest::newRow("database collation")
        << withLogins(R"(, "databases": [{"name": "A", "collation": "Thai_CI_AS"}])")
        << "databases[0].collation: 'Thai_CI_AS' is not a known collation";
    QTest::newRow("no logins") << QByteArray("{\"version\": \"9.00.3042.00\"}") << "logins:";
    QTest::newRow("unknown login field")
        << QByteArray(R"({"version": "9.00.3042.00", "logins": [{"name": "sa", "pwd": "x"}]})")
        << "logins[0].pwd: unknown field";
    QTest::newRow("language") << withLogins(", \"language\": \"fr\"") << "language:";
    QTest::newRow("unknown state")
        << withLogins(R"(, "databases": [{"name": "A"}, {"name": "B", "state": "SUSPECTED"}])")
        << "databases[1].state: unknown state 'SUSPECTED'";
    QTest::newRow("2000 bits on a 2005 server")
        << withLogins(R"(, "databases": [{"name": "A", "status": 256}])") << "databases[0].status:";
    QTest::newRow("unknown flag") << QByteArray(
                                         R"({"version": "8.00.2039", "logins": [{"name": "sa"}],
                         "databases": [{"name": "A", "flags": ["suspect", "brokn"]}]})")
                                  << "databases[0].flags[1]: unknown flag";
    QTest::newRow("misspelt column list")
        << withLogins(R"(, "databases": [{"name": "A", "tables": [{"name": "T", "colums": []}]}])")
        << "databases[0].tables[0].colums: unknown field";
    QTest::newRow("unknown column type")
        << withLogins(R"(, "databases": [{"name": "A", "tables": [{"name": "T",
                         "columns": [{"name": "x", "type": "blob"}]}]}])")
        << "databases[0].tables[0].columns[0].type: unknown type 'blob'";
    QTest::newRow("short row") << withLogins(
                                      R"(, "databases": [{"name": "A", "tables": [{"name": "T",
                         "columns": [{"name": "x", "type": "int"}, {"name": "y"}],
                         "rows": [[1, "a"], [2]]}]}])")
                               << "databases[0].tables[0].rows[1]: has 1 values for 2 columns";
    QTest::newRow("text in an int column")
        << withLogins(R"(, "databases": [{"name": "A", "tables": [{"name": "T",
                         "columns": [{"name": "x", "type": "int"}], "rows": [["one"]]}]}])")
        << "databases[0].tables[0].rows[0][0]: must be an integer";
    QTest::newRow("unknown file field")
        << withLogins(R"(, "databases": [{"name": "A", "logFile": {"exist": false}}])")
        << "databases[0].logFile.exist: unknown field";
    QTest::newRow("duplicate database names ignore case")
        << withLogins(R"(, "databases": [{"name": "A"}, {"name": "a "}])")
        << "databases[1].name: database 'a ' is listed twice";
    QTest::newRow("system database") << withLogins(R"(, "databases": [{"name": "MSDB"}])")
                                     << "databases[0].name: database 'MSDB' is listed twice";
    QTest::newRow("generator without prefix")
        << withLogins(R"(, "generate": {"count": 3})") << "generate.prefix: missing";
    QTest::newRow("fault without action")
        << withLogins(R"(, "faults": [{"match": "select"}])") << "faults[0]: give one of";
    QTest::newRow("fault with two actions")
        << withLogins(R"(, "faults": [{"match": "x", "drop": true, "run": "select 1"}])")
        << "faults[0]: give one of";
    QTest::newRow("fault messages without an error")
        << withLogins(
               R"(, "faults": [{"match": "x", "messages": [{"severity": 10, "message": "i"}]}])")
        << "faults[0].messages: at least one message must be an error";
    QTest::newRow("fault message severity")
        << withLogins(
               R"(, "faults": [{"match": "x", "messages": [{"severity": 26, "message": "i"}]}])")
        << "faults[0].messages[0].severity: must be 0 to 25";
    QTest::newRow("fault skip") << withLogins(
                                       R"(, "faults": [{"match": "x", "drop": true, "skip": -1}])")
                                << "faults[0].skip: must not be negative";
    QTest::newRow("fault hold") << withLogins(R"(, "faults": [{"match": "x", "hold": -1}])")
                                << "faults[0].hold: must be 0 to 3600 seconds";
    QTest::newRow("fault hold and error")
        << withLogins(R"(, "faults": [{"match": "x", "hold": 5, "error": {"message": "m"}}])")
        << "faults[0]: give one of";
    QTest::newRow("unknown collation") << withLogins(R"(, "collation": "Japanese_CI_AS")")
                                       << "collation: 'Japanese_CI_AS' is not a known collation";
    QTest::newRow("held log count")
        << withLogins(R"(, "databases": [{"name": "A", "logFile": {"held": -2}}])")
        << "databases[0].logFile.held: must not be negative";
    QTest::newRow("fault error field")
        << withLogins(R"(, "faults": [{"match": "x", "error": {"number": 1, "text": "t"}}])")
        << "faults[0].error.text: unknown field";
    QTest::newRow("recorded case")
        << withLogins(R"(, "recordedCase": "lower")") << "recordedCase: 'lower'";
}

void EngineScenarioTest::badInput()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    Server server;
    QVERIFY(!server.start(json));
    QVERIFY2(server.error().contains(error), qPrintable(server.error()));
}

void EngineScenarioTest::missingScenarioFile()
{
    QString error;
    QVERIFY(!Engine::fromScenario(QStringLiteral("/nonexistent/scenario.json"), {}, &error));
    QVERIFY2(error.contains(u"/nonexistent/scenario.json"), qPrintable(error));
}

void EngineScenarioTest::databaseFiles()
{
    QTemporaryDir elsewhere;
    const QString absoluteLog = elsewhere.filePath(QStringLiteral("logs/b.ldf"));
    Server server;
    QVERIFY2(server.start(withLogins(QStringLiteral(R"(, "databases": [
                 {"name": "A", "dataFile": {"name": "sub/a_data.mdf", "logicalName": "a_dat"},
                  "logFile": {"exists": false}},
                 {"name": "B", "recordedCase": "upperPath",
                  "logFile": {"name": "%1"}}])")
                                         .arg(absoluteLog)
                                         .toUtf8()
                                         .constData())),
             qPrintable(server.error()));
    const QString data = QDir(server.dataDir()).absolutePath();
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/sub/a_data.mdf")));
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/A_log.ldf")));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/B.mdf")));
    QVERIFY(QFileInfo::exists(absoluteLog));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/master.mdf")));

    Session session;
    QVERIFY(server.connect(session));
    const StatementResult files = server.run(
        session, QStringLiteral("select a.name, b.fileid, b.name, b.filename from "
                                "master..sysdatabases a join master..sysaltfiles b on "
                                "a.dbid = b.dbid where a.name in ('A', 'B') order by 1, 2"));
    QCOMPARE(rowsText(*files.resultSet), (QStringList{"A|1|a_dat|" + data + "/sub/a_data.mdf",
                                                      "A|2|A_Log|" + data + "/A_log.ldf",
                                                      "B|1|B_Data|" + (data + "/B.mdf").toUpper(),
                                                      "B|2|B_Log|" + absoluteLog.toUpper()}));
}

void EngineScenarioTest::shippedScenarios_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("scan");
    QTest::addColumn<int>("abnormal");

    const QString s1 = QStringLiteral(
        "select a.name as DB from master.sys.sysdatabases as a left join ZOZoriru..UA_Account "
        "as b on substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
        "DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
    QTest::newRow("demo") << "demo.json" << s1 << 4;
    QTest::newRow("V+") << "vplus.json"
                        << "select a.name from master.sys.sysdatabases as a left join "
                           "RXVSystem..EAP_Account as b on a.name=b.DsName where name like "
                           "'rxvdata_%' and DATABASEPROPERTYEX(name,'Status') in "
                           "('EMERGENCY','SUSPECT')"
                        << 3;
    QTest::newRow("2000") << "sql2000.json"
                          << "select a.name from master..sysdatabases as a where "
                             "(isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
                             "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
                             "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)"
                          << 3;
    QTest::newRow("many databases") << "many.json" << s1 << 200;
    QTest::newRow("2012") << "sql2012.json" << s1 << 3;
    QTest::newRow("2022") << "sql2022.json" << s1 << 3;
    QTest::newRow("2025") << "sql2025.json" << s1 << 3;
    QTest::newRow("Linux 2019") << "linux2019.json" << s1 << 3;
    // master is Latin1 there and the accounts Chinese: the join needs COLLATE.
    QTest::newRow("2019 with another collation")
        << "sql2019.json"
        << QStringLiteral(
               "select a.name as DB from master.sys.sysdatabases as a left join "
               "ZOZoriru..UA_Account as b on substring(a.name,8,3) COLLATE DATABASE_DEFAULT="
               "b.cacc_id COLLATE DATABASE_DEFAULT where name like 'zadudo_%' and "
               "DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')")
        << 3;
}

void EngineScenarioTest::shippedScenarios()
{
    QFETCH(QString, file);
    QFETCH(QString, scan);
    QFETCH(int, abnormal);
    QTemporaryDir dir;
    QString error;
    auto engine = Engine::fromScenario(
        QStringLiteral(KUANBAO_SOURCE_DIR "/tools/sqlsim/scenarios/") + file, dir.path(), &error);
    QVERIFY2(engine, qPrintable(error));
    Session session;
    QVERIFY(engine->login(session, {QStringLiteral("sa"), QStringLiteral("sa"), {}, {}}).ok);
    const BatchResult batch = engine->execute(session, scan);
    QCOMPARE(batch.statements.size(), size_t(1));
    QVERIFY2(!batch.statements[0].failed, qPrintable(allMessages(batch.statements[0])));
    QCOMPARE(int(batch.statements[0].resultSet->rows.size()), abnormal);
}

void EngineScenarioTest::faults()
{
    Server server;
    QVERIFY2(server.start(withLogins(R"(, "faults": [
        {"match": "select 1", "exact": true,
         "error": {"number": 823, "severity": 24, "message": "I/O error"}},
        {"match": "SET ONLINE", "drop": true, "times": 1},
        {"match": "garbage ]", "error": {"message": "no parse"}}])")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));

    BatchResult batch = server.engine().execute(session, QStringLiteral("select 2; select 1 "));
    QCOMPARE(batch.statements.size(), size_t(2));
    QVERIFY(!batch.statements[0].failed);
    QCOMPARE(batch.statements[1].messages.front().number, 823);
    QCOMPARE(batch.statements[1].messages.front().severity, 24);
    QCOMPARE(batch.statements[1].messages.front().text, QStringLiteral("I/O error"));
    // Severity 24 is fatal: the connection is closed after the error.
    QVERIFY(server.engine().execute(session, QStringLiteral("select 2")).dropConnection);
    server.engine().disconnect(session);
    session = Session();
    QVERIFY(server.connect(session));
    // Exact matching: a longer statement does not fire it.
    QVERIFY(!server.run(session, QStringLiteral("select 1 + 0")).failed);

    batch = server.engine().execute(session, QStringLiteral("alter database master set online"));
    QVERIFY(batch.dropConnection);
    QVERIFY(batch.statements.empty());
    batch = server.engine().execute(session, QStringLiteral("alter database master set online"));
    QVERIFY(!batch.dropConnection); // times: 1

    // A batch that does not parse is matched as a whole.
    QCOMPARE(errorNumber(server.run(session, QStringLiteral("garbage ] here"))), 50000);
}

// A held statement waits through the session's waiter, with the engine
// free for other sessions meanwhile; a cancel leaves it and the rest of the
// batch unrun.
void EngineScenarioTest::heldStatements()
{
    Server server;
    QVERIFY2(server.start(withLogins(R"(, "databases": [{"name": "D", "state": "SUSPECT"}],
        "faults": [{"match": "set emergency", "hold": 7}])")),
             qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));
    Session other;
    QVERIFY(server.connect(other));

    QList<int> waits;
    bool cancel = true;
    session.waitUnlessCancelled = [&](int milliseconds) {
        waits.append(milliseconds);
        // The engine is not locked while a statement is held.
        const BatchResult meanwhile = server.engine().execute(
            other, QStringLiteral("select state_desc from sys.databases where name='D'"));
        if (meanwhile.statements.size() != 1 || !meanwhile.statements[0].resultSet)
            return false;
        return !cancel;
    };
    const QString batchText = QStringLiteral("select 1; alter database D set emergency; "
                                             "alter database D set single_user");
    BatchResult batch = server.engine().execute(session, batchText);
    QCOMPARE(waits, QList<int>{7000});
    QVERIFY(batch.cancelled);
    const auto stateOf = [&] {
        return server
            .run(other, QStringLiteral("select user_access_desc+' '+state_desc as s "
                                       "from sys.databases where name='D'"))
            .resultSet->rows.at(0)
            .at(0)
            .text;
    };
    QCOMPARE(stateOf(), QStringLiteral("MULTI_USER SUSPECT"));

    cancel = false;
    batch = server.engine().execute(session, batchText);
    QCOMPARE(waits, (QList<int>{7000, 7000}));
    QVERIFY(!batch.cancelled);
    QCOMPARE(batch.statements.size(), size_t(3));
    QCOMPARE(stateOf(), QStringLiteral("SINGLE_USER EMERGENCY"));
}

void EngineScenarioTest::largeListings()
{
    // 20,000 databases and a 2,000-row table: each query must be far faster
    // than a client reads the rows. Generous bounds still catch quadratic work.
    QJsonArray rows;
    for (int i = 0; i < 2000; ++i)
        rows.append(QJsonArray{i, QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'))});
    const QJsonObject table{
        {"name", "Big"},
        {"columns", QJsonArray{QJsonObject{{"name", "id"}, {"type", "int"}},
                               QJsonObject{{"name", "text"}, {"type", "nvarchar(60)"}}}},
        {"rows", rows}};
    const QJsonObject scenario{
        {"version", "9.00.3042.00"},
        {"logins", QJsonArray{QJsonObject{{"name", "sa"}, {"password", "pw"}, {"sysadmin", true}}}},
        {"databases", QJsonArray{QJsonObject{{"name", "ZOZoriru"}, {"tables", QJsonArray{table}}}}},
        {"generate", QJsonObject{{"prefix", "ZADUDO_"},
                                 {"count", 20000},
                                 {"digits", 5},
                                 {"state", "SUSPECT"},
                                 {"dataFile", QJsonObject{{"exists", false}}},
                                 {"logFile", QJsonObject{{"exists", false}}}}}};
    Server server;
    QVERIFY2(server.start(QJsonDocument(scenario).toJson()), qPrintable(server.error()));
    Session session;
    QVERIFY(server.connect(session));

    const QStringList queries = {
        "select name from master..sysdatabases",
        "select a.name as DB,b.text as 账套名称,right(a.name,4) as 年度,a.filename as 路径 from "
        "master.sys.sysdatabases as a left join ZOZoriru..Big as b on "
        "substring(a.name,8,5)=b.text where name like 'zadudo_%' and "
        "DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')",
        "select * from ZOZoriru..Big order by id desc",
    };
    const QList<int> expectedRows = {20005, 20000, 2000};
    for (int i = 0; i < queries.size(); ++i) {
        QElapsedTimer timer;
        timer.start();
        const StatementResult result = server.run(session, queries[i]);
        const qint64 elapsed = timer.elapsed();
        QVERIFY2(!result.failed, qPrintable(allMessages(result)));
        QCOMPARE(int(result.resultSet->rows.size()), expectedRows[i]);
        QVERIFY2(elapsed < 3000, qPrintable(QStringLiteral("%1 ms").arg(elapsed)));
        qInfo("%lld ms for %d rows", elapsed, expectedRows[i]);
    }
}

QTEST_GUILESS_MAIN(EngineScenarioTest)
#include "tst_engine_scenario.moc"
