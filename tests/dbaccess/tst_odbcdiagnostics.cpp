// How driver diagnostics become a failure's description, and the failures of
// an ODBC connection that need no server.

#include "dbaccess/odbcconnection.h"
#include "dbaccess/odbchandle.h"

#include <QTest>

Q_DECLARE_METATYPE(std::vector<DbDiagnostic>)

class TestOdbcDiagnostics : public QObject
{
    Q_OBJECT
private slots:
    void stripTags_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("server message")
            << QStringLiteral("[FreeTDS][SQL Server]Login failed for user 'sa'.")
            << QStringLiteral("Login failed for user 'sa'.");
        QTest::newRow("driver manager message")
            << QStringLiteral("[unixODBC][Driver Manager]Data source name not found")
            << QStringLiteral("Data source name not found");
        QTest::newRow("Chinese server message")
            << QStringLiteral("[FreeTDS][SQL Server]用户 'sa' 登录失败。")
            << QStringLiteral("用户 'sa' 登录失败。");
        QTest::newRow("brackets of the server's own text stay")
            << QStringLiteral("[FreeTDS][SQL Server][x] is not a table")
            << QStringLiteral("[x] is not a table");
        QTest::newRow("untagged text unchanged")
            << QStringLiteral("Timeout expired") << QStringLiteral("Timeout expired");
    }
    void stripTags()
    {
        QFETCH(QString, message);
        QFETCH(QString, expected);
        QCOMPARE(odbcStripMessageTags(message), expected);
    }

    // The description names the cause, whatever order the driver gives the
    // records in; the cause's record comes first and none is lost.
    void failure_data()
    {
        QTest::addColumn<std::vector<DbDiagnostic>>("records");
        QTest::addColumn<QString>("description");
        QTest::addColumn<int>("number");
        const DbDiagnostic changedDatabase{QStringLiteral("01000"), 5701,
                                           QStringLiteral("Changed database context to 'master'.")};
        const DbDiagnostic badObject{QStringLiteral("42S02"), 208,
                                     QStringLiteral("Invalid object name 'x'.")};
        const DbDiagnostic noSource{QStringLiteral("08001"), 0,
                                    QStringLiteral("Unable to connect to data source")};
        const DbDiagnostic loginFailed{QStringLiteral("42000"), 18456,
                                       QStringLiteral("Login failed for user 'sa'.")};
        const DbDiagnostic cannotOpen{
            QStringLiteral("42000"), 4060,
            QStringLiteral("Cannot open database \"X\" requested by the login. The login failed.")};
        const DbDiagnostic fileExists{
            QStringLiteral("42000"), 5025,
            QStringLiteral(
                "The file 'D:\\x.ldf' already exists. It should be renamed or deleted so "
                "that a new log file can be created.")};
        const DbDiagnostic alterFailed{QStringLiteral("42000"), 5069,
                                       QStringLiteral("ALTER DATABASE statement failed.")};
        const DbDiagnostic timeout{QStringLiteral("HYT00"), 0, QStringLiteral("Timeout expired")};
        QTest::newRow("informational record skipped")
            << std::vector{changedDatabase, badObject} << badObject.message << 208;
        QTest::newRow("server error before the driver's own")
            << std::vector{noSource, loginFailed} << loginFailed.message << 18456;
        QTest::newRow("login refused for its database")
            << std::vector{loginFailed, cannotOpen, noSource} << cannotOpen.message << 4060;
        QTest::newRow("cause after the statement's summary")
            << std::vector{alterFailed, fileExists} << fileExists.message << 5025;
        QTest::newRow("summary alone")
            << std::vector{alterFailed, noSource} << alterFailed.message << 5069;
        QTest::newRow("first of two causes")
            << std::vector{badObject, fileExists} << badObject.message << 208;
        QTest::newRow("driver error alone")
            << std::vector{changedDatabase, timeout} << timeout.message << 0;
        QTest::newRow("only informational records")
            << std::vector{changedDatabase} << changedDatabase.message << 5701;
    }
    void failure()
    {
        QFETCH(std::vector<DbDiagnostic>, records);
        QFETCH(QString, description);
        QFETCH(int, number);
        const DbError error = odbcFailure(records, QStringLiteral("fallback"));
        QCOMPARE(error.description(), description);
        QCOMPARE(error.diagnostics().size(), records.size());
        QCOMPARE(error.diagnostics().front().nativeError, number);
        QCOMPARE(error.diagnostics().front().message, description);
    }

    // A statement's failure: every server message, as the server sent them
    // (informational first, summaries last; FreeTDS ranks by severity), and
    // a lost link read as "连接失败：" with the session ended.
    void statementFailure_data()
    {
        QTest::addColumn<std::vector<DbDiagnostic>>("records");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("sessionEnded");
        const DbDiagnostic activation{QStringLiteral("01000"), 5111,
                                      QStringLiteral("File activation failure. \"D:\\x.LDF\"")};
        const DbDiagnostic cannotOpen{QStringLiteral("42000"), 945,
                                      QStringLiteral("Database 'x' cannot be opened.")};
        const DbDiagnostic unableToOpen{QStringLiteral("42000"), 5120,
                                        QStringLiteral("Unable to open \"D:\\x.LDF\".")};
        const DbDiagnostic alterFailed{QStringLiteral("42000"), 5069,
                                       QStringLiteral("ALTER DATABASE statement failed.")};
        const DbDiagnostic eof{QStringLiteral("01000"), 20017,
                               QStringLiteral("Unexpected EOF from the server")};
        const DbDiagnostic link{QStringLiteral("08S01"), 0,
                                QStringLiteral("Communication link failure")};
        const DbDiagnostic fatal{QStringLiteral("42000"), 9004,
                                 QStringLiteral("An error occurred while processing the log.")};
        const DbDiagnostic timeout{QStringLiteral("HYT00"), 0, QStringLiteral("Timeout expired")};
        // The driver's order for 5120, 5111 (informational), 945, 5069.
        QTest::newRow("set online without its log")
            << std::vector{unableToOpen, alterFailed, cannotOpen, activation}
            << activation.message + u'\n' + unableToOpen.message + u'\n' + cannotOpen.message +
                   u'\n' + alterFailed.message
            << false;
        QTest::newRow("one message") << std::vector{fatal} << fatal.message << false;
        QTest::newRow("driver error only") << std::vector{timeout} << timeout.message << false;
        QTest::newRow("connection dropped")
            << std::vector{eof} << QStringLiteral("连接失败：Unexpected EOF from the server")
            << true;
        QTest::newRow("communication link failure")
            << std::vector{link} << QStringLiteral("连接失败：Communication link failure") << true;
        QTest::newRow("server ended the session after a fatal error")
            << std::vector{fatal, eof}
            << QStringLiteral("连接失败：Unexpected EOF from the server\n") + fatal.message << true;
    }
    void statementFailure()
    {
        QFETCH(std::vector<DbDiagnostic>, records);
        QFETCH(QString, description);
        QFETCH(bool, sessionEnded);
        const DbError error = odbcStatementFailure(records, QStringLiteral("fallback"));
        QCOMPARE(error.description(), description);
        QCOMPARE(error.sessionEnded(), sessionEnded);
        QCOMPARE(error.diagnostics().size(), records.size());
        QCOMPARE(odbcStatementFailure({}, QStringLiteral("fallback")).description(),
                 QStringLiteral("fallback"));
    }

    void failureWithoutRecords()
    {
        const DbError error = odbcFailure({}, QStringLiteral("fallback"));
        QCOMPARE(error.description(), QStringLiteral("fallback"));
        QVERIFY(error.diagnostics().empty());
    }

    void unknownDriver_data()
    {
        QTest::addColumn<QString>("connectionString");
        QTest::newRow("unregistered name")
            << QStringLiteral("DRIVER={No Such Driver};SERVER=127.0.0.1;PORT=1;UID=sa;PWD=x;");
        QTest::newRow("missing library")
            << QStringLiteral("DRIVER=/nonexistent/libtdsodbc.so;SERVER=127.0.0.1;PORT=1;");
    }
    void unknownDriver()
    {
        QFETCH(QString, connectionString);
        OdbcConnection connection;
        try {
            connection.open(connectionString);
            QFAIL("opened without a driver");
        } catch (const DbError &error) {
            QVERIFY(!error.diagnostics().empty());
            QVERIFY2(!error.description().isEmpty() && !error.description().startsWith(u'['),
                     qPrintable(error.description()));
        }
        QVERIFY(!connection.isOpen());
        QVERIFY_THROWS_EXCEPTION(DbError, connection.execute(QStringLiteral("select 1")));
    }

    void neverOpened()
    {
        OdbcConnection connection;
        QVERIFY(!connection.isOpen());
        QVERIFY_THROWS_EXCEPTION(DbError, connection.execute(QStringLiteral("select 1")));
        QVERIFY_THROWS_EXCEPTION(DbError, connection.query(QStringLiteral("select 1")));
    }
};

QTEST_GUILESS_MAIN(TestOdbcDiagnostics)
#include "tst_odbcdiagnostics.moc"
