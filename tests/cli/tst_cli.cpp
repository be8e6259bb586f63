// kuanbao-cli run as a process against the simulator: usage and login
// errors, the scan and repair outputs, exit codes, and a dry run that
// changes nothing.
#include "jetgen.h"
#include "platform/buildinfo.h"
#include "programrun.h"
#include "upgradefixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>

using namespace repairtest;

namespace {

const QString CliPath = QStringLiteral(KUANBAO_CLI_PATH);

ProgramRun run(const QStringList &arguments, const QByteArray &input = {},
               const QString &program = CliPath)
{
    return RunProgram(program, arguments, input);
}

// The changes a JSON dry run lists for its first database.
QJsonArray firstChanges(const ProgramRun &dryRun)
{
    return QJsonDocument::fromJson(dryRun.out.toUtf8())
        .object()
        .value("databases")
        .toArray()
        .at(0)
        .toObject()
        .value("changes")
        .toArray();
}

// The lines of the rows and the summary, without the indented notes under a
// row (where an old log was moved to).
QStringList rowLines(const QString &out)
{
    QStringList lines = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("  ")); });
    return lines;
}

QStringList login(const SimulatedServer &sim)
{
    return {"--server", sim.app.ServerName, "--user", "sa", "--password", Password};
}

// Statements that change the server or its options.
bool isChange(const QString &batch)
{
    static const QStringList verbs = {
        "alter", "sp_configure 'allow updates',", "reconfigure", "update", "dbcc", "sp_dboption"};
    for (const QString &verb : verbs)
        if (batch.trimmed().startsWith(verb, Qt::CaseInsensitive))
            return true;
    return false;
}

QByteArray mixedServer()
{
    QJsonObject noDataFile{{"state", "SUSPECT"}, {"dataFile", QJsonObject{{"exists", false}}}};
    QJsonArray databases = familyDatabases({{"001", "测试账套"}});
    databases.append(database("ZADUDO_001_2009", {{"state", "SUSPECT"}}));
    databases.append(database("ZADUDO_002_2009", {{"state", "EMERGENCY"}}));
    databases.append(database("ZADUDO_003_2009", noDataFile));
    return scenario("9.00.3042.00", databases);
}

} // namespace

class TestCli : public QObject
{
    Q_OBJECT

private slots:
    void help();
    void version();
    void usageErrors_data();
    void usageErrors();
    void loginError();
    void scan();
    void scanJson();
    void repairAll();
    void repairNamed();
    void repairJson();
    void dryRun();
    void dryRun2000();
    void dryRunMovesEachFileOnce_data();
    void dryRunMovesEachFileOnce();
    void passwordFromStdin();
    void namesThatLookLikeOptions();
    void defaultsFromConfigFile();
    void statementTimeout_data();
    void statementTimeout();
    void productVersion();
    void upgradeCatalogue();
    void upgradeRun_data();
    void upgradeRun();
    void upgradeDryRun();

private:
    // A copy of kuanbao-cli in a folder of its own, with a Config.INI that
    // logs in to the server and maps drive C to the folder's "winc", and a
    // Config.mdb that names version 8.70.
    QString installCli(const QTemporaryDir &folder, const SimulatedServer &sim);
};

