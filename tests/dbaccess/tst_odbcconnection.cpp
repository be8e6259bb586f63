// The ODBC connection layer end to end: OpenSQLConn, OdbcConnection and the
// single-value reads through unixODBC and the FreeTDS driver against the
// simulated SQL Server 2000, 2005 and 2008.

#include "dbaccess/dberror.h"
#include "dbaccess/odbcconnection.h"
#include "dbaccess/queries.h"
#include "dbaccess/sqlconn.h"
#include "simserver.h"

#include <QElapsedTimer>
#include <QTest>
#include <chrono>
#include <optional>
#include <thread>

namespace {

// Text longer than one piece of the reader's buffer, with characters outside
// the Basic Multilingual Plane so that a piece may end inside a pair.
QString longText()
{
    QString text;
    while (text.size() < 3000)
        text += QStringLiteral("账套𠀀年度-");
    return text.left(3000);
}

// A server message longer than the first buffer the diagnostics are read
// into (SQL Server's messages go up to 2,047 characters).
QString longMessage()
{
    return QString(1500, QChar(u'误')) + QStringLiteral("。");
}

QString scenario(const QString &version, const QString &language = QStringLiteral("en"))
{
    return QString::fromUtf8(R"json({
  "version": "%1",
  "edition": "Standard Edition",
  "language": "%3",
  "logins": [
    {"name": "sa", "password": "secret", "sysadmin": true},
    {"name": "semi", "password": "p;w{x}} =", "sysadmin": true},
    {"name": "财务", "password": "密码𠀀", "sysadmin": true},
    {"name": "blanks", "password": " pw ", "sysadmin": true},
    {"name": "braced", "password": "{pw}", "sysadmin": true},
    {"name": "closing", "password": "pw}", "sysadmin": true},
    {"name": "equals", "password": "a=b", "sysadmin": true}
  ],
  "databases": [
    {"name": "ZOZoriru",
     "tables": [
       {"name": "UA_Account",
        "columns": [{"name": "cAcc_Id", "type": "nvarchar(3)"},
                    {"name": "账套名称", "type": "nvarchar(4000)"},
                    {"name": "iYear", "type": "int"},
                    {"name": "lSize", "type": "bigint"}],
        "rows": [["001", "演示账套", 2009, 5000000000],
                 ["002", "", -32768, null],
                 ["003", null, null, 0],
                 ["004", "%2", 2010, 1]]}
     ]}
  ],
  "faults": [
    {"match": "raise-chinese-fault",
     "error": {"number": 50000, "severity": 16, "message": "账套 '001' 正在被其他用户使用。"}},
    {"match": "raise-long-fault",
     "error": {"number": 50001, "severity": 16, "message": "%4"}},
    {"match": "drop-this-connection", "drop": true},
    {"match": "raise-several-messages",
     "messages": [
       {"number": 5111, "severity": 10, "message": "File activation failure. The physical file name 'D:\\x_log.LDF' may be incorrect."},
       {"number": 945, "severity": 14, "message": "Database 'x' cannot be opened due to inaccessible files."},
       {"number": 5069, "severity": 16, "message": "ALTER DATABASE statement failed."}]},
    {"match": "raise-fatal-fault",
     "error": {"number": 9004, "severity": 21, "message": "An error occurred while processing the log."}},
    {"match": "cAcc_Id='held'", "hold": 120}
  ]
})json")
        .arg(version, longText(), language, longMessage());
}

} // namespace

class TestOdbcConnection : public QObject
{
    Q_OBJECT

    // Simulated servers by version, and one Chinese installation.
    struct Server
    {
        QString version;
        std::unique_ptr<SimServer> sim;
    };
    std::vector<Server> m_servers;

    SqlSession loginState(const SimServer &sim, const QString &login = QStringLiteral("sa"),
                          const QString &password = QStringLiteral("secret"))
    {
        SqlSession state;
        state.ServerName = QStringLiteral("127.0.0.1,%1").arg(sim.port());
        state.LoginName = login;
        state.LoginPassword = password;
        return state;
    }

    SimServer &server(const QString &version)
    {
        for (Server &s : m_servers) {
            if (s.version == version)
                return *s.sim;
        }
        qFatal("no simulated server %s", qPrintable(version));
    }

