// The simulator judged by clients we did not write: FreeTDS `tsql` and the
// FreeTDS ODBC driver (through the project's own ODBC layer), against
// SQL Server 2000, 2005 and 2008 scenarios.
#include "dbaccess/dberror.h"
#include "dbaccess/odbcconnection.h"
#include "dbaccess/recordset.h"
#include "dbaccess/sqlconn.h"
#include "programrun.h"
#include "simserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString password = QStringLiteral("p;w}d={x}密");

QByteArray scenario(const QString &version)
{
    return QString::fromUtf8(R"--({
  "version": "%1",
  "edition": "Standard Edition",
  "logins": [{"name": "sa", "password": "p;w}d={x}密", "sysadmin": true}],
  "databases": [{
    "name": "ZADUDO_001_2009",
    "tables": [{
      "name": "accounts",
      "columns": [{"name": "id", "type": "int"}, {"name": "title", "type": "nvarchar(40)"}],
      "rows": [[1, "现金"], [2, null], [3, "银行存款"]]
    }]
  }],
  "generate": {"prefix": "BULK_", "count": 3000, "digits": 5}
})--")
        .arg(version)
        .toUtf8();
}

// Runs a script through tsql; each statement batch ends with "go".
ProgramRun tsql(quint16 port, const QString &tdsVersion, const QString &pass, const QString &script)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TDSVER"), tdsVersion);
    return RunProgram(QStringLiteral("tsql"),
                      {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                       QString::number(port), QStringLiteral("-U"), QStringLiteral("sa"),
                       QStringLiteral("-P"), pass, QStringLiteral("-o"), QStringLiteral("q")},
                      (script + QStringLiteral("\nexit\n")).toUtf8(), env, 20000);
}

QString odbcString(quint16 port, const QString &tdsVersion, const QString &database = {})
{
    QString s = QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;UID=sa;PWD={%2};"
                               "TDS_Version=%3;ClientCharset=UTF-8;")
                    .arg(port)
                    .arg(password, tdsVersion);
    if (!database.isEmpty())
        s += QStringLiteral("DATABASE=%1;").arg(database);
    return s;
}

QStringList firstColumn(const RecordSet &rs)
{
    QStringList out;
    for (const auto &row : rs.rows())
        out << row.at(0).value_or(QStringLiteral("<NULL>"));
    return out;
}

} // namespace

class TestProtocolClients : public QObject
{
    Q_OBJECT

private slots:
    void tsqlSession_data();
    void tsqlSession();
    void odbcSession_data();
    void odbcSession();
    void commandLineErrors_data();
    void commandLineErrors();
    void stopsCleanlyOnSigterm();
    void serverFaithfulness_data();
    void serverFaithfulness();
};

void TestProtocolClients::tsqlSession_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("tds");
    QTest::newRow("2000, TDS 7.1") << "8.00.2039"
                                   << "7.1";
    QTest::newRow("2000, client asks 7.4") << "8.00.2039"
                                           << "7.4";
    QTest::newRow("2005, TDS 7.2") << "9.00.3042.00"
                                   << "7.2";
    QTest::newRow("2008, TDS 7.3") << "10.0.2531.0"
                                   << "7.3";
}