namespace {

// The upgrade server, with the V family's marker so that the product system
// database is ZOZoriru, and a version record for the probe.
QByteArray upgradeServer()
{
    QJsonDocument document = QJsonDocument::fromJson(upgradetest::upgradeScenario());
    QJsonObject root = document.object();
    QJsonArray databases = root.value("databases").toArray();
    QJsonObject system = databases[0].toObject();
    QJsonArray tables = system.value("tables").toArray();
    QJsonArray versionRows;
    versionRows.append(QJsonArray{"8.70", 1});
    tables.append(upgradetest::table(
        "UA_VersionUpdate",
        QJsonArray{upgradetest::column("cVersionNo"), upgradetest::column("AutoID", "int")},
        versionRows));
    system.insert("tables", tables);
    databases[0] = system;
    databases.append(database("rxsystem"));
    root.insert("databases", databases);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

} // namespace

QString TestCli::installCli(const QTemporaryDir &folder, const SimulatedServer &sim)
{
    const QString program = folder.filePath("kuanbao-cli");
    if (!QFile::copy(CliPath, program))
        return {};
    QFile config(folder.filePath("Config.INI"));
    if (!config.open(QIODevice::WriteOnly))
        return {};
    config.write("[Login]\r\nServer=" + sim.app.ServerName.toUtf8() +
                 "\r\nSa=sa\r\nPwd=" + Password.toUtf8() + "\r\n[Drives]\r\nC=winc\r\n");
    config.close();
    jetgen::writeDatabase(
        folder.filePath("Config.mdb"),
        {jetgen::productTable({{QStringLiteral("青禾8.70"), QStringLiteral("8.70"), std::nullopt,
                                QStringLiteral("SOFTWARE\\Qinghe"), QStringLiteral("Path")}})},
        {QStringLiteral("74")});
    return program;
}

void TestCli::help()
{
    const ProgramRun r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char *word : {"scan", "repair", "--all", "--dry-run", "--json", "--password-stdin",
                             "--timeout", "CommandTimeout", "Config.INI", "退出状态"})
        QVERIFY2(r.out.contains(QString::fromUtf8(word)), word);
}

// "--version" alone prints the version of the build, the one the about
// window shows; nothing is scanned: no server runs here.
void TestCli::version()
{
    const ProgramRun r = run({"--version"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("kuanbao-cli %1\n").arg(BuildVersion()));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)+$")).match(BuildVersion()).hasMatch(),
        qPrintable(BuildVersion()));
    QVERIFY(r.err.isEmpty());
}

// Every usage error, of the repair commands and of the upgrade ones alike,
// ends with status 2, prints nothing on standard output and names the
// program and its help on standard error.
void TestCli::usageErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no command") << QStringList{};
    QTest::newRow("unknown command") << QStringList{"fix"};
    QTest::newRow("unknown option") << QStringList{"scan", "--fast"};
    QTest::newRow("repair without a choice") << QStringList{"repair"};
    QTest::newRow("repair with both choices") << QStringList{"repair", "--all", "A"};
    QTest::newRow("scan with a name") << QStringList{"scan", "A"};
    QTest::newRow("two passwords") << QStringList{"--password", "x", "--password-stdin", "scan"};
    QTest::newRow("option without value") << QStringList{"scan", "--server"};
    // Only alone does "--version" ask for the program's version.
    QTest::newRow("version option for the scan") << QStringList{"scan", "--version", "1"};
    QTest::newRow("version without value after a command") << QStringList{"scan", "--version"};
    QTest::newRow("upgrade without a sub-command") << QStringList{"upgrade"};
    QTest::newRow("unknown upgrade sub-command") << QStringList{"upgrade", "apply"};
    QTest::newRow("upgrade run without a batch")
        << QStringList{"upgrade", "run", "--version", "8.520", "--database", "D"};
    QTest::newRow("user-data other than 0 or 1")
        << QStringList{"upgrade", "run",        "--version", "8.520",       "--batch",
                       "K",       "--database", "D",         "--user-data", "2"};
    QTest::newRow("batch option for the scan") << QStringList{"scan", "--batch", "K"};
    QTest::newRow("product-version with a name") << QStringList{"product-version", "x"};
    QTest::newRow("checkdb in a dry run")
        << QStringList{"repair", "--all", "--checkdb", "--dry-run"};
    QTest::newRow("checkdb for the scan") << QStringList{"scan", "--checkdb"};
    QTest::newRow("journal for the scan") << QStringList{"scan", "--journal", "/tmp/j.log"};
    QTest::newRow("journal without a file") << QStringList{"repair", "--all", "--journal", ""};
    QTest::newRow("time-out not a number") << QStringList{"--timeout", "abc", "scan"};
    QTest::newRow("negative time-out") << QStringList{"--timeout", "-1", "scan"};
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    const ProgramRun r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.isEmpty(), qPrintable(r.out));
    QVERIFY2(r.err.startsWith(QLatin1String("kuanbao-cli: ")), qPrintable(r.err));
    QVERIFY2(r.err.contains(QLatin1String("--help")), qPrintable(r.err));
}

