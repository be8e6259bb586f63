// The repair driver against the simulator: which rows it repairs, the report
// it writes into each, the summary line and its colour, progress and stop.
#include "repair/abnormaldatabasemodel.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "repairfixture.h"

#include <QSignalSpy>

using namespace repairtest;

namespace {

QJsonObject suspect2005()
{
    return {{"state", "SUSPECT"}};
}

QStringList reports(const AbnormalDatabaseModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.cell(row, AbnormalDatabaseModel::ColumnReport);
    return texts;
}

void tick(AbnormalDatabaseModel &model, const QStringList &names)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (names.contains(model.cell(row, AbnormalDatabaseModel::ColumnDB)))
            model.setCell(row, AbnormalDatabaseModel::ColumnTick, QStringLiteral("Y"));
    }
}

} // namespace

Q_DECLARE_METATYPE(ReportColour)

class TestRepairDriver : public QObject
{
    Q_OBJECT

private slots:
    void reportsAndSummary_data();
    void reportsAndSummary();
    void stateChangedSinceScan();
    void probeFailure();
    void staleReportsAreNotCounted();
    void stopBetweenRows();
};

void TestRepairDriver::reportsAndSummary_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonArray>("databases");
    QTest::addColumn<QStringList>("ticked");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<ReportColour>("colour");

    QJsonObject noDataFile = suspect2005();
    noDataFile.insert("dataFile", QJsonObject{{"exists", false}});
    const QJsonArray server2005{database("A", suspect2005()),
                                database("B", {{"state", "EMERGENCY"}}), database("C", noDataFile)};
    // A failed row says where it left the database.
    const QString missing =
        QStringLiteral("错误：未找到数据文件；数据库当前状态：置疑，MULTI_USER");
    const QString done = QStringLiteral("成功修复");

    QTest::newRow("mixed outcome: both parts, red")
        << "9.00.3042.00" << server2005 << QStringList{"A", "B", "C"}
        << QStringList{done, done, missing}
        << "已成功修复2个账套年度数据 尚有1个账套年度数据未能修复" << ReportColour::Red;
    QTest::newRow("all repaired: blue, trailing blank")
        << "10.0.2531.0" << server2005 << QStringList{"A", "B"} << QStringList{done, done, ""}
        << "已成功修复2个账套年度数据 " << ReportColour::Blue;
    QTest::newRow("only a failure: red")
        << "9.00.3042.00" << server2005 << QStringList{"C"} << QStringList{"", "", missing}
        << "尚有1个账套年度数据未能修复" << ReportColour::Red;
    // Nothing ticked: no report, an empty line, the scan's colour kept.
    QTest::newRow("nothing ticked") << "9.00.3042.00" << server2005 << QStringList()
                                    << QStringList{"", "", ""} << "" << ReportColour::Red;
    // 置疑\可疑 has no repair: it must not read as repaired.
    QTest::newRow("2000 state without a repair")
        << "8.00.2039"
        << QJsonArray{database("X", {{"flags", QJsonArray{"shutdown", "suspect"}}}),
                      database("Y", {{"flags", QJsonArray{"shutdown"}}})}
        << QStringList{"X", "Y"} << QStringList{"未修复：数据库当前状态：置疑\\可疑", done}
        << "已成功修复1个账套年度数据 尚有1个账套年度数据未能修复" << ReportColour::Red;
    // The path is upper-cased character by character, as Windows does: "ß"
    // stays one character and the folder is still found on disk.
    QJsonObject inFolder = suspect2005();
    inFolder.insert("dataFile", QJsonObject{{"name", "Straße/D.mdf"}});
    inFolder.insert("logFile", QJsonObject{{"name", "Straße/D_log.ldf"}});
    QTest::newRow("data folder with a letter that upper case would widen")
        << "9.00.3042.00" << QJsonArray{database("D", inFolder)} << QStringList{"D"}
        << QStringList{done} << "已成功修复1个账套年度数据 " << ReportColour::Blue;
}

void TestRepairDriver::reportsAndSummary()
{
    QFETCH(QString, version);
    QFETCH(QJsonArray, databases);
    QFETCH(QStringList, ticked);
    QFETCH(QStringList, reports);
    QFETCH(QString, summary);
    QFETCH(ReportColour, colour);

    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, databases)), qPrintable(sim.error()));
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    tick(model, ticked);
    sim.markLog();
    sim.app.LastError = QStringLiteral("启动时留下的错误");

    RepairDriver driver(sim.app);
    driver.Repair(model);

    QCOMPARE(::reports(model), reports);
    QCOMPARE(model.reportText(), summary);
    QCOMPARE(model.reportColour(), colour);
    QCOMPARE(sim.app.LastError, QString());
    if (ticked.isEmpty())
        QCOMPARE(sim.batches(), QStringList());
    if (reports.contains(QStringLiteral("成功修复")) && !version.startsWith(QLatin1Char('8')))
        QCOMPARE(sim.state(ticked.first()), QStringLiteral("ONLINE MULTI_USER"));
}