void TestProtocolClients::tsqlSession()
{
    QFETCH(QString, version);
    QFETCH(QString, tds);
    SimServer sim;
    QVERIFY2(sim.start(scenario(version)), qPrintable(sim.error()));

    const ProgramRun run =
        tsql(sim.port(), tds, password,
             QStringLiteral(
                 "select id as 编号, title as 科目 from ZADUDO_001_2009..accounts order by id\n"
                 "go\n"
                 "select SERVERPROPERTY('ProductVersion') as v\n"
                 "go\n"
                 "select * from no_such_table\n"
                 "go"));
    const QStringList lines = run.out.split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.contains(QStringLiteral("编号\t科目")), qPrintable(run.out + run.err));
    QVERIFY(lines.contains(QStringLiteral("1\t现金")));
    QVERIFY(lines.contains(QStringLiteral("2\tNULL")));
    QVERIFY(lines.contains(QStringLiteral("3\t银行存款")));
    QVERIFY2(lines.contains(version), qPrintable(run.out));
    QVERIFY2(run.err.contains(QStringLiteral("Msg 208 (severity 16")), qPrintable(run.err));
    QVERIFY(run.err.contains(QStringLiteral("no_such_table")));
    QVERIFY(sim.loggedBatches().contains(QStringLiteral("select * from no_such_table\n")));

    const ProgramRun refused =
        tsql(sim.port(), tds, QStringLiteral("p;w"), QStringLiteral("select 1\ngo"));
    QVERIFY2(refused.err.contains(QStringLiteral("Msg 18456")), qPrintable(refused.err));
    QVERIFY(refused.err.contains(QStringLiteral("Login failed for user 'sa'.")));
}

void TestProtocolClients::odbcSession_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("tds");
    QTest::newRow("2000") << "8.00.2039"
                          << "7.1";
    QTest::newRow("2005") << "9.00.3042.00"
                          << "7.2";
    QTest::newRow("2008") << "10.0.2531.0"
                          << "7.3";
}

void TestProtocolClients::odbcSession()
{
    QFETCH(QString, version);
    QFETCH(QString, tds);
    SimServer sim;
    QVERIFY2(sim.start(scenario(version)), qPrintable(sim.error()));

    try {
        OdbcConnection connection;
        connection.open(odbcString(sim.port(), tds, QStringLiteral("ZADUDO_001_2009")));
        const RecordSet rows =
            connection.query(QStringLiteral("select title as 科目 from accounts order by id"));
        QCOMPARE(rows.fields(), QStringList{QStringLiteral("科目")});
        QCOMPARE(firstColumn(rows), QStringList({"现金", "<NULL>", "银行存款"}));

        const RecordSet property = connection.query(
            QStringLiteral("select cast(SERVERPROPERTY('ProductVersion') as nvarchar(128))"));
        QCOMPARE(firstColumn(property), QStringList{version});

        // The first result is read and the rest abandoned: the driver sends an
        // attention, which must be acknowledged for the next query to run.
        const RecordSet first = connection.query(QStringLiteral(
            "select id from accounts where id = 3; select name from master..sysdatabases"));
        QCOMPARE(firstColumn(first), QStringList{"3"});
        const RecordSet after = connection.query(
            QStringLiteral("select name from master..sysdatabases where name = 'master'"));
        QCOMPARE(firstColumn(after), QStringList{"master"});

        try {
            connection.execute(QStringLiteral("select * from no_such_table"));
            QFAIL("an unknown table must fail");
        } catch (const DbError &error) {
            QCOMPARE(error.nativeError(), 208);
        }
    } catch (const DbError &error) {
        QFAIL(qPrintable(error.description()));
    }

    // The project's own connection string, with its braces around the
    // password that holds ';', '}' and '='.
    try {
        OdbcConnection connection;
        connection.open(FreeTdsConnectionString(QStringLiteral("127.0.0.1,%1").arg(sim.port()),
                                                QStringLiteral("master"), QStringLiteral("sa"),
                                                password));
        QVERIFY(connection.isOpen());
    } catch (const DbError &error) {
        QFAIL(qPrintable(error.description()));
    }

    try {
        OdbcConnection connection;
        connection.open(odbcString(sim.port(), tds).replace(password, QStringLiteral("wrong")));
        QFAIL("a wrong password must be refused");
    } catch (const DbError &error) {
        QCOMPARE(error.nativeError(), 18456);
    }
}