void TestCli::loginError()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r =
        run({"--server", sim.app.ServerName, "--user", "sa", "--password", "wrong", "scan"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(QStringLiteral("无法登录")), qPrintable(r.err));
}

void TestCli::scan()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r = run(login(sim) + QStringList{"scan"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.outLines();
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0), QStringLiteral("DB\t账套号\t账套名称\t年度\t路径"));
    QCOMPARE(lines.at(1),
             "ZADUDO_001_2009\t001\t测试账套\t2009\t" + sim.dataFile("ZADUDO_001_2009.mdf"));
    QVERIFY(lines.at(3).startsWith(QLatin1String("ZADUDO_003_2009\t\t\t2009\t")));
    QCOMPARE(lines.at(4), QStringLiteral("发现3个异常数据库"));
    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!isChange(batch), qPrintable(batch));
}

void TestCli::scanJson()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r = run(login(sim) + QStringList{"scan", "--json"});
    QCOMPARE(r.exitCode, 0);
    QJsonParseError error;
    const QJsonObject document = QJsonDocument::fromJson(r.out.toUtf8(), &error).object();
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(document.value("serverVersion").toString(),
             QStringLiteral("SQL Server 2005 SP2 标准版"));
    QCOMPARE(document.value("productKind").toString(), QStringLiteral("V"));
    QCOMPARE(document.value("abnormalCount").toInt(), 3);
    QCOMPARE(document.value("report").toString(), QStringLiteral("发现3个异常数据库"));
    QCOMPARE(document.value("reportColour").toString(), QStringLiteral("red"));
    const QJsonObject first = document.value("databases").toArray().at(0).toObject();
    QCOMPARE(first.value("database").toString(), QStringLiteral("ZADUDO_001_2009"));
    QCOMPARE(first.value("accountName").toString(), QStringLiteral("测试账套"));
    QCOMPARE(first.value("year").toString(), QStringLiteral("2009"));
}

void TestCli::repairAll()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r = run(login(sim) + QStringList{"repair", "--all"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(rowLines(r.out),
             (QStringList{"ZADUDO_001_2009\t成功修复", "ZADUDO_002_2009\t成功修复",
                          "ZADUDO_003_2009\t错误：未找到数据文件；数据库当前状态：置疑，MULTI_USER",
                          "已成功修复2个账套年度数据 尚有1个账套年度数据未能修复"}));
    // Under its row, where the old log of the first went.
    const QString log = sim.dataFile("ZADUDO_001_2009_log.ldf");
    const QRegularExpression moved(
        "\nZADUDO_001_2009\t成功修复\n  旧日志文件已移至：" + QRegularExpression::escape(log) +
        R"(\.\d{8}-\d{6}\.old（原为 )" + QRegularExpression::escape(log) + "）\n");
    QVERIFY2(moved.match("\n" + r.out).hasMatch(), qPrintable(r.out));
    // The CHECKDB advice, on standard error.
    QVERIFY2(r.err.contains("以下数据库的日志已重建：ZADUDO_001_2009。") &&
                 r.err.contains("DBCC CHECKDB"),
             qPrintable(r.err));
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("ONLINE MULTI_USER"));

    // Only the unrepairable one is left: repairing the rest succeeds.
    const ProgramRun again = run(login(sim) + QStringList{"repair", "--all"});
    QCOMPARE(again.exitCode, 1);
    const ProgramRun scanAfter = run(login(sim) + QStringList{"scan"});
    QVERIFY(scanAfter.out.contains(QStringLiteral("发现1个异常数据库")));
}

void TestCli::repairNamed()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r = run(login(sim) + QStringList{"repair", "zadudo_001_2009"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("EMERGENCY MULTI_USER"));

    const ProgramRun missing = run(login(sim) + QStringList{"repair", "ZADUDO_002_2009", "NOSUCH"});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("NOSUCH")), qPrintable(missing.err));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("ONLINE MULTI_USER"));
}

