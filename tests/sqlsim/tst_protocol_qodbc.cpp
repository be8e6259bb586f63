// The simulator judged by Qt's own ODBC driver (QODBC) over FreeTDS, as
// SQL Server 2000, 2005 and 2008: forward-only queries give plain batches.
#include "simserver.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

namespace {

const QString password = QStringLiteral("p;w}d={x}密");

QByteArray scenario(const QString &version)
{
    return QString::fromUtf8(R"--({
  "version": "%1",
  "logins": [{"name": "sa", "password": "p;w}d={x}密", "sysadmin": true}],
  "databases": [{
    "name": "ZADUDO_001_2009",
    "tables": [{
      "name": "accounts",
      "columns": [{"name": "id", "type": "int"}, {"name": "title", "type": "nvarchar(40)"}],
      "rows": [[1, "现金"], [2, null], [3, "银行存款"]]
    }]
  }],
  "generate": {"prefix": "BULK_", "count": 2000, "digits": 5}
})--")
        .arg(version)
        .toUtf8();
}

// Opens a QODBC connection; user and password go braced into the string
// (Qt would append a password with ';' unquoted).
QSqlDatabase open(const QString &name, quint16 port, const QString &tds, const QString &pass)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), name);
    db.setDatabaseName(QStringLiteral("DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=%1;UID=sa;PWD={%2};"
                                      "TDS_Version=%3;ClientCharset=UTF-8;")
                           .arg(port)
                           .arg(pass, tds));
    db.open();
    return db;
}

} // namespace

class TestProtocolQodbc : public QObject
{
    Q_OBJECT

private slots:
    void session_data();
    void session();
};

void TestProtocolQodbc::session_data()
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

void TestProtocolQodbc::session()
{
    QFETCH(QString, version);
    QFETCH(QString, tds);
    SimServer sim;
    QVERIFY2(sim.start(scenario(version)), qPrintable(sim.error()));
    {
        QSqlDatabase db = open(QStringLiteral("good"), sim.port(), tds, password);
        QVERIFY2(db.isOpen(), qPrintable(db.lastError().text()));

        QSqlQuery rows(db);
        rows.setForwardOnly(true);
        QVERIFY2(
            rows.exec(QStringLiteral(
                "select id as 编号, title as 科目 from ZADUDO_001_2009..accounts order by id")),
            qPrintable(rows.lastError().text()));
        QStringList seen;
        while (rows.next())
            seen << QStringLiteral("%1=%2")
                        .arg(rows.value(0).toInt())
                        .arg(rows.value(1).isNull() ? QStringLiteral("NULL")
                                                    : rows.value(1).toString());
        QCOMPARE(seen, QStringList({"1=现金", "2=NULL", "3=银行存款"}));
        QCOMPARE(rows.record().fieldName(0), QStringLiteral("编号"));

        {
            // Left with unread rows: the driver cancels with an attention.
            QSqlQuery unread(db);
            unread.setForwardOnly(true);
            QVERIFY(unread.exec(QStringLiteral("select name from master..sysdatabases")));
            QVERIFY(unread.next());
        }
        QSqlQuery error(db);
        error.setForwardOnly(true);
        QVERIFY(!error.exec(QStringLiteral("select * from no_such_table")));
        QCOMPARE(error.lastError().nativeErrorCode(), QStringLiteral("208"));
        QVERIFY(error.lastError().databaseText().contains(QStringLiteral("no_such_table")));

        // A scrollable query needs a server cursor, which this server does
        // not offer; it fails cleanly and the connection goes on.
        QSqlQuery scrollable(db);
        QVERIFY(!scrollable.exec(QStringLiteral("select 1")));
        QCOMPARE(scrollable.lastError().nativeErrorCode(), QStringLiteral("2812"));
        QSqlQuery after(db);
        after.setForwardOnly(true);
        QVERIFY(after.exec(QStringLiteral("select cast(SERVERPROPERTY('ProductVersion') as "
                                          "nvarchar(128))")));
        QVERIFY(after.next());
        QCOMPARE(after.value(0).toString(), version);

        QSqlDatabase refused =
            open(QStringLiteral("refused"), sim.port(), tds, QStringLiteral("p;w"));
        QVERIFY(!refused.isOpen());
        QCOMPARE(refused.lastError().nativeErrorCode(), QStringLiteral("18456"));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("good"));
    QSqlDatabase::removeDatabase(QStringLiteral("refused"));
    QVERIFY(sim.loggedBatches().contains(QStringLiteral("select * from no_such_table")));
}

QTEST_GUILESS_MAIN(TestProtocolQodbc)
#include "tst_protocol_qodbc.moc"