void TestProtocolClients::commandLineErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("scenarioJson"); // written to <temp>/s.json
    QTest::addColumn<QString>("message");         // expected in stderr
    const QByteArray good = scenario(QStringLiteral("9.00.3042.00"));
    QByteArray misspelt = good;
    misspelt.replace("\"tables\"", "\"tabels\"");
    QTest::newRow("unknown scenario field") << QStringList() << misspelt << "databases[0].tabels";
    QTest::newRow("scenario is not JSON")
        << QStringList() << QByteArray("{\"version\": ") << "JSON";
    QTest::newRow("missing scenario file") << QStringList{"--scenario", "/nonexistent/s.json"}
                                           << QByteArray() << "/nonexistent/s.json";
    QTest::newRow("port out of range") << QStringList{"--port", "70000"} << good << "--port";
    QTest::newRow("unknown option") << QStringList{"--verbose", "1"} << good << "--verbose";
    QTest::newRow("no scenario") << QStringList{"--port", "0"} << QByteArray() << "--scenario";
}

void TestProtocolClients::commandLineErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, scenarioJson);
    QFETCH(QString, message);
    QTemporaryDir dir;
    if (!scenarioJson.isEmpty()) {
        QFile file(dir.filePath(QStringLiteral("s.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(scenarioJson);
        arguments << QStringLiteral("--scenario") << file.fileName();
    }
    const ProgramRun sqlsim = RunProgram(QStringLiteral(SQLSIM_PATH), arguments, {},
                                         QProcessEnvironment::systemEnvironment(), 20000);
    QVERIFY2(sqlsim.failure.isEmpty(), qPrintable(sqlsim.failure));
    QVERIFY(sqlsim.exitCode != 0);
    QVERIFY2(sqlsim.err.contains(message), qPrintable(sqlsim.err));
    QVERIFY(sqlsim.out.isEmpty());
}

// What the simulator plays for the repair's hard cases, as FreeTDS tsql sees it: SQL Server
// 2000's blank-padded nchar file names and its syntax error 170, failures
// of several messages in order (informational ones included), the
// collation's code page for non-Unicode literals, and a log file the server
// holds (the rebuild answers 5025 once).
void TestProtocolClients::serverFaithfulness_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("script");
    QTest::addColumn<QStringList>("outLines");   // lines stdout must hold
    QTest::addColumn<QStringList>("errInOrder"); // fragments stderr holds in this order

    const QString head = QStringLiteral(
        R"({"logins": [{"name": "sa", "password": "p;w}d={x}密", "sysadmin": true}], )");
    QTest::newRow("2000: padded sysaltfiles, syntax error 170")
        << head + R"("version": "8.00.2039", "databases": [{"name": "D"}]})"
        << "select '<' + b.name + '>' as n from sysdatabases as a inner join sysaltfiles as b on "
           "a.dbid=b.dbid where b.fileid=2 and a.name='D'\ngo\n"
           "alter database D set emergency\ngo"
        << QStringList{QStringLiteral("<D_Log") + QString(128 - 5, u' ') + QLatin1Char('>')}
        << QStringList{"Msg 170 (severity 15", "Line 1: Incorrect syntax near"};
    QTest::newRow("2005: set online without its log sends four messages")
        << head + R"("version": "9.00.3042.00", "databases": [{"name": "D", "state": "SUSPECT",
                      "logFile": {"exists": false}}]})"
        << "alter database D set online\ngo" << QStringList()
        << QStringList{"Msg 5120 (severity 16", "Msg 5111 (severity 10", "D_log.ldf\" may be",
                       "Msg 945 (severity 14", "Msg 5069 (severity 16"};
    QTest::newRow("a fault of several messages")
        << head + R"("version": "9.00.3042.00", "faults": [{"match": "raise-it", "messages": [
                      {"number": 5111, "severity": 10, "message": "first, informational"},
                      {"number": 945, "severity": 14, "message": "second"},
                      {"number": 5069, "message": "third"}]}]})"
        << "select 'raise-it'\ngo" << QStringList()
        << QStringList{"severity 10", "first, informational", "Msg 945", "second", "Msg 5069",
                       "third"};
    QTest::newRow("Latin1 collation: plain literals lose Chinese")
        << head + R"("version": "9.00.3042.00"})"
        << "select '账套é' as a, N'账套' as b, SERVERPROPERTY('Collation') as c\ngo"
        << QStringList{"??é\t账套\tSQL_Latin1_General_CP1_CI_AS"} << QStringList();
    QTest::newRow("Chinese collation keeps them")
        << head + R"("version": "9.00.3042.00", "language": "zh-CN"})"
        << "select '账套' as a, 'ß한' as b, SERVERPROPERTY('Collation') as c\ngo"
        << QStringList{"账套\t??\tChinese_PRC_CI_AS"} << QStringList();
    QTest::newRow("collation chosen by the scenario")
        << head + R"("version": "9.00.3042.00", "language": "zh-CN",
                      "collation": "SQL_Latin1_General_CP1_CI_AS"})"
        << "select '账套' as a\ngo" << QStringList{"??"} << QStringList();
    QTest::newRow("held log: the rebuild answers 5025 once")
        << head + R"("version": "9.00.3042.00", "databases": [{"name": "H", "state": "SUSPECT",
                      "logFile": {"name": "H_new.ldf", "exists": false, "held": 1}}]})"
        << "alter database H Rebuild Log on (name=H_Log,filename='%D/H_new.ldf')\ngo\n"
           "alter database H Rebuild Log on (name=H_Log,filename='%D/H_new.ldf')\ngo\n"
           "select state_desc from sys.databases where name='H'\ngo"
        << QStringList{"ONLINE"} << QStringList{"Msg 5025 (severity 16"};
}

