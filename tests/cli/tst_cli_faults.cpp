// Five cases end to end through kuanbao-cli: a failure that
// used to be reported as success, and a repair that gave up on the rows
// after a lost session. Each case checks the printed rows, the summary, the
// exit status and what the server shows afterwards.
#include "programrun.h"
#include "repairfixture.h"

#include <QRegularExpression>

using namespace repairtest;

namespace {

ProgramRun repairAll(const SimulatedServer &sim)
{
    return RunProgram(QStringLiteral(KUANBAO_CLI_PATH),
                      {"--server", sim.app.ServerName, "--user", "sa", "--password", Password,
                       "repair", "--all"});
}

QJsonObject fault(const QString &match, const QString &message, int severity = 16)
{
    return {
        {"match", match},
        {"times", 1},
        {"error", QJsonObject{{"number", 50000}, {"severity", severity}, {"message", message}}}};
}

QJsonObject suspectNoLog()
{
    return {{"state", "SUSPECT"}, {"logFile", QJsonObject{{"exists", false}}}};
}

QByteArray server(const QString &version, const QJsonArray &databases, const QJsonArray &faults)
{
    return scenario(version, databases, {{"faults", faults}});
}

} // namespace

class TestCliFaults : public QObject
{
    Q_OBJECT

private slots:
    // 1. SQL Server 2005: "set multi_user" fails after a successful rebuild.
    void multiUserFails2005()
    {
        SimulatedServer sim;
        QVERIFY2(sim.start(server("9.00.3042.00", {database("D", suspectNoLog())},
                                  {fault("alter database D set multi_user", "被拒绝")})),
                 qPrintable(sim.error()));
        const ProgramRun r = repairAll(sim);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.outLines(),
                 (QStringList{"D\t未完全修复：被拒绝；已设置紧急模式和单用户模式；日志已重建；"
                              "数据库当前状态：在线，RESTRICTED_USER",
                              "尚有1个账套年度数据未能修复"}));
        QCOMPARE(sim.state("D"), QStringLiteral("ONLINE RESTRICTED_USER"));
    }

    // 2. SQL Server 2000: the last "sp_configure 'allow updates',0" fails.
    void allowUpdatesFails2000()
    {
        SimulatedServer sim;
        QVERIFY2(sim.start(server("8.00.2039", {database("D", {{"flags", QJsonArray{"shutdown"}}})},
                                  {fault("sp_configure 'allow updates',0", "被拒绝")})),
                 qPrintable(sim.error()));
        const ProgramRun r = repairAll(sim);
        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.outLines().size(), 3);
        const QString log = QRegularExpression::escape(sim.dataFile("D_log.ldf"));
        QVERIFY2(QRegularExpression("^D\t未完全修复：被拒绝；已将日志文件 " + log + " 移至 " + log +
                                    R"(\.\d{8}-\d{6}\.old；已打开 allow updates；)"
                                    "已将 sysdatabases\\.status 改为 -32768；日志已重建；"
                                    "allow updates 仍为 1，已将其关闭；数据库当前状态：正常$")
                     .match(r.outLines().at(0))
                     .hasMatch(),
                 qPrintable(r.outLines().at(0)));
        QVERIFY(r.outLines().at(1).startsWith("  旧日志文件已移至："));
        QCOMPARE(r.outLines().at(2), QStringLiteral("尚有1个账套年度数据未能修复"));
        QCOMPARE(sim.allowUpdates(), 0);
    }

    // 3. The database is renamed between the scan and the repair (another
    // administrator, at the moment the tool probes it).
    void renamedAfterScan()
    {
        for (const QString &version :
             {QStringLiteral("9.00.3042.00"), QStringLiteral("8.00.2039")}) {
            const bool is2000 = version.startsWith(QLatin1Char('8'));
            const QString probe = is2000 ? QStringLiteral("'IsReadOnly') as Status from "
                                                          "master.dbo.sysdatabases where name=N'D'")
                                         : QStringLiteral("DATABASEPROPERTYEX (N'D'");
            const QJsonObject state =
                is2000 ? QJsonObject{{"flags", QJsonArray{"shutdown"}}} : suspectNoLog();
            SimulatedServer sim;
            QVERIFY2(sim.start(server(version, {database("D", state), database("E", state)},
                                      {QJsonObject{{"match", probe},
                                                   {"times", 1},
                                                   {"run", "sp_renamedb 'D','D_OLD'"}}})),
                     qPrintable(sim.error()));
            const ProgramRun r = repairAll(sim);
            QCOMPARE(r.exitCode, 1);
            QStringList rows = r.outLines();
            // E's old log was moved aside: an indented note under its row.
            rows.removeIf([](const QString &line) { return line.startsWith("  "); });
            QCOMPARE(rows, (QStringList{"D\t未修复：服务器上没有此数据库", "E\t成功修复",
                                        "已成功修复1个账套年度数据 尚有1个账套年度数据未能修复"}));
        }
    }

    // 4. A failure with an empty description, in the probe and in the
    // driver's own steps (the catalogue read of the log path).
    void emptyDescription()
    {
        for (const QString &match : {QStringLiteral("DATABASEPROPERTYEX (N'D'"),
                                     QStringLiteral("DB_ID(N'D') and file_id=2")}) {
            SimulatedServer sim;
            QVERIFY2(sim.start(server("9.00.3042.00", {database("D", suspectNoLog())},
                                      {fault(match, QString())})),
                     qPrintable(sim.error()));
            const ProgramRun r = repairAll(sim);
            QCOMPARE(r.exitCode, 1);
            QCOMPARE(r.outLines(), (QStringList{"D\t未知错误；数据库当前状态：置疑，MULTI_USER",
                                                "尚有1个账套年度数据未能修复"}));
        }
    }

    // 5. The shared connection ends in the first row: a severity-21 error
    // during its rebuild, the connection dropped during it, or "set ONLINE"
    // failing with 9004 (a damaged log; a lost link, and no message naming
    // the log file, so no log rebuild either). The rows after it are
    // repaired.
    void sessionEndsInFirstRow_data()
    {
        QTest::addColumn<QJsonArray>("faults");
        QTest::addColumn<QJsonObject>("first");
        QTest::addColumn<QString>("firstReport");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("severity 21 at the rebuild")
            << QJsonArray{fault("A Rebuild Log", "严重错误", 21)} << suspectNoLog()
            << "A\t连接失败：Unexpected EOF from the server / 严重错误" << 1;
        QTest::newRow("connection dropped at the rebuild")
            << QJsonArray{QJsonObject{{"match", "A Rebuild Log"}, {"times", 1}, {"drop", true}}}
            << suspectNoLog() << "A\t连接失败：Unexpected EOF from the server" << 1;
        QTest::newRow("9004 at set ONLINE: a lost link, no log rebuild")
            << QJsonArray{} << QJsonObject{{"state", "EMERGENCY"}, {"logCorrupt", true}}
            << "A\t连接失败：Unexpected EOF from the server / 处理数据库 'A' 的日志时出错" << 1;
    }
    void sessionEndsInFirstRow()
    {
        QFETCH(QJsonArray, faults);
        QFETCH(QJsonObject, first);
        QFETCH(QString, firstReport);
        QFETCH(int, exitCode);
        SimulatedServer sim;
        QVERIFY2(sim.start(server("9.00.3042.00",
                                  {database("A", first), database("B", suspectNoLog()),
                                   database("C", suspectNoLog())},
                                  faults)),
                 qPrintable(sim.error()));
        const ProgramRun r = repairAll(sim);
        QCOMPARE(r.exitCode, exitCode);
        QCOMPARE(r.outLines().size(), 4);
        // A description of several messages stays on its row.
        QVERIFY2(r.outLines().at(0).startsWith(firstReport), qPrintable(r.outLines().join('\n')));
        QCOMPARE(r.outLines().mid(1, 2), (QStringList{"B\t成功修复", "C\t成功修复"}));
        QCOMPARE(sim.state("B"), QStringLiteral("ONLINE MULTI_USER"));
        QCOMPARE(sim.state("C"), QStringLiteral("ONLINE MULTI_USER"));
    }
};

QTEST_GUILESS_MAIN(TestCliFaults)
#include "tst_cli_faults.moc"