    // One open connection to ZOZoriru on the server of the given version.
    std::shared_ptr<OdbcConnection> connect(const QString &version)
    {
        SqlSession state = loginState(server(version));
        auto connection = std::dynamic_pointer_cast<OdbcConnection>(
            OpenSQLConn(state, QStringLiteral("ZOZoriru")));
        if (!connection || !connection->isOpen())
            qFatal("cannot connect: %s", qPrintable(state.LastError));
        return connection;
    }

    static inline const QString ChineseServer = QStringLiteral("9.00.3042.00 zh-CN");

    static void addVersions()
    {
        QTest::addColumn<QString>("version");
        QTest::newRow("2000") << QStringLiteral("8.00.2039");
        QTest::newRow("2005") << QStringLiteral("9.00.3042.00");
        QTest::newRow("2008") << QStringLiteral("10.0.2531.0");
    }

private slots:
    void initTestCase()
    {
        for (const QString &version : {QStringLiteral("8.00.2039"), QStringLiteral("9.00.3042.00"),
                                       QStringLiteral("10.0.2531.0"), ChineseServer}) {
            auto sim = std::make_unique<SimServer>();
            const QString number = version.section(QLatin1Char(' '), 0, 0);
            const QString language =
                version.contains(QLatin1Char(' ')) ? QStringLiteral("zh-CN") : QStringLiteral("en");
            QVERIFY2(sim->start(scenario(number, language).toUtf8()), qPrintable(sim->error()));
            m_servers.push_back({version, std::move(sim)});
        }
    }

    void login_data() { addVersions(); }
    void login()
    {
        QFETCH(QString, version);
        SqlSession state = loginState(server(version));
        state.LastError = QStringLiteral("earlier failure");
        const std::shared_ptr<Connection> connection = OpenSQLConn(state, QStringLiteral("master"));
        QVERIFY2(connection->isOpen(), qPrintable(state.LastError));
        QCOMPARE(state.LastError, QStringLiteral("earlier failure"));
        // sql_variant values, as SERVERPROPERTY and DATABASEPROPERTYEX return
        // them, arrive as their text, whether they hold text or a number.
        const RecordSet rs = connection->query(QStringLiteral(
            "select SERVERPROPERTY('ProductVersion') as v, SERVERPROPERTY('EngineEdition') as e, "
            "DATABASEPROPERTYEX('master','Status') as s"));
        QCOMPARE(NullToStr(rs.value(0, QStringLiteral("v"))), version);
        QCOMPARE(NullToStr(rs.value(0, QStringLiteral("e"))), QStringLiteral("2"));
        QCOMPARE(NullToStr(rs.value(0, QStringLiteral("s"))), QStringLiteral("ONLINE"));
    }

