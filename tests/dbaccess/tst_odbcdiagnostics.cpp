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

    void description_data()
    {
        QTest::addColumn<std::vector<DbDiagnostic>>("records");
        QTest::addColumn<QString>("expected");
        const DbDiagnostic changedDatabase{QStringLiteral("01000"), 5701,
                                           QStringLiteral("Changed database context to 'master'.")};
        const DbDiagnostic badObject{QStringLiteral("42S02"), 208,
                                     QStringLiteral("Invalid object name 'x'.")};
        const DbDiagnostic noSource{QStringLiteral("08001"), 0,
                                    QStringLiteral("Unable to connect to data source")};
        const DbDiagnostic loginFailed{QStringLiteral("28000"), 18456,
                                       QStringLiteral("Login failed for user 'sa'.")};
        const DbDiagnostic timeout{QStringLiteral("HYT00"), 0, QStringLiteral("Timeout expired")};
        QTest::newRow("informational record skipped")
            << std::vector{changedDatabase, badObject} << badObject.message;
        QTest::newRow("server error before the driver's summary")
            << std::vector{noSource, loginFailed} << loginFailed.message;
        QTest::newRow("first of several server errors")
            << std::vector{badObject, loginFailed} << badObject.message;
        QTest::newRow("driver error alone")
            << std::vector{changedDatabase, timeout} << timeout.message;
        QTest::newRow("only informational records")
            << std::vector{changedDatabase} << changedDatabase.message;
        QTest::newRow("no record") << std::vector<DbDiagnostic>() << QStringLiteral("fallback");
    }
    void description()
    {
        QFETCH(std::vector<DbDiagnostic>, records);
        QFETCH(QString, expected);
        QCOMPARE(odbcFailureDescription(records, QStringLiteral("fallback")), expected);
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
