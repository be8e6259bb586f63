// The repair driver's honesty against the simulator: a row reads
// "成功修复" only when the database really is back in normal service, a
// database gone from the server says so, no empty failure reads as success,
// and one database whose session ends does not fail the rows after it.
#include "dbaccess/odbcconnection.h"
#include "repair/abnormaldatabasemodel.h"
#include "repair/recovery.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "repairfixture.h"

using namespace repairtest;

namespace {

const QString Repaired = QStringLiteral("成功修复");

QStringList reports(const AbnormalDatabaseModel &model)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row)
        texts << model.cell(row, AbnormalDatabaseModel::ColumnReport);
    return texts;
}

QJsonObject fault(const QString &match, const QString &message, int severity = 16, int times = 1)
{
    return {
        {"match", match},
        {"times", times},
        {"error", QJsonObject{{"number", 50000}, {"severity", severity}, {"message", message}}}};
}

QJsonObject drop(const QString &match)
{
    return {{"match", match}, {"times", 1}, {"drop", true}};
}

QJsonObject suspect(bool logExists = false)
{
    QJsonObject object{{"state", "SUSPECT"}};
    if (!logExists)
        object.insert("logFile", QJsonObject{{"exists", false}});
    return object;
}

// Scans, ticks every row and repairs them; the model keeps the reports.
struct Run
{
    SimulatedServer sim;
    AbnormalDatabaseModel model;
    std::unique_ptr<RepairDriver> driver;

    bool start(const QString &version, const QJsonArray &databases, const QJsonArray &faults = {})
    {
        QJsonObject extra;
        if (!faults.isEmpty())
            extra.insert("faults", faults);
        if (!sim.start(scenario(version, databases, extra)))
            return false;
        LoadAcc(sim.app, model);
        model.selectAll();
        sim.markLog();
        driver = std::make_unique<RepairDriver>(sim.app);
        return true;
    }
    void repair() { driver->Repair(model); }
};

} // namespace

class TestHonestRepair : public QObject
{
    Q_OBJECT

private slots:
    void multiUserFailsAfterRebuild();
    void allowUpdatesLeftOn();
    void databaseGone();
    void emptyFailureIsNoSuccess_data();
    void emptyFailureIsNoSuccess();
    void sessionEndsInFirstRow_data();
    void sessionEndsInFirstRow();
    void damagedLogOnSetOnline();
    void derivedLogPathOnlyChangesExtension_data();
    void derivedLogPathOnlyChangesExtension();
    void rebuildInMdfFolder2000();
    void healthyBeforeTheRun();
    void latinCollation();
    void heldLogFile();
    void setOnlineMessagesReachTheFallback();
};

// 2005: the log is rebuilt, then "set multi_user" fails. The database stays
// RESTRICTED_USER, so the row must not read as repaired.
void TestHonestRepair::multiUserFailsAfterRebuild()
{
    Run run;
    QVERIFY2(run.start("9.00.3042.00", {database("A", suspect())},
                       {fault("alter database A set multi_user", "multi_user 被拒绝")}),
             qPrintable(run.sim.error()));
    run.repair();
    QCOMPARE(reports(run.model),
             QStringList{"未完全修复：multi_user 被拒绝；已设置紧急模式和单用户模式；日志已重建；"
                         "数据库当前状态：在线，RESTRICTED_USER"});
    QCOMPARE(run.driver->successCount(), 0);
    QCOMPARE(run.driver->failureCount(), 1);
    QCOMPARE(run.model.reportColour(), ReportColour::Red);
    QCOMPARE(run.sim.state("A"), QStringLiteral("ONLINE RESTRICTED_USER"));
}

