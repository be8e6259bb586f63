// The repair a DBA can trust on a damaged production server, end to end
// through kuanbao-cli: nothing lost, nothing claimed on a guess. Each case
// is one scenario with at most one injected fault, and checks the printed
// rows, the exit status, the files of the server's folders byte for byte,
// the server's state afterwards and, where it matters, the journal and the
// DBCC CHECKDB advice.
#include "repairfixture.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace repairtest;

namespace {

QString cliPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/kuanbao-cli");
}

struct CliRun
{
    int exitCode = -1;
    QString out;
    QString err;

    // The rows and the summary, without the indented notes under a row.
    QStringList rows() const
    {
        QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("  ")); });
        return lines;
    }
    QJsonObject json() const { return QJsonDocument::fromJson(out.toUtf8()).object(); }
};

CliRun runCli(const SimulatedServer &sim, const QStringList &arguments)
{
    QProcess process;
    process.start(cliPath(), QStringList{"--server", sim.app.ServerName, "--user", "sa",
                                         "--password", Password} +
                                 arguments);
    if (!process.waitForStarted(10000))
        qFatal("cannot start %s", qPrintable(cliPath()));
    process.closeWriteChannel();
    if (!process.waitForFinished(120000))
        qFatal("kuanbao-cli did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

QJsonObject dropAt(const QString &match)
{
    return {{"match", match}, {"times", 1}, {"drop", true}};
}

QJsonObject lostReplyAt(const QString &match)
{
    return {{"match", match}, {"times", 1}, {"lostReply", true}};
}

// The server's data folder with everything below it: the data files, and
// the folder "other" a scenario puts a mis-set path into.
QString serverFolder(const SimulatedServer &sim)
{
    return sim.server.dataDir();
}

QString readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

class TestCliRepairSafety : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath() + " is not built"));
    }
    void networkBlipKeepsAnIntactLog_data();
    void networkBlipKeepsAnIntactLog();
    void refusedRebuildPutsTheLogBack_data();
    void refusedRebuildPutsTheLogBack();
    void fileTwoThatIsNoLog();
    void misSetLogPathIsMovedNotDeleted();
    void linkLostInsideTheRebuild();
    void chineseNamesOnALatinServer_data();
    void chineseNamesOnALatinServer();
    void onlineButRestricted();
    void checkDbAdviceAndRun_data();
    void checkDbAdviceAndRun();
    void journalOfARun();
    void noJournalWhenNothingChanges();
};

void TestCliRepairSafety::networkBlipKeepsAnIntactLog_data()
{
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("exitCode");
    // Dropped before it ran: probed again, still in emergency, recovered
    // again.
    QTest::newRow("link dropped at set multi_user")
        << dropAt("alter database D set multi_user") << "D\t成功修复"
        << "ONLINE MULTI_USER" << 0;
    // It ran, only its answer was lost: the database is online by then and
    // is left so, with the lost link reported.
    QTest::newRow("answer of set ONLINE lost")
        << lostReplyAt("alter database D set ONLINE")
        << "D\t连接失败：Unexpected EOF from the server；数据库当前状态：在线，MULTI_USER"
        << "ONLINE MULTI_USER" << 1;
    QTest::newRow("answer of set multi_user lost")
        << lostReplyAt("alter database D set multi_user") << "D\t成功修复"
        << "ONLINE MULTI_USER" << 0;
}

// An emergency database whose files are intact, and a network blip: no log
// rebuild, the log file as it was.
void TestCliRepairSafety::networkBlipKeepsAnIntactLog()
{
    QFETCH(QJsonObject, fault);
    QFETCH(QString, report);
    QFETCH(QString, state);
    QFETCH(int, exitCode);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("D", {{"state", "EMERGENCY"}})},
                                {{"faults", QJsonArray{fault}}})),
             qPrintable(sim.error()));
    const auto files = markFiles(serverFolder(sim));
    const CliRun r = runCli(sim, {"repair", "--all"});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.rows().value(0), report);
    QCOMPARE(sim.state("D"), state);
    for (const QString &batch : sim.server.loggedBatches()) {
        QVERIFY2(!batch.contains(QLatin1String("Rebuild Log")) &&
                     !batch.contains(QLatin1String("set emergency")),
                 qPrintable(batch));
    }
    QCOMPARE(folderContents(serverFolder(sim)), files); // every file as it was, where it was
    QVERIFY(!r.err.contains(QStringLiteral("日志已重建")));
}