void TestRepairDriver::stateChangedSinceScan()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("BACK", {{"state", "EMERGENCY"}}),
                                                 database("GONE", {{"state", "EMERGENCY"}})})),
             qPrintable(sim.error()));
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    model.selectAll();
    sim.execute("alter database BACK set ONLINE");
    sim.execute("alter database GONE set OFFLINE");
    sim.markLog();

    RepairDriver driver(sim.app);
    driver.Repair(model);

    QCOMPARE(::reports(model),
             (QStringList{"成功修复", "未修复：数据库当前状态：脱机，MULTI_USER"}));
    for (const QString &batch : sim.batches())
        QVERIFY2(!batch.startsWith(QLatin1String("alter")), qPrintable(batch));
}

void TestRepairDriver::probeFailure()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(
                 "9.00.3042.00", {database("A", suspect2005())},
                 {{"faults",
                   QJsonArray{QJsonObject{
                       {"match", "DATABASEPROPERTYEX (N'A'"},
                       {"error", QJsonObject{{"number", 50000}, {"message", "探测被拒绝"}}}}}}})),
             qPrintable(sim.error()));
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    model.selectAll();
    sim.markLog();

    RepairDriver driver(sim.app);
    driver.Repair(model);

    QCOMPARE(::reports(model), QStringList{"探测被拒绝；数据库当前状态：置疑，MULTI_USER"});
    QCOMPARE(sim.batches().size(), 2); // the probe and the fresh read, no repair
    QCOMPARE(sim.state("A"), QStringLiteral("SUSPECT MULTI_USER"));
}

// Reports an earlier run left in the grid are not this run's: they are
// cleared, and the report line counts only the rows handled now.
void TestRepairDriver::staleReportsAreNotCounted()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00",
                                {database("A", suspect2005()), database("B", suspect2005()),
                                 database("C", suspect2005())})),
             qPrintable(sim.error()));
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    model.setCell(1, AbnormalDatabaseModel::ColumnReport, QStringLiteral("成功修复"));
    model.setCell(2, AbnormalDatabaseModel::ColumnReport, QStringLiteral("错误：未找到数据文件"));
    tick(model, {"A"});

    RepairDriver driver(sim.app);
    driver.Repair(model);

    QCOMPARE(::reports(model), (QStringList{"成功修复", "", ""}));
    QCOMPARE(model.reportText(), QStringLiteral("已成功修复1个账套年度数据 "));
    QCOMPARE(model.reportColour(), ReportColour::Blue);
    QVERIFY(!driver.stopped());
}

void TestRepairDriver::stopBetweenRows()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00",
                                {database("A", suspect2005()), database("B", suspect2005()),
                                 database("C", suspect2005())})),
             qPrintable(sim.error()));
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    model.selectAll();
    // Reports of an earlier run in the rows the stop leaves alone.
    model.setCell(1, AbnormalDatabaseModel::ColumnReport, QStringLiteral("成功修复"));
    model.setCell(2, AbnormalDatabaseModel::ColumnReport, QStringLiteral("尚未修复"));

    RepairDriver driver(sim.app);
    driver.requestStop(); // a request from before the run does not count
    QSignalSpy started(&driver, &RepairDriver::progressStarted);
    QSignalSpy progress(&driver, &RepairDriver::progressChanged);
    connect(&driver, &RepairDriver::rowHandled, &driver, [&](int row) {
        if (row == 0)
            driver.requestStop();
    });
    driver.Repair(model);

    QCOMPARE(started.size(), 1);
    QCOMPARE(started.first().first().toInt(), 3);
    QList<int> values;
    for (const QList<QVariant> &signal : progress)
        values << signal.first().toInt();
    QCOMPARE(values, (QList<int>{0, 1}));
    QCOMPARE(::reports(model), (QStringList{"成功修复", "", ""}));
    // The report line says that the run stopped, and how far it got.
    QVERIFY(driver.stopped());
    QCOMPARE(model.reportText(), QStringLiteral("已停止：已处理1个，成功修复1个，未修复0个"));
    QCOMPARE(model.reportColour(), ReportColour::Blue);
    QCOMPARE(sim.state("B"), QStringLiteral("SUSPECT MULTI_USER"));
}

QTEST_GUILESS_MAIN(TestRepairDriver)
#include "tst_repairdriver.moc"