// 2000: the last "allow updates" step fails; the re-check switches catalogue
// updates off and the row says so.
void TestHonestRepair::allowUpdatesLeftOn()
{
    Run run;
    QVERIFY2(run.start("8.00.2039", {database("A", {{"flags", QJsonArray{"shutdown"}}})},
                       {fault("sp_configure 'allow updates',0", "配置被拒绝")}),
             qPrintable(run.sim.error()));
    run.repair();
    // The steps done, then the switch-off after the fresh look, then the
    // state: the old log was moved aside, not deleted.
    const QString log = run.sim.dataFile("A_log.ldf");
    const QRegularExpression expected(
        "^未完全修复：配置被拒绝；已将日志文件 " + QRegularExpression::escape(log) + " 移至 " +
        QRegularExpression::escape(log) +
        R"(\.\d{8}-\d{6}\.old；已打开 allow updates；已将 sysdatabases\.status 改为 -32768；)"
        "日志已重建；allow updates 仍为 1，已将其关闭；数据库当前状态：正常$");
    const QString report = reports(run.model).value(0);
    QVERIFY2(expected.match(report).hasMatch(), qPrintable(report));
    QCOMPARE(run.sim.allowUpdates(), 0);
    QCOMPARE(run.driver->failureCount(), 1);
}

// Dropped or renamed between the scan and the repair.
void TestHonestRepair::databaseGone()
{
    for (const QString &version : {QStringLiteral("9.00.3042.00"), QStringLiteral("8.00.2039")}) {
        Run run;
        const QJsonObject state =
            version.startsWith('8') ? QJsonObject{{"flags", QJsonArray{"shutdown"}}} : suspect();
        QVERIFY2(run.start(version, {database("A", state), database("B", state)}),
                 qPrintable(run.sim.error()));
        run.model.setCell(0, AbnormalDatabaseModel::ColumnDB, QStringLiteral("A_RENAMED"));
        run.repair();
        QCOMPARE(reports(run.model), (QStringList{"未修复：服务器上没有此数据库", Repaired}));
        for (const QString &batch : run.sim.batches())
            QVERIFY2(!batch.contains(QLatin1String("A_RENAMED")) || batch.startsWith("select") ||
                         batch.startsWith("SELECT"),
                     qPrintable(batch));
    }
}

void TestHonestRepair::emptyFailureIsNoSuccess_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("match");
    QTest::newRow("2005 probe") << "9.00.3042.00"
                                << "DATABASEPROPERTYEX (N'A'";
    QTest::newRow("2000 probe")
        << "8.00.2039"
        << "'IsShutdown') as Status from master.dbo.sysdatabases where name=N'A'";
    QTest::newRow("2005 catalogue lookup of the log path") << "9.00.3042.00"
                                                           << "DB_ID(N'A') and file_id=2";
}

// A failure whose description is empty reads "未知错误", never success.
void TestHonestRepair::emptyFailureIsNoSuccess()
{
    QFETCH(QString, version);
    QFETCH(QString, match);
    Run run;
    const QJsonObject state =
        version.startsWith('8') ? QJsonObject{{"flags", QJsonArray{"shutdown"}}} : suspect();
    QVERIFY2(run.start(version, {database("A", state)}, {fault(match, QString(), 16, -1)}),
             qPrintable(run.sim.error()));
    run.repair();
    const QString left =
        version.startsWith('8') ? QStringLiteral("置疑") : QStringLiteral("置疑，MULTI_USER");
    QCOMPARE(reports(run.model), QStringList{"未知错误；数据库当前状态：" + left});
}

void TestHonestRepair::sessionEndsInFirstRow_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("firstReport");
    QTest::newRow("severity 21 at the rebuild")
        << fault("A Rebuild Log", "严重错误", 21)
        << "连接失败：Unexpected EOF from the server\n严重错误";
    QTest::newRow("connection dropped at the rebuild")
        << drop("A Rebuild Log") << "连接失败：Unexpected EOF from the server";
}