void TestCliRepairSafety::refusedRebuildPutsTheLogBack_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<int>("refusal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("left");
    const QString left2005 =
        QStringLiteral("已设置紧急模式和单用户模式；数据库当前状态：紧急只读状态，"
                       "SINGLE_USER");
    QTest::newRow("2005 5173 files do not match")
        << "9.00.3042.00" << 5173 << "一个或多个文件与数据库的主文件不匹配" << left2005;
    QTest::newRow("2005 5129 read-only primary file")
        << "9.00.3042.00" << 5129 << "主文件为只读时，无法重新生成日志。" << left2005;
    QTest::newRow("2008 5131 more than one log file")
        << "10.0.2531.0" << 5131 << "由于有多个日志文件，未重新生成日志。" << left2005;
    QTest::newRow("2000 5173")
        << "8.00.2039" << 5173 << "一个或多个文件与数据库的主文件不匹配"
        << "allow updates 曾打开，已重新关闭；已将 sysdatabases.status 改为 -32768；"
           "数据库当前状态：紧急\\只读\\脱机";
}

// The server refuses the rebuild after the old log was moved aside: the log
// goes back where it was, and the row says so and where the database is.
void TestCliRepairSafety::refusedRebuildPutsTheLogBack()
{
    QFETCH(QString, version);
    QFETCH(int, refusal);
    QFETCH(QString, text);
    QFETCH(QString, left);
    const bool is2000 = version.startsWith(u'8');
    QJsonObject fields =
        is2000 ? QJsonObject{{"flags", QJsonArray{"suspect"}}} : QJsonObject{{"state", "SUSPECT"}};
    fields.insert("rebuildRefusal", refusal);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database("D", fields)})), qPrintable(sim.error()));
    const auto files = markFiles(serverFolder(sim));
    const CliRun r = runCli(sim, {"repair", "--all", "--json"});
    QCOMPARE(r.exitCode, 1);
    const QJsonObject row = r.json().value("databases").toArray().at(0).toObject();
    const QString report = row.value("report").toString();
    const QString log = sim.dataFile("D_log.ldf");
    QVERIFY2(report.startsWith(text) && report.endsWith(left), qPrintable(report));
    QVERIFY2(QRegularExpression("；日志文件 " + QRegularExpression::escape(log) + " 曾移至 " +
                                QRegularExpression::escape(log) +
                                R"(\.\d{8}-\d{6}\.old，已移回原处；)")
                 .match(report)
                 .hasMatch(),
             qPrintable(report));
    QCOMPARE(row.value("movedFiles").toArray(), QJsonArray());
    QCOMPARE(row.value("logRebuilt").toBool(), false);
    QCOMPARE(folderContents(serverFolder(sim)), files);
    if (is2000)
        QCOMPARE(sim.allowUpdates(), 0);
    else
        QCOMPARE(sim.state("D"), QStringLiteral("EMERGENCY SINGLE_USER"));
}

// The catalogue's file 2 is no log (a secondary data file at a mis-set
// path): nothing is moved, no changing statement is sent, the row says why.
void TestCliRepairSafety::fileTwoThatIsNoLog()
{
    SimulatedServer sim;
    QJsonObject fields{{"state", "SUSPECT"},
                       {"logFile", QJsonObject{{"name", "other/budget.xls"}, {"type", "ROWS"}}}};
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("D", fields)})), qPrintable(sim.error()));
    const auto files = markFiles(serverFolder(sim));
    const CliRun r = runCli(sim, {"repair", "--all"});
    QCOMPARE(r.exitCode, 1);
    const QString sheet = sim.dataFile("other/budget.xls");
    QCOMPARE(r.rows().value(0), "D\t未修复：服务器目录记录的 2 号文件 " + sheet +
                                    " 不是日志文件，未移动任何文件；数据库当前状态：置疑，"
                                    "MULTI_USER");
    QCOMPARE(folderContents(serverFolder(sim)), files);
    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!batch.startsWith(QLatin1String("alter")), qPrintable(batch));
}

