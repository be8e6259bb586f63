// Product family detection against the simulator, and the system database
// of each product kind code.
#include "dbaccess/dberror.h"
#include "dbaccess/odbcconnection.h"
#include "dbaccess/productkind.h"
#include "repairfixture.h"

using namespace repairtest;

class TestProductKind : public QObject
{
    Q_OBJECT

private slots:
    void detected_data();
    void detected();
    void productLoginWins();
    void failedLookupRaises();
    void systemDatabase_data();
    void systemDatabase();
};

void TestProductKind::detected_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("databases");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("kind");

    const QString old = QStringLiteral("sysdatabases");
    const QString current = QStringLiteral("sys.databases");
    QTest::newRow("2000 ZOZoriru") << "8.00.2039" << QStringList{"ZOZORIRU"} << old << "V";
    QTest::newRow("2000 both") << "8.00.2039" << QStringList{"ZOZoriru", "RXVSystem"} << old
                               << "V+";
    QTest::newRow("2000 rxsystem alone is no family")
        << "8.00.2039" << QStringList{"rxsystem"} << old << "";
    QTest::newRow("2000 neither") << "8.00.2039" << QStringList{"other"} << old << "";
    QTest::newRow("2005 rxvsystem")
        << "9.00.3042.00" << QStringList{"RXVSystem"} << current << "V+";
    QTest::newRow("2005 both") << "9.00.3042.00" << QStringList{"ZOZoriru", "RXVSystem"} << current
                               << "V+";
    QTest::newRow("2008 ZOZoriru") << "10.0.2531.0" << QStringList{"ZOZoriru"} << current << "V";
    QTest::newRow("2008 neither") << "10.0.2531.0" << QStringList{} << current << "";
}

void TestProductKind::detected()
{
    QFETCH(QString, version);
    QFETCH(QStringList, databases);
    QFETCH(QString, catalogue);
    QFETCH(QString, kind);

    QJsonArray list;
    for (const QString &name : databases)
        list.append(database(name));
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, list)), qPrintable(sim.error()));
    sim.markLog();

    QCOMPARE(GetProductKind(QString(), sim.app.Generation, *sim.app.MasterConn), kind);
    QCOMPARE(sim.batches(),
             (QStringList{"select name from " + catalogue + " where 1=1 and name='zozoriru'",
                          "select name from " + catalogue + " where 1=1 and name='rxvsystem'"}));
}

void TestProductKind::productLoginWins()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("RXVSystem")})), qPrintable(sim.error()));
    sim.markLog();

    const QString kind =
        GetProductKind(QStringLiteral("R5"), sim.app.Generation, *sim.app.MasterConn);
    QCOMPARE(kind, QStringLiteral("R5"));
    QCOMPARE(SystemDBName(kind), QStringLiteral("ZOZoriru"));
    QCOMPARE(sim.batches(), QStringList());
}

void TestProductKind::failedLookupRaises()
{
    OdbcConnection closed;
    QVERIFY_THROWS_EXCEPTION(DbError,
                             GetProductKind(QString(), ServerGeneration::Sql2005AndLater, closed));
}

void TestProductKind::systemDatabase_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    QTest::newRow("R2") << "R2"
                        << "ZOZoriru";
    QTest::newRow("R5") << "R5"
                        << "ZOZoriru";
    QTest::newRow("W9") << "W9"
                        << "ZOZoriru";
    QTest::newRow("V") << "V"
                       << "ZOZoriru";
    QTest::newRow("V+") << "V+"
                        << "RXVSystem";
    QTest::newRow("v+ lower case") << "v+"
                                   << "master";
    QTest::newRow("empty") << ""
                           << "master";
}

void TestProductKind::systemDatabase()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    QCOMPARE(SystemDBName(kind), expected);
}

QTEST_GUILESS_MAIN(TestProductKind)
#include "tst_productkind.moc"