// One database's session ends; the rows after it are repaired as if
// nothing had happened, on the connection opened again.
void TestHonestRepair::sessionEndsInFirstRow()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, firstReport);
    Run run;
    QVERIFY2(
        run.start("9.00.3042.00",
                  {database("A", suspect()), database("B", suspect()), database("C", suspect())},
                  {fault}),
        qPrintable(run.sim.error()));
    run.repair();
    // Nothing ran after the lost link; the row says where A was left.
    QCOMPARE(
        reports(run.model),
        (QStringList{firstReport + "；已设置紧急模式和单用户模式；数据库当前状态：紧急只读状态，"
                                   "SINGLE_USER",
                     Repaired, Repaired}));
    QCOMPARE(run.sim.state("B"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(run.sim.state("C"), QStringLiteral("ONLINE MULTI_USER"));
    const auto *conn = dynamic_cast<OdbcConnection *>(run.sim.app.MasterConn.get());
    QVERIFY(conn);
    QCOMPARE(conn->reopenCount(), 1);
    // The failed statement was not sent again.
    QCOMPARE(run.sim.batches().filter(QStringLiteral("A Rebuild Log")).size(), 1);
}

// An emergency database whose "set ONLINE" fails with 9004 (severity 21):
// the session ends. A lost link is no reason for a log rebuild, and 9004
// names no log file: A is probed again, recovered read-only once more, loses
// the link again and is reported with its state; its log stays untouched,
// and the next row is repaired.
void TestHonestRepair::damagedLogOnSetOnline()
{
    Run run;
    QJsonObject emergency{{"state", "EMERGENCY"}, {"logCorrupt", true}};
    QVERIFY2(run.start("9.00.3042.00", {database("A", emergency), database("B", suspect())}),
             qPrintable(run.sim.error()));
    run.repair();
    const QString report = reports(run.model).value(0);
    QVERIFY2(report.startsWith("连接失败：") &&
                 report.endsWith("；数据库当前状态：紧急只读状态，MULTI_USER"),
             qPrintable(report));
    QCOMPARE(reports(run.model).value(1), Repaired);
    QCOMPARE(run.sim.batches().filter("alter database A set ONLINE").size(), 2);
    QCOMPARE(run.sim.batches().filter("A Rebuild Log").size(), 0);
    QVERIFY(run.sim.fileExists("A_log.ldf"));
    QCOMPARE(run.sim.state("A"), QStringLiteral("EMERGENCY MULTI_USER"));
    QCOMPARE(run.sim.state("B"), QStringLiteral("ONLINE MULTI_USER"));
}

void TestHonestRepair::derivedLogPathOnlyChangesExtension_data()
{
    QTest::addColumn<QString>("dataPath");
    QTest::addColumn<QString>("logPath");
    QTest::newRow("plain") << "D:/DATA/A.MDF"
                           << "D:/DATA/A.LDF";
    QTest::newRow("folder named MDFDATA") << "D:/MDFDATA/A.MDF"
                                          << "D:/MDFDATA/A.LDF";
    QTest::newRow("MDF inside the name") << "D:/DATA/MDF_A.MDF"
                                         << "D:/DATA/MDF_A.LDF";
    QTest::newRow("lower case extension") << "D:/DATA/A.mdf"
                                          << "D:/DATA/A.LDF";
    QTest::newRow("no extension") << "D:/MDFDATA/A"
                                  << "";
    QTest::newRow("other extension") << "D:/DATA/A.NDF"
                                     << "";
    QTest::newRow("MDF without the dot") << "D:/DATA/AMDF"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
}

void TestHonestRepair::derivedLogPathOnlyChangesExtension()
{
    QFETCH(QString, dataPath);
    QFETCH(QString, logPath);
    QCOMPARE(DerivedLogPath(dataPath), logPath);
}

// A data file in a folder named MDFDATA on SQL Server 2000 once sent dbcc
// rebuild_log to a folder that does not exist.
void TestHonestRepair::rebuildInMdfFolder2000()
{
    Run run;
    QJsonObject fields{{"flags", QJsonArray{"shutdown"}},
                       {"dataFile", QJsonObject{{"name", "MDFDATA/A.mdf"}}},
                       {"logFile", QJsonObject{{"name", "MDFDATA/A_log.ldf"}}}};
    QVERIFY2(run.start("8.00.2039", {database("A", fields)}), qPrintable(run.sim.error()));
    run.repair();
    QCOMPARE(reports(run.model), QStringList{Repaired});
    const QStringList rebuilds = run.sim.batches().filter(QStringLiteral("dbcc rebuild_log"));
    QCOMPARE(rebuilds.size(), 1);
    QVERIFY2(rebuilds.first().contains(QStringLiteral("/MDFDATA/A.LDF')")),
             qPrintable(rebuilds.first()));
    QVERIFY(run.sim.fileExists(QStringLiteral("MDFDATA/A.mdf")));
    QCOMPARE(run.sim.allowUpdates(), 0);
}

// A database that came back by itself before the run reads "成功修复" after
// the probe and the one fresh read, with no repair statement.
void TestHonestRepair::healthyBeforeTheRun()
{
    Run run;
    QVERIFY2(run.start("9.00.3042.00", {database("A", {{"state", "EMERGENCY"}})}),
             qPrintable(run.sim.error()));
    run.sim.execute("alter database A set ONLINE");
    run.sim.markLog();
    run.repair();
    QCOMPARE(reports(run.model), QStringList{Repaired});
    QCOMPARE(run.sim.batches().size(), 2);
}

// A server whose default collation is not Chinese: the probe's words are
// Unicode literals, so the states are still read and the repair runs.
void TestHonestRepair::latinCollation()
{
    Run run;
    QVERIFY2(run.start("9.00.3042.00",
                       {database("A", suspect()), database("B", {{"state", "EMERGENCY"}})}, {}),
             qPrintable(run.sim.error()));
    QCOMPARE(run.sim.value("select SERVERPROPERTY('Collation') as c", "c"),
             QStringLiteral("Chinese_PRC_CI_AS"));
    Run latin;
    QJsonObject extra{{"collation", "SQL_Latin1_General_CP1_CI_AS"}};
    QVERIFY2(latin.sim.start(scenario(
                 "9.00.3042.00",
                 {database("A", suspect()), database("B", {{"state", "EMERGENCY"}})}, extra)),
             qPrintable(latin.sim.error()));
    QCOMPARE(latin.sim.value("select '在线' as c", "c"), QStringLiteral("??"));
    LoadAcc(latin.sim.app, latin.model);
    latin.model.selectAll();
    RepairDriver driver(latin.sim.app);
    driver.Repair(latin.model);
    QCOMPARE(reports(latin.model), (QStringList{Repaired, Repaired}));
    QCOMPARE(latin.sim.state("A"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(latin.sim.state("B"), QStringLiteral("ONLINE MULTI_USER"));
}

// The log file is held by the server: moving it aside is refused at first
// ("拒绝的权限", tolerated), the rebuild answers 5025, the file is moved
// aside then and the rebuild repeated once, which succeeds.
void TestHonestRepair::heldLogFile()
{
    Run run;
    QJsonObject fields{{"state", "SUSPECT"}, {"logFile", QJsonObject{{"held", 1}}}};
    QVERIFY2(run.start("9.00.3042.00", {database("A", fields), database("B", suspect())}),
             qPrintable(run.sim.error()));
    auto files = std::make_shared<HoldingFileSystem>();
    files->hold(run.sim.dataFile("A_log.ldf"), 1);
    run.sim.app.Files = files;
    run.repair();
    QCOMPARE(reports(run.model), (QStringList{Repaired, Repaired}));
    QCOMPARE(run.sim.batches().filter(QStringLiteral("A Rebuild Log")).size(), 2);
    QCOMPARE(files->renames().size(), 2);
    QCOMPARE(files->deletions(), QStringList());
    QCOMPARE(run.driver->outcome(0).movedFiles.size(), size_t(1));
    QVERIFY(QFileInfo(run.driver->outcome(0).movedFiles.front().to).isFile());
    QCOMPARE(run.sim.state("A"), QStringLiteral("ONLINE MULTI_USER"));
}

// "set ONLINE" of an emergency database whose log is missing fails with the
// file-activation message naming the .LDF path, 945 and 5069: the whole
// text reaches the test for "LDF" and the fallback rebuild runs.
void TestHonestRepair::setOnlineMessagesReachTheFallback()
{
    Run run;
    QJsonObject fields{{"state", "EMERGENCY"},
                       {"recordedCase", "upper"},
                       {"logFile", QJsonObject{{"exists", false}}}};
    QVERIFY2(run.start("9.00.3042.00", {database("A", fields)}), qPrintable(run.sim.error()));
    run.repair();
    QCOMPARE(reports(run.model), QStringList{Repaired});
    QCOMPARE(run.sim.batches().filter(QStringLiteral("A Rebuild Log")).size(), 1);
    QCOMPARE(run.sim.state("A"), QStringLiteral("ONLINE MULTI_USER"));
}

QTEST_GUILESS_MAIN(TestHonestRepair)
#include "tst_honestrepair.moc"