    // The server name forms that mean this machine reach the loopback server.
    void localServerNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("(local)") << QStringLiteral("(local)");
        QTest::newRow("dot") << QStringLiteral(".");
        QTest::newRow("tcp: and address") << QStringLiteral("tcp:127.0.0.1");
    }
    void localServerNames()
    {
        QFETCH(QString, name);
        SqlSession state = loginState(server(QStringLiteral("9.00.3042.00")));
        state.ServerName =
            name + QStringLiteral(",%1").arg(server(QStringLiteral("9.00.3042.00")).port());
        const std::shared_ptr<Connection> connection = OpenSQLConn(state, QStringLiteral("master"));
        QVERIFY2(connection->isOpen(), qPrintable(state.LastError));
    }

    // A refused login leaves the server's message in LastError and a closed
    // connection behind.
    void refusedLogin_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("expected");
        const QString failed = QStringLiteral("Login failed for user 'sa'.");
        QTest::newRow("wrong password, 2000")
            << QStringLiteral("8.00.2039") << QStringLiteral("sa") << QStringLiteral("wrong")
            << QStringLiteral("master") << failed;
        QTest::newRow("wrong password, 2005")
            << QStringLiteral("9.00.3042.00") << QStringLiteral("sa") << QStringLiteral("wrong")
            << QStringLiteral("master") << failed;
        QTest::newRow("wrong password, 2008")
            << QStringLiteral("10.0.2531.0") << QStringLiteral("sa") << QStringLiteral("wrong")
            << QStringLiteral("master") << failed;
        QTest::newRow("wrong password, Chinese server")
            << ChineseServer << QStringLiteral("sa") << QStringLiteral("wrong")
            << QStringLiteral("master") << QStringLiteral("用户 'sa' 登录失败。");
        QTest::newRow("unknown database, Chinese server")
            << ChineseServer << QStringLiteral("sa") << QStringLiteral("secret")
            << QStringLiteral("NoSuchDb")
            << QStringLiteral("无法打开登录所请求的数据库 \"NoSuchDb\"。登录失败。");
        QTest::newRow("unknown login")
            << QStringLiteral("9.00.3042.00") << QStringLiteral("nobody") << QStringLiteral("x")
            << QStringLiteral("master") << QStringLiteral("Login failed for user 'nobody'.");
        QTest::newRow("unknown database")
            << QStringLiteral("9.00.3042.00") << QStringLiteral("sa") << QStringLiteral("secret")
            << QStringLiteral("NoSuchDb")
            << QStringLiteral(
                   "Cannot open database \"NoSuchDb\" requested by the login. The login failed.");
    }
    void refusedLogin()
    {
        QFETCH(QString, version);
        QFETCH(QString, login);
        QFETCH(QString, password);
        QFETCH(QString, database);
        QFETCH(QString, expected);
        SqlSession state = loginState(server(version), login, password);
        const std::shared_ptr<Connection> connection = OpenSQLConn(state, database);
        QVERIFY(!connection->isOpen());
        QCOMPARE(state.LastError, expected);
        QVERIFY_THROWS_EXCEPTION(DbError, connection->query(QStringLiteral("select 1")));
    }

    void semicolonInPassword()
    {
        SqlSession state = loginState(server(QStringLiteral("9.00.3042.00")),
                                      QStringLiteral("semi"), QStringLiteral("p;w{x}} ="));
        const std::shared_ptr<Connection> connection = OpenSQLConn(state, QStringLiteral("master"));
        QVERIFY2(connection->isOpen(), qPrintable(state.LastError));
        QVERIFY(state.LastError.isEmpty());
    }

    // Logins whose name or password the connection string must carry
    // unchanged: each logs in with its own password.
    void unusualLogins_data()
    {
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("password");
        QTest::newRow("Chinese name and password")
            << QStringLiteral("财务") << QStringLiteral("密码𠀀");
        QTest::newRow("blanks around the password")
            << QStringLiteral("blanks") << QStringLiteral(" pw ");
        QTest::newRow("password in braces") << QStringLiteral("braced") << QStringLiteral("{pw}");
        QTest::newRow("password ending in a brace")
            << QStringLiteral("closing") << QStringLiteral("pw}");
        QTest::newRow("equals sign") << QStringLiteral("equals") << QStringLiteral("a=b");
    }
    void unusualLogins()
    {
        QFETCH(QString, login);
        QFETCH(QString, password);
        for (const QString &version :
             {QStringLiteral("8.00.2039"), QStringLiteral("9.00.3042.00")}) {
            SqlSession state = loginState(server(version), login, password);
            const std::shared_ptr<Connection> connection =
                OpenSQLConn(state, QStringLiteral("master"));
            QVERIFY2(connection->isOpen(),
                     qPrintable(version + QLatin1Char(' ') + state.LastError));
            // The same login with the password cut short is refused.
            SqlSession wrong = loginState(server(version), login, password.chopped(1));
            QVERIFY(!OpenSQLConn(wrong, QStringLiteral("master"))->isOpen());
        }
    }

    void values_data() { addVersions(); }
    void values()
    {
        QFETCH(QString, version);
        const auto connection = connect(version);
        const RecordSet rs = connection->query(QStringLiteral(
            "select cAcc_Id, 账套名称, iYear, lSize from UA_Account order by cAcc_Id"));
        QCOMPARE(rs.fields(), QStringList({QStringLiteral("cAcc_Id"), QStringLiteral("账套名称"),
                                           QStringLiteral("iYear"), QStringLiteral("lSize")}));
        QCOMPARE(rs.rowCount(), 4);
        const std::vector<std::vector<DbValue>> expected = {
            {QStringLiteral("001"), QStringLiteral("演示账套"), QStringLiteral("2009"),
             QStringLiteral("5000000000")},
            {QStringLiteral("002"), QString(), QStringLiteral("-32768"), std::nullopt},
            {QStringLiteral("003"), std::nullopt, std::nullopt, QStringLiteral("0")},
            {QStringLiteral("004"), longText(), QStringLiteral("2010"), QStringLiteral("1")}};
        for (int row = 0; row < 4; ++row) {
            for (int column = 0; column < 4; ++column) {
                const DbValue &actual = rs.rows()[size_t(row)][size_t(column)];
                const DbValue &wanted = expected[size_t(row)][size_t(column)];
                QVERIFY2(actual.has_value() == wanted.has_value(),
                         qPrintable(QStringLiteral("row %1 column %2: NULL expected %3")
                                        .arg(row)
                                        .arg(column)
                                        .arg(!wanted.has_value())));
                QCOMPARE(actual.value_or(QString()), wanted.value_or(QString()));
            }
        }
    }

    // The single-value reads as callers rely on them.
    void lookups_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<DbValue>("lookup");
        QTest::addColumn<DbValue>("query");
        QTest::newRow("found") << QStringLiteral("iYear") << QStringLiteral("cAcc_Id='001'")
                               << DbValue(QStringLiteral("2009"))
                               << DbValue(QStringLiteral("2009"));
        QTest::newRow("field name in another case")
            << QStringLiteral("IYEAR") << QStringLiteral("cAcc_Id='001'")
            << DbValue(QStringLiteral("2009")) << DbValue(QStringLiteral("2009"));
        QTest::newRow("no row: NULL, but empty text from QueryValue")
            << QStringLiteral("iYear") << QStringLiteral("cAcc_Id='999'") << DbValue()
            << DbValue(QString());
        QTest::newRow("NULL field: NULL from both")
            << QStringLiteral("iYear") << QStringLiteral("cAcc_Id='003'") << DbValue() << DbValue();
        QTest::newRow("no row: the field is not looked for")
            << QStringLiteral("cAcc_Id as id") << QStringLiteral("cAcc_Id='999'") << DbValue()
            << DbValue(QString());
        QTest::newRow("empty text stays empty text")
            << QStringLiteral("账套名称") << QStringLiteral("cAcc_Id='002'") << DbValue(QString())
            << DbValue(QString());
    }
    void lookups()
    {
        QFETCH(QString, field);
        QFETCH(QString, condition);
        QFETCH(DbValue, lookup);
        QFETCH(DbValue, query);
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        QCOMPARE(LookupValue(field, QStringLiteral("UA_Account"), condition, *connection), lookup);
        QCOMPARE(QueryValue(field,
                            QStringLiteral("select ") + field +
                                QStringLiteral(" from UA_Account where ") + condition,
                            *connection),
                 query);
    }

    // Values are read in pieces of 2,047 characters; values that end exactly
    // at a piece's end, one character either side of it, or whose pair of
    // surrogates straddles it arrive whole (the server's limit of 4,000
    // characters a column keeps them to the first piece boundary).
    void pieceBoundaries_data()
    {
        QTest::addColumn<QString>("value");
        const QString astral = QStringLiteral("𠀀");
        const auto ascii = [](int n) { return QString(n, QLatin1Char('a')); };
        const auto chinese = [](int n) { return QString(n, QChar(u'账')); };
        for (int n : {1, 2046, 2047, 2048, 2049, 4000})
            QTest::addRow("%d ascii", n) << ascii(n);
        for (int n : {2047, 2048, 4000})
            QTest::addRow("%d chinese", n) << chinese(n);
        QTest::newRow("pair straddling the first piece's end") << ascii(2046) + astral;
        QTest::newRow("pair straddling, then more") << ascii(2046) + astral + ascii(10);
        QTest::newRow("pair ending the first piece") << ascii(2045) + astral;
        QTest::newRow("pair starting the second piece") << ascii(2047) + astral + ascii(3);
        QTest::newRow("pairs only") << QString(astral).repeated(1500);
    }
    void pieceBoundaries()
    {
        QFETCH(QString, value);
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        const DbValue got =
            QueryValue(QStringLiteral("v"),
                       QStringLiteral("select N'") + value + QStringLiteral("' as v"), *connection);
        QVERIFY(got.has_value());
        QCOMPARE(got->size(), value.size());
        QCOMPARE(*got, value);
    }

    void lookupFailures()
    {
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        QVERIFY_THROWS_EXCEPTION(DbError,
                                 LookupValue(QStringLiteral("iYear"), QStringLiteral("UA_Missing"),
                                             QStringLiteral("1=1"), *connection));
        QVERIFY_THROWS_EXCEPTION(DbError, QueryValue(QStringLiteral("nope"),
                                                     QStringLiteral("select iYear from UA_Account"),
                                                     *connection));
    }

    // A server error keeps its number and the server's text, without the
    // driver's tags; every record of the failure is kept.
    void serverError_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("description");
        const QString missing = QStringLiteral("select * from UA_Missing");
        const QString invalid = QStringLiteral("Invalid object name 'UA_Missing'.");
        QTest::newRow("missing table, 2000")
            << QStringLiteral("8.00.2039") << missing << 208 << invalid;
        QTest::newRow("missing table, 2005")
            << QStringLiteral("9.00.3042.00") << missing << 208 << invalid;
        QTest::newRow("missing table, 2008")
            << QStringLiteral("10.0.2531.0") << missing << 208 << invalid;
        QTest::newRow("Chinese message text")
            << QStringLiteral("9.00.3042.00") << QStringLiteral("select 'raise-chinese-fault'")
            << 50000 << QStringLiteral("账套 '001' 正在被其他用户使用。");
        QTest::newRow("long message")
            << QStringLiteral("9.00.3042.00") << QStringLiteral("select 'raise-long-fault'")
            << 50001 << longMessage();
    }
    void serverError()
    {
        QFETCH(QString, version);
        QFETCH(QString, sql);
        QFETCH(int, number);
        QFETCH(QString, description);
        const auto connection = connect(version);
        try {
            connection->query(sql);
            QFAIL("no error raised");
        } catch (const DbError &error) {
            QCOMPARE(error.nativeError(), number);
            QCOMPARE(error.description(), description);
        }
        // The connection stays usable after the failure.
        QCOMPARE(
            NullToStr(QueryValue(QStringLiteral("iYear"),
                                 QStringLiteral("select iYear from UA_Account where cAcc_Id='001'"),
                                 *connection)),
            QStringLiteral("2009"));
    }

    // A server that drops the connection mid-statement gives an error, not a
    // hang; the error says the connection failed, and the next statement
    // runs on the connection opened again with the same values. The failed
    // statement is not sent again.
    void droppedConnection()
    {
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        SimServer &sim = server(QStringLiteral("9.00.3042.00"));
        const qsizetype before = sim.loggedBatches().size();
        try {
            connection->execute(QStringLiteral("select 'drop-this-connection'"));
            QFAIL("no error raised");
        } catch (const DbError &error) {
            QVERIFY2(error.description().startsWith(QStringLiteral("连接失败：")),
                     qPrintable(error.description()));
            QVERIFY(error.description().size() > QStringLiteral("连接失败：").size());
            QVERIFY(error.sessionEnded());
        }
        QVERIFY(connection->isOpen());
        QVERIFY(connection->sessionLost());
        QCOMPARE(NullToStr(
                     QueryValue(QStringLiteral("x"), QStringLiteral("select 7 as x"), *connection)),
                 QStringLiteral("7"));
        QVERIFY(!connection->sessionLost());
        QCOMPARE(connection->reopenCount(), 1);
        // The still-current database is the one the connection string names.
        QCOMPARE(NullToStr(QueryValue(QStringLiteral("d"), QStringLiteral("select DB_NAME() as d"),
                                      *connection)),
                 QStringLiteral("ZOZoriru"));
        QCOMPARE(
            sim.loggedBatches().mid(before).count(QStringLiteral("select 'drop-this-connection'")),
            1);
    }

    // An error of severity 20 or more ends the session on the server: its
    // description is the server's, and the connection is opened again
    // before the next statement instead of failing it.
    void fatalErrorEndsSession()
    {
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        try {
            connection->execute(QStringLiteral("select 'raise-fatal-fault'"));
            QFAIL("no error raised");
        } catch (const DbError &error) {
            // The server's message stays, after the driver's word that the
            // session is gone.
            QVERIFY2(error.description().startsWith(QStringLiteral("连接失败：")),
                     qPrintable(error.description()));
            QVERIFY2(error.description().endsWith(
                         QStringLiteral("\nAn error occurred while processing the log.")),
                     qPrintable(error.description()));
            QVERIFY(error.sessionEnded());
            QCOMPARE(error.nativeError(), 9004);
        }
        QCOMPARE(NullToStr(
                     QueryValue(QStringLiteral("x"), QStringLiteral("select 8 as x"), *connection)),
                 QStringLiteral("8"));
        QCOMPARE(connection->reopenCount(), 1);
    }

    // Every message of a failed statement reaches the description, one a
    // line, informational ones included, in the order the server sent them.
    void allMessagesInOrder()
    {
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        try {
            connection->execute(QStringLiteral("select 'raise-several-messages'"));
            QFAIL("no error raised");
        } catch (const DbError &error) {
            QCOMPARE(error.description(),
                     QStringLiteral("File activation failure. The physical file name "
                                    "'D:\\x_log.LDF' may be incorrect.\n"
                                    "Database 'x' cannot be opened due to inaccessible files.\n"
                                    "ALTER DATABASE statement failed."));
            QCOMPARE(error.nativeError(), 945);
            QVERIFY(!error.sessionEnded());
        }
        // An ordinary error leaves the session as it was.
        QCOMPARE(connection->reopenCount(), 0);
    }

    // The server gone for good: each statement fails as a connection failure.
    void serverGone()
    {
        SimServer sim;
        QVERIFY2(sim.start(scenario(QStringLiteral("9.00.3042.00")).toUtf8()),
                 qPrintable(sim.error()));
        SqlSession state = loginState(sim);
        const auto connection = OpenSQLConn(state, QStringLiteral("master"));
        QVERIFY(connection->isOpen());
        sim.stop();
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                connection->execute(QStringLiteral("select 1"));
                QFAIL("no error raised");
            } catch (const DbError &error) {
                QVERIFY2(error.description().startsWith(QStringLiteral("连接失败：")),
                         qPrintable(error.description()));
            }
        }
    }

    void severalDiagnostics()
    {
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        try {
            connection->execute(QStringLiteral("alter database NoSuchDb set emergency"));
            QFAIL("no error raised");
        } catch (const DbError &error) {
            std::vector<int> numbers;
            for (const DbDiagnostic &d : error.diagnostics())
                numbers.push_back(d.nativeError);
            QVERIFY2(numbers.size() >= 2, qPrintable(error.description()));
            QCOMPARE(error.nativeError(), 5011);
            QVERIFY(std::find(numbers.begin(), numbers.end(), 5069) != numbers.end());
            for (const DbDiagnostic &d : error.diagnostics())
                QVERIFY2(!d.message.startsWith(u'['), qPrintable(d.message));
        }
    }

    // execute() reads the whole batch, so a failure in a later statement
    // raises; query() returns the first result set that has columns.
    void batches()
    {
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        try {
            connection->execute(QStringLiteral("update UA_Account set iYear = iYear where 1=0; "
                                               "select * from UA_Missing"));
            QFAIL("the failing second statement was not seen");
        } catch (const DbError &error) {
            QCOMPARE(error.nativeError(), 208);
        }
        const RecordSet rs = connection->query(
            QStringLiteral("update UA_Account set iYear = iYear where cAcc_Id='001'; "
                           "select cAcc_Id from UA_Account where cAcc_Id='001'; "
                           "select iYear from UA_Account"));
        QCOMPARE(rs.fields(), QStringList{QStringLiteral("cAcc_Id")});
        QCOMPARE(rs.rowCount(), 1);
        // The unread rest of that batch was cancelled and acknowledged.
        QCOMPARE(connection->query(QStringLiteral("select iYear from UA_Account")).rowCount(), 4);
        // A first statement that changes no row does not hide the rows after it.
        const RecordSet afterNothing =
            connection->query(QStringLiteral("update UA_Account set iYear = iYear where 1=0; "
                                             "select cAcc_Id from UA_Account where cAcc_Id='002'"));
        QCOMPARE(afterNothing.rowCount(), 1);
        QCOMPARE(NullToStr(afterNothing.value(0, QStringLiteral("cAcc_Id"))),
                 QStringLiteral("002"));
        // A batch without a result set gives an empty record set.
        const RecordSet none =
            connection->query(QStringLiteral("update UA_Account set iYear = iYear where 1=0"));
        QVERIFY(none.fields().isEmpty());
        QVERIFY(none.isEmpty());
    }

    // No statement is sent cut short at a NUL: the driver would end the text
    // there, so a statement holding one is refused before anything is sent,
    // and the connection goes on.
    void nulInStatementIsRefused_data()
    {
        QTest::addColumn<bool>("asQuery");
        QTest::newRow("execute") << false;
        QTest::newRow("query") << true;
    }
    void nulInStatementIsRefused()
    {
        QFETCH(bool, asQuery);
        const auto connection = connect(QStringLiteral("9.00.3042.00"));
        const SimServer &sim = server(QStringLiteral("9.00.3042.00"));
        const qsizetype sent = sim.loggedBatches().size();
        const QString statement = QStringLiteral("select 1 as a") + QChar(0) +
                                  QStringLiteral("\r\nupdate UA_Account set iYear = 1");
        try {
            if (asQuery)
                connection->query(statement);
            else
                connection->execute(statement);
            QFAIL("a statement holding a NUL was run");
        } catch (const DbError &error) {
            QCOMPARE(error.description(), QStringLiteral("语句含有空字符，未发送"));
        }
        QCOMPARE(sim.loggedBatches().size(), sent);
        QCOMPARE(connection->query(QStringLiteral("select 2 as b")).rowCount(), 1);
    }

    // The time-out bounds a statement that the server does not answer: the
    // whole simulator process is stopped while the statement waits. The
    // driver then sends an attention and waits up to one more time-out for
    // its acknowledgement; when it comes, the connection stays usable.
    void statementTimeout_data()
    {
        QTest::addColumn<int>("timeoutSeconds");
        QTest::addColumn<int>("resumeAfterMs");
        QTest::addColumn<bool>("acknowledged");
        QTest::newRow("cancel acknowledged") << 3 << 4000 << true;
        QTest::newRow("server gone silent") << 1 << 4000 << false;
    }
    void statementTimeout()
    {
        QFETCH(int, timeoutSeconds);
        QFETCH(int, resumeAfterMs);
        QFETCH(bool, acknowledged);
        SimServer sim;
        QVERIFY2(sim.start(scenario(QStringLiteral("9.00.3042.00")).toUtf8()),
                 qPrintable(sim.error()));
        SqlSession state;
        state.ServerName = QStringLiteral("127.0.0.1,%1").arg(sim.port());
        state.LoginName = QStringLiteral("sa");
        state.LoginPassword = QStringLiteral("secret");
        const auto connection = std::dynamic_pointer_cast<OdbcConnection>(
            OpenSQLConn(state, QStringLiteral("ZOZoriru")));
        QVERIFY2(connection && connection->isOpen(), qPrintable(state.LastError));
        connection->setCommandTimeout(timeoutSeconds);

        QVERIFY(sim.pause());
        std::thread resume([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(resumeAfterMs));
            sim.resume();
        });
        QElapsedTimer clock;
        clock.start();
        bool raised = false;
        try {
            connection->query(QStringLiteral("select iYear from UA_Account"));
        } catch (const DbError &error) {
            raised = true;
            QCOMPARE(error.diagnostics().front().sqlState, QStringLiteral("HYT00"));
            // A cancel the server never acknowledged leaves the link dead:
            // a connection failure, and the session is opened again later.
            QCOMPARE(error.description(), acknowledged
                                              ? QStringLiteral("Timeout expired")
                                              : QStringLiteral("连接失败：Timeout expired"));
            QCOMPARE(error.sessionEnded(), !acknowledged);
        }
        const qint64 elapsed = clock.elapsed();
        resume.join();
        QVERIFY(raised);
        QVERIFY2(elapsed >= timeoutSeconds * 1000 - 100, qPrintable(QString::number(elapsed)));
        if (acknowledged) {
            QVERIFY2(elapsed < 2 * timeoutSeconds * 1000 + 500,
                     qPrintable(QString::number(elapsed)));
            connection->setCommandTimeout(OdbcConnection::DefaultCommandTimeout);
            QCOMPARE(connection->query(QStringLiteral("select iYear from UA_Account")).rowCount(),
                     4);
        } else {
            QVERIFY2(elapsed < resumeAfterMs, qPrintable(QString::number(elapsed)));
            // The next statement opens the connection again once the server
            // answers.
            QCOMPARE(connection->query(QStringLiteral("select iYear from UA_Account")).rowCount(),
                     4);
            QCOMPARE(connection->reopenCount(), 1);
        }
    }

    // A statement the server holds is cancelled from another thread, as the
    // window cancels one its run waits on: it fails at once with "已取消：…"
    // instead of waiting out the hold; later statements are refused without
    // reaching the server until the cancel is lifted; the next one then runs
    // on a new session. A server gone silent does not answer the cancel:
    // the statement then ends at its time-out, still reported as cancelled.
    void cancelFromAnotherThread_data()
    {
        QTest::addColumn<bool>("query");
        QTest::addColumn<bool>("silent");
        QTest::newRow("query held") << true << false;
        QTest::newRow("execute held") << false << false;
        QTest::newRow("query, server silent") << true << true;
    }
    void cancelFromAnotherThread()
    {
        QFETCH(bool, query);
        QFETCH(bool, silent);
        SimServer sim;
        QVERIFY2(sim.start(scenario(QStringLiteral("9.00.3042.00")).toUtf8()),
                 qPrintable(sim.error()));
        SqlSession state = loginState(sim);
        state.CommandTimeout = 4;
        const auto connection = std::dynamic_pointer_cast<OdbcConnection>(
            OpenSQLConn(state, QStringLiteral("ZOZoriru")));
        QVERIFY2(connection && connection->isOpen(), qPrintable(state.LastError));
        QCOMPARE(connection->commandTimeout(), 4);
        QCOMPARE(connection->runningStatementMs(), qint64(-1));
        QVERIFY(!connection->cancel()); // nothing runs

        const QString held = QStringLiteral("select iYear from UA_Account where cAcc_Id='held'");
        if (silent)
            QVERIFY(sim.pause());
        std::optional<DbError> failure;
        std::thread worker([&] {
            try {
                if (query)
                    connection->query(held);
                else
                    connection->execute(held);
            } catch (const DbError &error) {
                failure = error;
            }
        });
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(connection->runningStatementMs() >= 1000, 10000);
        QVERIFY(connection->cancel());
        const qint64 cancelledAt = clock.elapsed();
        if (silent)
            QVERIFY(connection->cancelPending());
        worker.join();
        const qint64 returnedAt = clock.elapsed();
        if (silent)
            sim.resume();
        qInfo("the statement returned %lld ms after the cancel", returnedAt - cancelledAt);
        QVERIFY(failure);
        QVERIFY2(failure->cancelled(), qPrintable(failure->description()));
        QVERIFY2(failure->description().startsWith(QStringLiteral("已取消：")),
                 qPrintable(failure->description()));
        QVERIFY2(
            returnedAt < (silent ? 3 * 4000 : cancelledAt + 2000),
            qPrintable(QStringLiteral("%1 ms after the cancel").arg(returnedAt - cancelledAt)));
        QVERIFY(connection->cancelled());
        QVERIFY(!connection->cancelPending());
        QCOMPARE(connection->runningStatementMs(), qint64(-1));

        // Refused before it is sent: the server never logs it. (A count of
        // the log would race with a silent server that, once resumed, logs
        // the held batch late.)
        const QString refused = QStringLiteral("update UA_Account set iYear = 1");
        try {
            connection->execute(refused);
            QFAIL("a statement after the cancel reached the server");
        } catch (const DbError &error) {
            QVERIFY(error.cancelled());
            QCOMPARE(error.description(), failure->description());
        }
        QVERIFY(!sim.loggedBatches().contains(refused));

        connection->resumeAfterCancel();
        QVERIFY(!connection->cancelled());
        const RecordSet years =
            connection->query(QStringLiteral("select iYear from UA_Account where iYear = 2009"));
        QCOMPARE(years.rowCount(), 1);
        QCOMPARE(connection->reopenCount(), 1);
    }

    // A server that takes the connection but never answers the login does
    // not hold the caller longer than the login time-out.
    void loginTimeout()
    {
        SimServer sim;
        QVERIFY2(sim.start(scenario(QStringLiteral("9.00.3042.00")).toUtf8()),
                 qPrintable(sim.error()));
        QVERIFY(sim.pause());
        OdbcConnection connection;
        connection.setLoginTimeout(1);
        QElapsedTimer clock;
        clock.start();
        QVERIFY_THROWS_EXCEPTION(
            DbError, connection.open(FreeTdsConnectionString(
                         QStringLiteral("127.0.0.1,%1").arg(sim.port()), QStringLiteral("master"),
                         QStringLiteral("sa"), QStringLiteral("secret"))));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!connection.isOpen());
    }

    void cleanupTestCase() { m_servers.clear(); }
};

QTEST_GUILESS_MAIN(TestOdbcConnection)
#include "tst_odbcconnection.moc"