void TestProtocolClients::serverFaithfulness()
{
    QFETCH(QString, scenario);
    QFETCH(QString, script);
    QFETCH(QStringList, outLines);
    QFETCH(QStringList, errInOrder);
    SimServer sim;
    QVERIFY2(sim.start(scenario.toUtf8()), qPrintable(sim.error()));
    script.replace(QStringLiteral("%D"), sim.dataDir());
    const ProgramRun run = tsql(sim.port(), QStringLiteral("7.2"), password, script);
    const QStringList lines = run.out.split(u'\n');
    for (const QString &line : outLines)
        QVERIFY2(lines.contains(line), qPrintable(run.out + run.err));
    qsizetype from = 0;
    for (const QString &fragment : errInOrder) {
        const qsizetype at = run.err.indexOf(fragment, from);
        QVERIFY2(at >= 0, qPrintable(fragment + QStringLiteral(" in order in ") + run.err));
        from = at + fragment.size();
    }
    if (QTest::currentDataTag() == QLatin1String("held log: the rebuild answers 5025 once"))
        QCOMPARE(run.err.count(QStringLiteral("Msg 5025")), 1);
}

void TestProtocolClients::stopsCleanlyOnSigterm()
{
    SimServer sim;
    QVERIFY2(sim.start(scenario(QStringLiteral("10.0.2531.0"))), qPrintable(sim.error()));
    // Open connections do not hold the server up: a logged-in tsql waiting
    // for its next batch, and a socket that never sent anything.
    const int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(sim.port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(idle, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QProcess reader;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TDSVER"), QStringLiteral("7.3"));
    reader.setProcessEnvironment(env);
    reader.start(QStringLiteral("tsql"),
                 {QStringLiteral("-H"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                  QString::number(sim.port()), QStringLiteral("-U"), QStringLiteral("sa"),
                  QStringLiteral("-P"), password});
    reader.write("select name from master..sysdatabases\ngo\n");
    QVERIFY(reader.waitForReadyRead(10000));
    QCOMPARE(sim.stop(), 0);
    reader.kill();
    reader.waitForFinished();
    ::close(idle);
}

QTEST_GUILESS_MAIN(TestProtocolClients)
#include "tst_protocol_clients.moc"