void TestCli::repairJson()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r = run(login(sim) + QStringList{"repair", "ZADUDO_001_2009", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject document = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray rows = document.value("databases").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toObject().value("state").toString(), QStringLiteral("置疑"));
    QCOMPARE(rows.at(0).toObject().value("report").toString(), QStringLiteral("成功修复"));
    QVERIFY(rows.at(0).toObject().value("repaired").toBool());
    // The log was rebuilt, and the old one moved aside beside it.
    QVERIFY(rows.at(0).toObject().value("logRebuilt").toBool());
    const QJsonArray moved = rows.at(0).toObject().value("movedFiles").toArray();
    QCOMPARE(moved.size(), 1);
    const QString log = sim.dataFile("ZADUDO_001_2009_log.ldf");
    QCOMPARE(moved.at(0).toObject().value("from").toString(), log);
    const QString to = moved.at(0).toObject().value("to").toString();
    QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(log) + R"(\.\d{8}-\d{6}\.old$)")
                 .match(to)
                 .hasMatch(),
             qPrintable(to));
    QVERIFY(QFileInfo(to).isFile());
    QCOMPARE(document.value("repairedCount").toInt(), 1);
    QCOMPARE(document.value("reportColour").toString(), QStringLiteral("blue"));
}

void TestCli::dryRun()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r = run(login(sim) + QStringList{"repair", "--all", "--dry-run"});
    QCOMPARE(r.exitCode, 1); // the third would not be repaired
    const QString log = sim.dataFile("ZADUDO_001_2009_log.ldf");
    QVERIFY2(r.out.contains("ZADUDO_001_2009\t状态：置疑"), qPrintable(r.out));
    QVERIFY(r.out.contains("移动文件：" + log + " -> " + log + "."));
    QVERIFY(r.out.contains(
        "执行语句：alter database ZADUDO_001_2009 Rebuild Log on (name=Rxmodel_LOG,filename=N'" +
        log + "') "));
    QVERIFY(r.out.contains("执行语句：alter database ZADUDO_002_2009 set ONLINE"));
    QVERIFY(r.out.contains("预计结果：错误：未找到数据文件"));

    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!isChange(batch), qPrintable(batch));
    QVERIFY(QFileInfo::exists(log));
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("SUSPECT MULTI_USER"));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("EMERGENCY MULTI_USER"));

    const ProgramRun json =
        run(login(sim) + QStringList{"repair", "ZADUDO_001_2009", "--dry-run", "--json"});
    const QJsonArray changes = firstChanges(json);
    QCOMPARE(changes.size(), 6); // one move, five statements
    QCOMPARE(changes.at(0).toObject().value("kind").toString(), QStringLiteral("moveFile"));
    QCOMPARE(changes.at(0).toObject().value("text").toString(), log);
    QVERIFY(changes.at(0).toObject().value("to").toString().startsWith(log + "."));
}

// The 2000 procedures switch a server option and update the catalogue; a
// dry run lists them and leaves both alone.
void TestCli::dryRun2000()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(
                 "8.00.2039",
                 {database("SHUT", {{"flags", QJsonArray{"shutdown"}}}),
                  database("EMERG", {{"flags", QJsonArray{"emergency", "standby", "detached"}}})})),
             qPrintable(sim.error()));
    const qint64 shutStatus = sim.status("SHUT");
    const qint64 emergencyStatus = sim.status("EMERG");
    const ProgramRun r = run(login(sim) + QStringList{"repair", "--all", "--dry-run"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("SHUT\t状态：置疑"), qPrintable(r.out));
    QVERIFY(r.out.contains("移动文件：" + sim.dataFile("SHUT_log.ldf") + " -> "));
    QVERIFY(r.out.contains("执行语句：dbcc rebuild_log(N'SHUT ',N'" +
                           sim.dataFile("SHUT.mdf").toUpper().replace("MDF", "LDF") + "')"));
    QVERIFY(r.out.contains("EMERG\t状态：紧急\\只读\\脱机"));
    QVERIFY(r.out.contains("执行语句：update sysdatabases set status=4194328 where "
                           "dbid=DB_ID(N'EMERG')"));

    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!isChange(batch), qPrintable(batch));
    QVERIFY(sim.fileExists("SHUT_log.ldf"));
    QCOMPARE(sim.status("SHUT"), shutStatus);
    QCOMPARE(sim.status("EMERG"), emergencyStatus);
    QCOMPARE(sim.allowUpdates(), 0);
}

