// DBCC CHECKDB after a log rebuild: the counts read from the server's
// summary (8989) in either language, and the check run against the
// simulator, clean, with errors, and when it cannot run.
#include "dbaccess/odbcconnection.h"
#include "repair/checkdb.h"
#include "repairfixture.h"

using namespace repairtest;

class TestCheckDb : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void run_data();
    void run();
};

void TestCheckDb::summary_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("allocation");
    QTest::addColumn<int>("consistency");
    QTest::newRow("English") << "CHECKDB found 2 allocation errors and 17 consistency errors in "
                                "database 'ZADUDO_001_2009'."
                             << true << 2 << 17;
    QTest::newRow("Chinese, the name first")
        << "CHECKDB 在数据库 'ZADUDO_002_2010' 中发现 0 个分配错误和 3 个一致性错误。" << true << 0
        << 3;
    QTest::newRow("a name of digits only")
        << "CHECKDB found 1 allocation errors and 0 consistency errors in database '2009'." << true
        << 1 << 0;
    QTest::newRow("no counts") << "DBCC execution completed." << false << 0 << 0;
}

void TestCheckDb::summary()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    QFETCH(int, allocation);
    QFETCH(int, consistency);
    int allocationErrors = -1;
    int consistencyErrors = -1;
    QCOMPARE(ReadCheckDbSummary(text, allocationErrors, consistencyErrors), read);
    if (read) {
        QCOMPARE(allocationErrors, allocation);
        QCOMPARE(consistencyErrors, consistency);
    }
}

void TestCheckDb::run_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("language");
    QTest::addColumn<QJsonObject>("fields");
    QTest::addColumn<QString>("text");
    QTest::newRow("clean") << "9.00.3042.00"
                           << "zh-CN" << QJsonObject{} << "0 个分配错误，0 个一致性错误";
    QTest::newRow("errors, Chinese server")
        << "9.00.3042.00"
        << "zh-CN" << QJsonObject{{"allocationErrors", 1}, {"consistencyErrors", 4}}
        << "1 个分配错误，4 个一致性错误";
    QTest::newRow("errors, English 2000")
        << "8.00.2039"
        << "en" << QJsonObject{{"consistencyErrors", 2}} << "0 个分配错误，2 个一致性错误";
    QTest::newRow("cannot be opened")
        << "10.0.2531.0"
        << "en" << QJsonObject{{"state", "SUSPECT"}, {"consistencyErrors", 2}}
        << "未能运行：Database 'D' cannot be opened.";
}

void TestCheckDb::run()
{
    QFETCH(QString, version);
    QFETCH(QString, language);
    QFETCH(QJsonObject, fields);
    QFETCH(QString, text);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database("D", fields)}, {{"language", language}})),
             qPrintable(sim.error()));
    sim.markLog();
    const CheckDbOutcome outcome = RunCheckDb(QStringLiteral("D"), *sim.app.MasterConn);
    QCOMPARE(outcome.database, QStringLiteral("D"));
    QVERIFY2(outcome.text().startsWith(text), qPrintable(outcome.text()));
    QCOMPARE(outcome.clean(), text.startsWith(u"0 个分配错误，0 个"));
    QCOMPARE(sim.batches(), QStringList{"DBCC CHECKDB (N'D') WITH NO_INFOMSGS, ALL_ERRORMSGS"});
    // The check runs without a time limit; the connection's own is back
    // afterwards.
    const auto *odbc = dynamic_cast<OdbcConnection *>(sim.app.MasterConn.get());
    QVERIFY(odbc);
    QCOMPARE(odbc->commandTimeout(), OdbcConnection::DefaultCommandTimeout);
}

QTEST_GUILESS_MAIN(TestCheckDb)
#include "tst_checkdb.moc"
