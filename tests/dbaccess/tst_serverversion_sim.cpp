// GetServerVersion against the simulator: the statement sent, the display
// text of each generation, and a failure reported through the error text.
#include "dbaccess/odbcconnection.h"
#include "dbaccess/serverversion.h"
#include "repairfixture.h"

using namespace repairtest;

class TestServerVersionSim : public QObject
{
    Q_OBJECT

private slots:
    void readFromServer_data();
    void readFromServer();
    void failure();
};

void TestServerVersionSim::readFromServer_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("edition");
    QTest::addColumn<QString>("expected");
    QTest::newRow("2000") << "8.00.2039"
                          << "Standard Edition"
                          << "SQL Server 2000 SP4 标准版";
    QTest::newRow("2005") << "9.00.1399.06"
                          << "Enterprise Edition"
                          << "SQL Server 2005  企业版";
    QTest::newRow("2008") << "10.0.2531.0"
                          << "Express Edition"
                          << "SQL Server 2008 SP1 Express Edition";
}

void TestServerVersionSim::readFromServer()
{
    QFETCH(QString, version);
    QFETCH(QString, edition);
    QFETCH(QString, expected);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {}, {{"edition", edition}})), qPrintable(sim.error()));
    sim.markLog();

    QString error = QStringLiteral("earlier failure");
    QCOMPARE(GetServerVersion(error, *sim.app.MasterConn), expected);
    QCOMPARE(error, QString());
    QCOMPARE(sim.batches(),
             QStringList{"SELECT  SERVERPROPERTY('productversion') as productversion,"
                         "SERVERPROPERTY ('edition') as version"});
}

void TestServerVersionSim::failure()
{
    OdbcConnection closed;
    QString error;
    QCOMPARE(GetServerVersion(error, closed), QString());
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestServerVersionSim)
#include "tst_serverversion_sim.moc"