// The catalogue records a log at a mis-set path in another folder, where a
// spreadsheet lies: it is moved aside in its own folder, never deleted, and
// the report, --json and the journal say where it went.
void TestCliRepairSafety::misSetLogPathIsMovedNotDeleted()
{
    SimulatedServer sim;
    QJsonObject fields{{"state", "SUSPECT"},
                       {"logFile", QJsonObject{{"name", "other/budget.xls"}}}};
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("D", fields)})), qPrintable(sim.error()));
    const auto files = markFiles(serverFolder(sim));
    QTemporaryDir journalDir;
    const QString journal = journalDir.filePath("journal.log");
    const CliRun r = runCli(sim, {"--journal", journal, "repair", "--all", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject row = r.json().value("databases").toArray().at(0).toObject();
    QCOMPARE(row.value("report").toString(), QStringLiteral("成功修复"));
    const QJsonArray moved = row.value("movedFiles").toArray();
    QCOMPARE(moved.size(), 1);
    const QString sheet = sim.dataFile("other/budget.xls");
    const QString to = moved.at(0).toObject().value("to").toString();
    QCOMPARE(moved.at(0).toObject().value("from").toString(), sheet);
    QCOMPARE(QFileInfo(to).path(), QFileInfo(sheet).path());
    QCOMPARE(readFile(to), QString::fromUtf8(files.value("other/budget.xls")));
    QCOMPARE(lostFiles(files, serverFolder(sim)), QStringList());
    QVERIFY2(readFile(journal).contains("移动文件 " + sheet + " -> " + to + " => 成功"),
             qPrintable(readFile(journal)));
}

// The link is lost at "set single_user" of a log rebuild: nothing later runs
// on the reopened connection, the old log goes back, and the row says where
// the database is.
void TestCliRepairSafety::linkLostInsideTheRebuild()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("D", {{"state", "SUSPECT"}})},
                                {{"faults", QJsonArray{dropAt("set single_user")}}})),
             qPrintable(sim.error()));
    const auto files = markFiles(serverFolder(sim));
    const CliRun r = runCli(sim, {"repair", "--all"});
    QCOMPARE(r.exitCode, 1);
    const QString report = r.rows().value(0);
    QVERIFY2(report.startsWith("D\t连接失败：") &&
                 report.endsWith("；已设置紧急模式；数据库当前状态：紧急只读状态，MULTI_USER"),
             qPrintable(report));
    QVERIFY2(report.contains("已移回原处"), qPrintable(report));
    const QStringList batches = sim.server.loggedBatches();
    const qsizetype dropped = batches.indexOf(QRegularExpression(".*set single_user.*"));
    QVERIFY(dropped > 0);
    for (const QString &batch : batches.mid(dropped + 1))
        QVERIFY2(!batch.startsWith(QLatin1String("alter")), qPrintable(batch));
    QCOMPARE(folderContents(serverFolder(sim)), files);
}

void TestCliRepairSafety::chineseNamesOnALatinServer_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("fields");
    QTest::newRow("2000 shut down")
        << "8.00.2039" << QJsonObject{{"flags", QJsonArray{"shutdown"}}};
    QTest::newRow("2005 suspect") << "9.00.3042.00" << QJsonObject{{"state", "SUSPECT"}};
    QTest::newRow("2008 emergency") << "10.0.2531.0" << QJsonObject{{"state", "EMERGENCY"}};
}

// Names with Chinese characters on a server whose collation has no Chinese
// code page: every literal is national, so the repair acts on the database
// the row names and "成功修复" means it is in service.
void TestCliRepairSafety::chineseNamesOnALatinServer()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, fields);
    const QString name = QStringLiteral("账套_2009");
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database(name, fields)},
                                {{"collation", "SQL_Latin1_General_CP1_CI_AS"}})),
             qPrintable(sim.error()));
    const CliRun r = runCli(sim, {"repair", "--all"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.rows().value(0), name + "\t成功修复");
    if (version.startsWith(u'8')) {
        QCOMPARE(sim.status(name) & (8192 | 32768 | 2048), 0);
        QCOMPARE(sim.allowUpdates(), 0);
    } else {
        QCOMPARE(sim.state(name), QStringLiteral("ONLINE MULTI_USER"));
    }
    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!batch.contains(u'?'), qPrintable(batch));
}