void TestCli::dryRunMovesEachFileOnce_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("suspect");
    QTest::newRow("2000") << "8.00.2039" << QJsonObject{{"flags", QJsonArray{"suspect"}}};
    QTest::newRow("2005") << "9.00.3042.00" << QJsonObject{{"state", "SUSPECT"}};
}

// The catalogue's log path and the path derived from the data file name the
// same file in another letter case: the repair moves it once, as the first
// move leaves nothing for the second test to find, and the dry run must
// list what the repair does.
void TestCli::dryRunMovesEachFileOnce()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, suspect);
    suspect.insert("logFile", QJsonObject{{"name", "ZADUDO_001_2009.ldf"}});
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database("ZADUDO_001_2009", suspect)})),
             qPrintable(sim.error()));

    const ProgramRun dry = run(login(sim) + QStringList{"repair", "--all", "--dry-run", "--json"});
    QCOMPARE(dry.exitCode, 0);
    const QJsonArray changes = firstChanges(dry);
    QStringList moves;
    for (const QJsonValue &change : changes) {
        if (change.toObject().value("kind").toString() == QLatin1String("moveFile"))
            moves.append(change.toObject().value("text").toString());
    }
    QCOMPARE(moves, QStringList{sim.dataFile("ZADUDO_001_2009.ldf")});
    QVERIFY(sim.fileExists("ZADUDO_001_2009.ldf"));

    const ProgramRun live = run(login(sim) + QStringList{"repair", "--all"});
    QCOMPARE(live.exitCode, 0);
    QVERIFY2(live.out.startsWith(QStringLiteral("ZADUDO_001_2009\t成功修复")),
             qPrintable(live.out));
}

void TestCli::passwordFromStdin()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const ProgramRun r =
        run({"--server", sim.app.ServerName, "--user", "sa", "--password-stdin", "scan"},
            Password.toUtf8() + "\n");
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("发现3个异常数据库")));
}

// Database names may begin with "-": after "--" every argument is a name,
// and an option's value is never taken for an option.
void TestCli::namesThatLookLikeOptions()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("-h", {{"state", "SUSPECT"}}),
                                                 database("--all", {{"state", "SUSPECT"}})})),
             qPrintable(sim.error()));
    const ProgramRun one = run(login(sim) + QStringList{"repair", "--", "-h"});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(rowLines(one.out), (QStringList{"-h\t成功修复", "已成功修复1个账套年度数据 "}));
    QCOMPARE(sim.state("-h"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(sim.state("--all"), QStringLiteral("SUSPECT MULTI_USER"));

    const ProgramRun other = run(login(sim) + QStringList{"repair", "--", "--all"});
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(sim.state("--all"), QStringLiteral("ONLINE MULTI_USER"));

    // A password that reads like the help option is a password.
    const ProgramRun password =
        run({"--server", sim.app.ServerName, "--user", "sa", "--password", "--help", "scan"});
    QCOMPARE(password.exitCode, 2);
    QVERIFY2(password.err.contains(QStringLiteral("无法登录")), qPrintable(password.err));
}

void TestCli::defaultsFromConfigFile()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString program = folder.filePath("kuanbao-cli");
    QVERIFY(QFile::copy(CliPath, program));
    QFile config(folder.filePath("Config.INI"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[Login]\r\nServer=" + sim.app.ServerName.toUtf8() +
                 "\r\nSa=sa\r\nPwd=" + Password.toUtf8() + " //administrator\r\n");
    config.close();

    const ProgramRun r = run({"scan"}, {}, program);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("发现3个异常数据库")));
    // Options win over the file.
    const ProgramRun wrong = run({"--password", "wrong", "scan"}, {}, program);
    QCOMPARE(wrong.exitCode, 2);
}

