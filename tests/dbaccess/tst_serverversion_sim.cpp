// GetServerVersion against the simulator: the statement sent, the display
// text of each generation, and a failure reported through the error text.
#include "dbaccess/odbcconnection.h"
#include "dbaccess/serverversion.h"
#include "repairfixture.h"

using namespace repairtest;

Q_DECLARE_METATYPE(ServerGeneration)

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
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<ServerGeneration>("generation");
    QTest::addColumn<bool>("levelsAsked");
    auto edition = [](const char *name) { return QJsonObject{{"edition", name}}; };
    QTest::newRow("2000") << "8.00.2039" << edition("Standard Edition")
                          << "SQL Server 2000 SP4 标准版" << ServerGeneration::Sql2000 << false;
    QTest::newRow("2005") << "9.00.1399.06" << edition("Enterprise Edition")
                          << "SQL Server 2005  企业版" << ServerGeneration::Sql2005AndLater
                          << false;
    QTest::newRow("2008") << "10.0.2531.0" << edition("Express Edition")
                          << "SQL Server 2008 SP1 精简版" << ServerGeneration::Sql2005AndLater
                          << false;
    QTest::newRow("2008 R2") << "10.50.6000.34" << edition("Standard Edition (64-bit)")
                             << "SQL Server 2008 R2 SP3 标准版 (64 位)"
                             << ServerGeneration::Sql2005AndLater << false;
    // The level the server reports wins over the one its build implies.
    QTest::newRow("2012 reported level")
        << "11.0.7001.0" << QJsonObject{{"edition", "Enterprise Edition"}, {"productLevel", "SP3"}}
        << "SQL Server 2012 SP3 企业版" << ServerGeneration::Sql2005AndLater << true;
    QTest::newRow("2019 CU18") << "15.0.4261.1"
                               << QJsonObject{{"edition", "Enterprise Edition"},
                                              {"productUpdateLevel", "CU18"}}
                               << "SQL Server 2019 CU18 企业版" << ServerGeneration::Sql2005AndLater
                               << true;
    QTest::newRow("2022 RTM") << "16.0.1000.6" << edition("Developer Edition")
                              << "SQL Server 2022 RTM 开发版" << ServerGeneration::Sql2005AndLater
                              << true;
    QTest::newRow("2025 on Linux")
        << "17.0.1000.7"
        << QJsonObject{{"edition", "Developer Edition (64-bit)"},
                       {"host", QJsonObject{{"platform", "Linux"}}}}
        << "SQL Server 2025 RTM 开发版 (64 位)" << ServerGeneration::Sql2005AndLater << true;
    QTest::newRow("above 2025") << "18.0.100.1" << edition("Enterprise Edition")
                                << "18.0.100.1. 企业版" << ServerGeneration::Unknown << false;
}

void TestServerVersionSim::readFromServer()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, expected);
    QFETCH(ServerGeneration, generation);
    QFETCH(bool, levelsAsked);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {}, fields)), qPrintable(sim.error()));
    QCOMPARE(sim.app.ServerVersion, expected);
    QCOMPARE(sim.app.Generation, generation);
    sim.markLog();

    QString error = QStringLiteral("earlier failure");
    const ServerVersionFacts facts = ReadServerVersion(error, *sim.app.MasterConn);
    QCOMPARE(facts.text, expected);
    QCOMPARE(facts.generation, generation);
    QCOMPARE(error, QString());
    // Servers before 2012 are asked exactly what they always were.
    QStringList batches{"SELECT  SERVERPROPERTY('productversion') as productversion,"
                        "SERVERPROPERTY ('edition') as version"};
    if (levelsAsked)
        batches << "SELECT SERVERPROPERTY('ProductLevel') as productlevel,"
                   "SERVERPROPERTY('ProductUpdateLevel') as productupdatelevel";
    QCOMPARE(sim.batches(), batches);
}

void TestServerVersionSim::failure()
{
    OdbcConnection closed;
    QString error;
    QCOMPARE(GetServerVersion(error, closed), QString());
    QVERIFY(!error.isEmpty());
    const ServerVersionFacts facts = ReadServerVersion(error, closed);
    QCOMPARE(facts.generation, ServerGeneration::Unknown);
    QVERIFY(!error.isEmpty());
}

QTEST_GUILESS_MAIN(TestServerVersionSim)
#include "tst_serverversion_sim.moc"