// A database online in restricted-user mode when the repair starts: nothing
// runs, and it does not read as repaired.
void TestCliRepairSafety::onlineButRestricted()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(
                 "9.00.3042.00",
                 {database("D", {{"state", "EMERGENCY"}}), database("E", {{"state", "EMERGENCY"}})},
                 {{"faults", QJsonArray{QJsonObject{{"match", "DATABASEPROPERTYEX (N'D'"},
                                                    {"times", 1},
                                                    {"run", "alter database D set ONLINE; alter "
                                                            "database D set RESTRICTED_USER"}}}}})),
             qPrintable(sim.error()));
    const CliRun r = runCli(sim, {"repair", "--all"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.rows(),
             (QStringList{"D\t未修复：数据库当前状态：在线，RESTRICTED_USER", "E\t成功修复",
                          "已成功修复1个账套年度数据 尚有1个账套年度数据未能修复"}));
}

void TestCliRepairSafety::checkDbAdviceAndRun_data()
{
    QTest::addColumn<int>("consistencyErrors");
    QTest::addColumn<bool>("checkDb");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("advice only") << 3 << false << 0;
    QTest::newRow("clean check") << 0 << true << 0;
    QTest::newRow("check finds errors") << 3 << true << 1;
}

// A rebuilt log: "成功修复" stays, standard error says which databases had
// their log rebuilt and that DBCC CHECKDB should run; --checkdb runs it on
// each and reports the counts per row.
void TestCliRepairSafety::checkDbAdviceAndRun()
{
    QFETCH(int, consistencyErrors);
    QFETCH(bool, checkDb);
    QFETCH(int, exitCode);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(
                 "9.00.3042.00",
                 {database("D", {{"state", "SUSPECT"}, {"consistencyErrors", consistencyErrors}}),
                  database("E", {{"state", "EMERGENCY"}})})),
             qPrintable(sim.error()));
    QStringList arguments{"repair", "--all"};
    if (checkDb)
        arguments << "--checkdb";
    const CliRun text = runCli(sim, arguments);
    QCOMPARE(text.exitCode, exitCode);
    QCOMPARE(text.rows().mid(0, 3),
             (QStringList{"D\t成功修复", "E\t成功修复", "已成功修复2个账套年度数据 "}));
    QVERIFY2(text.err.contains("以下数据库的日志已重建：D。\n事务一致性可能已经丢失，应运行 DBCC "
                               "CHECKDB 检查这些数据库。"),
             qPrintable(text.err));
    const QStringList checks = sim.server.loggedBatches().filter("DBCC CHECKDB");
    if (!checkDb) {
        QCOMPARE(text.rows().size(), 3);
        QCOMPARE(checks, QStringList());
        return;
    }
    QCOMPARE(checks, QStringList{"DBCC CHECKDB (N'D') WITH NO_INFOMSGS, ALL_ERRORMSGS"});
    QCOMPARE(
        text.rows().value(3),
        QStringLiteral("D\tDBCC CHECKDB：0 个分配错误，%1 个一致性错误").arg(consistencyErrors));

    // The same in --json, on a fresh server.
    SimulatedServer again;
    QVERIFY2(again.start(scenario(
                 "9.00.3042.00",
                 {database("D", {{"state", "SUSPECT"}, {"consistencyErrors", consistencyErrors}}),
                  database("E", {{"state", "EMERGENCY"}})})),
             qPrintable(again.error()));
    const CliRun json = runCli(again, arguments + QStringList{"--json"});
    QCOMPARE(json.exitCode, exitCode);
    const QJsonArray rows = json.json().value("databases").toArray();
    QCOMPARE(rows.at(0).toObject().value("logRebuilt").toBool(), true);
    QCOMPARE(rows.at(0).toObject().value("report").toString(), QStringLiteral("成功修复"));
    QCOMPARE(rows.at(0).toObject().value("checkdb").toObject(),
             (QJsonObject{{"allocationErrors", 0}, {"consistencyErrors", consistencyErrors}}));
    QCOMPARE(rows.at(1).toObject().value("logRebuilt").toBool(), false);
    QVERIFY(!rows.at(1).toObject().contains("checkdb"));
}