// The statement time-out: Config.INI's [Options] CommandTimeout, and
// --timeout over it. The server holds the listing for three seconds: a
// one-second time-out ends the scan with the driver's time-out, a longer one
// lets it through.
void TestCli::statementTimeout_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("options"); // the [Options] section's lines
    QTest::addColumn<bool>("timedOut");
    QTest::newRow("option") << QStringList{"--timeout", "1"} << QByteArray() << true;
    QTest::newRow("configuration file")
        << QStringList{} << QByteArray("CommandTimeout=1 //秒") << true;
    QTest::newRow("option over the file")
        << QStringList{"--timeout", "30"} << QByteArray("CommandTimeout=1") << false;
    QTest::newRow("default") << QStringList{} << QByteArray() << false;
    QTest::newRow("not a number in the file: the default")
        << QStringList{} << QByteArray("CommandTimeout=1s") << false;
}

void TestCli::statementTimeout()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, options);
    QFETCH(bool, timedOut);
    QJsonArray databases = familyDatabases({{"001", "测试账套"}});
    databases.append(database("ZADUDO_001_2009", {{"state", "SUSPECT"}}));
    const QJsonArray faults{
        QJsonObject{{"match", "DATABASEPROPERTYEX(name,'Status')"}, {"hold", 3}}};
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", databases, {{"faults", faults}})),
             qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString program = folder.filePath("kuanbao-cli");
    QVERIFY(QFile::copy(CliPath, program));
    QFile config(folder.filePath("Config.INI"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[Options]\r\n" + options + "\r\n");
    config.close();

    const ProgramRun r = run(login(sim) + arguments + QStringList{"scan"}, {}, program);
    if (timedOut) {
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QStringLiteral("检测失败：Timeout expired")), qPrintable(r.err));
    } else {
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.out.contains(QStringLiteral("发现1个异常数据库")), qPrintable(r.err));
    }
}

void TestCli::productVersion()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(upgradeServer()), qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString program = installCli(folder, sim);
    QVERIFY(!program.isEmpty());

    const ProgramRun text = run({"product-version"}, {}, program);
    QCOMPARE(text.exitCode, 0);
    QCOMPARE(text.out, QStringLiteral("青禾版本:青禾8.70\n安装路径:\n"));

    const ProgramRun json = run({"product-version", "--json"}, {}, program);
    QCOMPARE(json.exitCode, 0);
    const QJsonObject document = QJsonDocument::fromJson(json.out.toUtf8()).object();
    QCOMPARE(document.value("edition").toString(), QStringLiteral("青禾8.70"));
    QCOMPARE(document.value("installFolder").toString(), QString());

    // Without the configuration database no edition is named.
    QVERIFY(QFile::remove(folder.filePath("Config.mdb")));
    const ProgramRun missing = run({"product-version"}, {}, program);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY(missing.out.startsWith(QStringLiteral("青禾版本:\n")));
}

void TestCli::upgradeCatalogue()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(upgradeServer()), qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString program = installCli(folder, sim);
    QVERIFY(!program.isEmpty());
    const QString scripts = folder.filePath("winc/Z5OZIZ/Admin/sqlfile8520/");
    QVERIFY(upgradetest::writeFile(scripts + "Main/ZADudo/data_pro_1.sql", "x"));
    QVERIFY(upgradetest::writeFile(scripts + "K/ZADudo/O'Neil.sql", "x"));

    sim.markLog();
    const ProgramRun dry = run({"upgrade", "catalogue", "--dry-run"}, {}, program);
    QCOMPARE(dry.exitCode, 0);
    QVERIFY2(dry.out.contains("'O''Neil.sql' as cFile"), qPrintable(dry.out));
    for (const QString &batch : sim.batches())
        QVERIFY2(!batch.contains("UpdateTable", Qt::CaseInsensitive) ||
                     batch.startsWith("select name from sysobjects"),
                 qPrintable(batch));

    const ProgramRun real = run({"upgrade", "catalogue"}, {}, program);
    QCOMPARE(real.exitCode, 0);
    QCOMPARE(real.out, QStringLiteral("脚本提取完毕\n"));
    QCOMPARE(sim.value("select count(*) as n from tempdb..UpdateTable", "n"), QStringLiteral("2"));

    // Drive C not mapped: no group folders, an empty catalogue.
    QFile config(folder.filePath("Config.INI"));
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write("[Login]\r\nServer=" + sim.app.ServerName.toUtf8() +
                 "\r\nSa=sa\r\nPwd=" + Password.toUtf8() + "\r\n");
    config.close();
    const ProgramRun unmapped = run({"upgrade", "catalogue", "--json"}, {}, program);
    QCOMPARE(unmapped.exitCode, 0);
    QCOMPARE(QJsonDocument::fromJson(unmapped.out.toUtf8()).object().value("done").toBool(), true);
    QCOMPARE(sim.value("select count(*) as n from tempdb..UpdateTable", "n"), QStringLiteral("0"));
}