// The journal of a real run: the run's facts, every changing statement with
// its outcome, the file moved, each row's final report; never the password,
// not even inside a server's message.
void TestCliRepairSafety::journalOfARun()
{
    SimulatedServer sim;
    const QJsonObject echo{
        {"match", "alter database E set multi_user"},
        {"error", QJsonObject{{"number", 50000}, {"message", "登录 sa 的密码 " + Password}}}};
    QVERIFY2(
        sim.start(scenario(
            "9.00.3042.00",
            {database("D", {{"state", "SUSPECT"}}), database("E", {{"state", "EMERGENCY"}}),
             database("F", {{"state", "SUSPECT"}, {"dataFile", QJsonObject{{"exists", false}}}})},
            {{"faults", QJsonArray{echo}}})),
        qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString journal = folder.filePath("deep/er/journal.log");
    const CliRun r = runCli(sim, {"--journal", journal, "repair", "--all"});
    QCOMPARE(r.exitCode, 1);
    const QStringList lines = readFile(journal).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 8, qPrintable(lines.join(u'\n')));
    QVERIFY2(QRegularExpression(R"(^==== \d{4}-\d\d-\d\d \d\d:\d\d:\d\d kuanbao-cli \S+ 服务器：)" +
                                QRegularExpression::escape(sim.app.ServerName) + " 登录名：sa$")
                 .match(lines.at(0))
                 .hasMatch(),
             qPrintable(lines.at(0)));
    const QString log = sim.dataFile("D_log.ldf");
    const QString body = lines.join(u'\n');
    QVERIFY2(QRegularExpression(R"(\d\d:\d\d:\d\d \[D\] 移动文件 )" +
                                QRegularExpression::escape(log) + " -> " +
                                QRegularExpression::escape(log) + R"(\.\d{8}-\d{6}\.old => 成功)")
                 .match(body)
                 .hasMatch(),
             qPrintable(body));
    QVERIFY(body.contains("[D] 执行 alter database D set emergency  => 成功"));
    QVERIFY(body.contains("[D] 执行 alter database D Rebuild Log on (name=D_Log,filename=N'" + log +
                          "')  => 成功"));
    QVERIFY(body.contains("[D] 报告 成功修复"));
    QVERIFY(body.contains("[F] 报告 错误：未找到数据文件；数据库当前状态：置疑，MULTI_USER"));
    QVERIFY(
        body.contains("[E] 执行 alter database E set multi_user => 失败：登录 sa 的密码 ******"));
    QVERIFY(!body.contains(Password));

    // A second run appends an entry of its own: E's attempt is a change
    // tried, whatever its outcome.
    const CliRun second = runCli(sim, {"--journal", journal, "repair", "--all"});
    QCOMPARE(second.exitCode, 1);
    const QString both = readFile(journal);
    QCOMPARE(both.count(u"==== "), 2);
    QVERIFY(both.mid(both.lastIndexOf(u"==== ")).contains("[F] 报告 错误：未找到数据文件"));
}

// A run that changes nothing (a dry run, or only rows that need nothing)
// leaves the journal alone.
void TestCliRepairSafety::noJournalWhenNothingChanges()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("D", {{"state", "SUSPECT"}})})),
             qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString journal = folder.filePath("journal.log");
    const CliRun dry = runCli(sim, {"--journal", journal, "repair", "--all", "--dry-run"});
    QCOMPARE(dry.exitCode, 0);
    QVERIFY(!QFileInfo::exists(journal));
    // A journal that cannot be written does not stop the repair, and says so.
    const CliRun blocked =
        runCli(sim, {"--journal", "/proc/kuanbao/journal.log", "repair", "--all"});
    QCOMPARE(blocked.exitCode, 0);
    QVERIFY2(blocked.err.contains("无法写入修复日志 /proc/kuanbao/journal.log"),
             qPrintable(blocked.err));
    QCOMPARE(sim.state("D"), QStringLiteral("ONLINE MULTI_USER"));
}

QTEST_GUILESS_MAIN(TestCliRepairSafety)
#include "tst_cli_repairsafety.moc"