void TestCli::upgradeRun_data()
{
    QTest::addColumn<QString>("batch");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("output"); // a fragment of standard output or error
    QTest::newRow("clean batch is recorded") << "K" << 0 << "K"
                                             << "升级完毕";
    QTest::newRow("failing script: not recorded") << "J" << 1 << "I"
                                                  << "j2.sql：";
    QTest::newRow("batch without scripts: not recorded") << "Q" << 1 << "I"
                                                         << "批次Q没有可执行的升级脚本";
}

void TestCli::upgradeRun()
{
    QFETCH(QString, batch);
    QFETCH(int, exitCode);
    QFETCH(QString, caption);
    QFETCH(QString, output);
    SimulatedServer sim;
    QVERIFY2(sim.start(upgradeServer()), qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString program = installCli(folder, sim);
    QVERIFY(!program.isEmpty());
    QVERIFY(upgradetest::writeBatchScripts(folder.filePath("winc")));

    const ProgramRun r = run(
        {"upgrade", "run", "--version", "8.520", "--batch", batch, "--database", "ZADUDO_001_2009"},
        {}, program);
    QCOMPARE(r.exitCode, exitCode);
    QVERIFY2((r.out + r.err).contains(output), qPrintable(r.out + r.err));
    QCOMPARE(sim.value("select cCaption from ZADUDO_001_2009..accinformation where cID='100'",
                       "cCaption"),
             caption);
    QVERIFY2(!r.out.contains(exitCode == 0 ? "失败" : "升级完毕"), qPrintable(r.out));
}

void TestCli::upgradeDryRun()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(upgradeServer()), qPrintable(sim.error()));
    QTemporaryDir folder;
    const QString program = installCli(folder, sim);
    QVERIFY(!program.isEmpty());
    QVERIFY(upgradetest::writeBatchScripts(folder.filePath("winc")));

    const ProgramRun r = run({"upgrade", "run", "--version", "8.520", "--batch", "K", "--database",
                              "ZADUDO_001_2009", "--dry-run", "--json"},
                             {}, program);
    QCOMPARE(r.exitCode, 0);
    const QJsonObject document = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray steps = document.value("steps").toArray();
    QCOMPARE(steps.size(), 2);
    QCOMPARE(steps[0].toObject().value("step").toString(), QStringLiteral("第一步"));
    QCOMPARE(steps[0].toObject().value("batches").toArray().size(), 2);
    QCOMPARE(
        document.value("record").toString(),
        QStringLiteral("update accinformation set ccaption=N'K' where csysid='AA' and cID='100'"));
    QCOMPARE(sim.value("select cCaption from ZADUDO_001_2009..accinformation where cID='100'",
                       "cCaption"),
             QStringLiteral("I"));
    QCOMPARE(
        sim.value("select count(*) as n from ZADUDO_001_2009..sysobjects where name='K1'", "n"),
        QStringLiteral("0"));

    // A batch naming a missing script is not recorded, even in plan.
    const ProgramRun missing = run({"upgrade", "run", "--version", "8.520", "--batch", "D",
                                    "--database", "ZADUDO_001_2009", "--dry-run"},
                                   {}, program);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.out.contains("文件未找到"), qPrintable(missing.out));

    // Nor is a batch the list has no scripts for.
    const ProgramRun empty = run({"upgrade", "run", "--version", "8.520", "--batch", "Q",
                                  "--database", "ZADUDO_001_2009", "--dry-run", "--json"},
                                 {}, program);
    QCOMPARE(empty.exitCode, 1);
    const QJsonObject plan = QJsonDocument::fromJson(empty.out.toUtf8()).object();
    QCOMPARE(plan.value("record").toString(), QString());
    QCOMPARE(plan.value("error").toString(), QStringLiteral("批次Q没有可执行的升级脚本"));
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
