// kuanbao-cli run as a process against the simulator: usage and login
// errors, the scan and repair outputs, exit codes, and a dry run that
// changes nothing.
#include "../repair/repairfixture.h"
#include "startup/buildinfo.h"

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

struct Run
{
    int exitCode = -1;
    QString out;
    QString err;
};

Run run(const QStringList &arguments, const QByteArray &input = {},
        const QString &program = cliPath())
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        qFatal("cannot start %s", qPrintable(program));
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60000))
        qFatal("kuanbao-cli did not finish");
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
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
    void initTestCase();
    void help();
    void version_data();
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
    void dryRunDeletesEachFileOnce_data();
    void dryRunDeletesEachFileOnce();
    void passwordFromStdin();
    void namesThatLookLikeOptions();
    void defaultsFromConfigFile();
};

void TestCli::initTestCase()
{
    QVERIFY2(QFileInfo::exists(cliPath()), qPrintable(cliPath() + " is not built"));
}

void TestCli::help()
{
    const Run r = run({"--help"});
    QCOMPARE(r.exitCode, 0);
    for (const char *word : {"scan", "repair", "--all", "--dry-run", "--json", "--password-stdin",
                             "Config.INI", "退出状态"})
        QVERIFY2(r.out.contains(QString::fromUtf8(word)), word);
}

void TestCli::version_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("alone") << QStringList{"--version"};
    QTest::newRow("before a command") << QStringList{"--version", "scan"};
    QTest::newRow("after a command") << QStringList{"repair", "--all", "--version"};
}

// The version of the build, the one the about window shows, and nothing is
// scanned: no server runs here.
void TestCli::version()
{
    QFETCH(QStringList, arguments);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("kuanbao-cli %1\n").arg(BuildVersion()));
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)+$")).match(BuildVersion()).hasMatch(),
        qPrintable(BuildVersion()));
    QVERIFY(r.err.isEmpty());
}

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
}

void TestCli::usageErrors()
{
    QFETCH(QStringList, arguments);
    const Run r = run(arguments);
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY(r.err.startsWith(QLatin1String("kuanbao-cli: ")));
    QVERIFY(r.err.contains(QLatin1String("--help")));
}

void TestCli::loginError()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const Run r =
        run({"--server", sim.app.ServerName, "--user", "sa", "--password", "wrong", "scan"});
    QCOMPARE(r.exitCode, 2);
    QVERIFY(r.out.isEmpty());
    QVERIFY2(r.err.contains(QStringLiteral("无法登录")), qPrintable(r.err));
}

void TestCli::scan()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const Run r = run(login(sim) + QStringList{"scan"});
    QCOMPARE(r.exitCode, 0);
    const QStringList lines = r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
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
    const Run r = run(login(sim) + QStringList{"scan", "--json"});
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
    const Run r = run(login(sim) + QStringList{"repair", "--all"});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"ZADUDO_001_2009\t成功修复", "ZADUDO_002_2009\t成功修复",
                          "ZADUDO_003_2009\t错误：未找到数据文件",
                          "已成功修复2个账套年度数据 尚有1个账套年度数据未能修复"}));
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("ONLINE MULTI_USER"));

    // Only the unrepairable one is left: repairing the rest succeeds.
    const Run again = run(login(sim) + QStringList{"repair", "--all"});
    QCOMPARE(again.exitCode, 1);
    const Run scanAfter = run(login(sim) + QStringList{"scan"});
    QVERIFY(scanAfter.out.contains(QStringLiteral("发现1个异常数据库")));
}

void TestCli::repairNamed()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const Run r = run(login(sim) + QStringList{"repair", "zadudo_001_2009"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("EMERGENCY MULTI_USER"));

    const Run missing = run(login(sim) + QStringList{"repair", "ZADUDO_002_2009", "NOSUCH"});
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("NOSUCH")), qPrintable(missing.err));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("ONLINE MULTI_USER"));
}

void TestCli::repairJson()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const Run r = run(login(sim) + QStringList{"repair", "ZADUDO_001_2009", "--json"});
    QCOMPARE(r.exitCode, 0);
    const QJsonObject document = QJsonDocument::fromJson(r.out.toUtf8()).object();
    const QJsonArray rows = document.value("databases").toArray();
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows.at(0).toObject().value("state").toString(), QStringLiteral("置疑"));
    QCOMPARE(rows.at(0).toObject().value("report").toString(), QStringLiteral("成功修复"));
    QVERIFY(rows.at(0).toObject().value("repaired").toBool());
    QCOMPARE(document.value("repairedCount").toInt(), 1);
    QCOMPARE(document.value("reportColour").toString(), QStringLiteral("blue"));
}

void TestCli::dryRun()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const Run r = run(login(sim) + QStringList{"repair", "--all", "--dry-run"});
    QCOMPARE(r.exitCode, 1); // the third would not be repaired
    const QString log = sim.dataFile("ZADUDO_001_2009_log.ldf");
    QVERIFY2(r.out.contains("ZADUDO_001_2009\t状态：置疑"), qPrintable(r.out));
    QVERIFY(r.out.contains("删除文件：" + log));
    QVERIFY(r.out.contains(
        "执行语句：alter database ZADUDO_001_2009 Rebuild Log on (name=Rxmodel_LOG,filename='" +
        log + "') "));
    QVERIFY(r.out.contains("执行语句：alter database ZADUDO_002_2009 set ONLINE"));
    QVERIFY(r.out.contains("预计结果：错误：未找到数据文件"));

    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!isChange(batch), qPrintable(batch));
    QVERIFY(QFileInfo::exists(log));
    QCOMPARE(sim.state("ZADUDO_001_2009"), QStringLiteral("SUSPECT MULTI_USER"));
    QCOMPARE(sim.state("ZADUDO_002_2009"), QStringLiteral("EMERGENCY MULTI_USER"));

    const Run json =
        run(login(sim) + QStringList{"repair", "ZADUDO_001_2009", "--dry-run", "--json"});
    const QJsonArray changes = QJsonDocument::fromJson(json.out.toUtf8())
                                   .object()
                                   .value("databases")
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value("changes")
                                   .toArray();
    QCOMPARE(changes.size(), 6); // one deletion, five statements
    QCOMPARE(changes.at(0).toObject().value("kind").toString(), QStringLiteral("deleteFile"));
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
    const Run r = run(login(sim) + QStringList{"repair", "--all", "--dry-run"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains("SHUT\t状态：置疑"), qPrintable(r.out));
    QVERIFY(r.out.contains("删除文件：" + sim.dataFile("SHUT_log.ldf")));
    QVERIFY(r.out.contains("执行语句：dbcc rebuild_log('SHUT ','" +
                           sim.dataFile("SHUT.mdf").toUpper().replace("MDF", "LDF") + "')"));
    QVERIFY(r.out.contains("EMERG\t状态：紧急\\只读\\脱机"));
    QVERIFY(r.out.contains("执行语句：update sysdatabases set status=4194328 where "
                           "dbid=DB_ID('EMERG')"));

    for (const QString &batch : sim.server.loggedBatches())
        QVERIFY2(!isChange(batch), qPrintable(batch));
    QVERIFY(sim.fileExists("SHUT_log.ldf"));
    QCOMPARE(sim.status("SHUT"), shutStatus);
    QCOMPARE(sim.status("EMERG"), emergencyStatus);
    QCOMPARE(sim.allowUpdates(), 0);
}

void TestCli::dryRunDeletesEachFileOnce_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QJsonObject>("suspect");
    QTest::newRow("2000") << "8.00.2039" << QJsonObject{{"flags", QJsonArray{"suspect"}}};
    QTest::newRow("2005") << "9.00.3042.00" << QJsonObject{{"state", "SUSPECT"}};
}

// The catalogue's log path and the path derived from the data file name the
// same file in another letter case: the repair deletes it once, as the
// first deletion leaves nothing for the second test to find, and the dry
// run must list what the repair does.
void TestCli::dryRunDeletesEachFileOnce()
{
    QFETCH(QString, version);
    QFETCH(QJsonObject, suspect);
    suspect.insert("logFile", QJsonObject{{"name", "ZADUDO_001_2009.ldf"}});
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database("ZADUDO_001_2009", suspect)})),
             qPrintable(sim.error()));

    const Run dry = run(login(sim) + QStringList{"repair", "--all", "--dry-run", "--json"});
    QCOMPARE(dry.exitCode, 0);
    const QJsonArray changes = QJsonDocument::fromJson(dry.out.toUtf8())
                                   .object()
                                   .value("databases")
                                   .toArray()
                                   .at(0)
                                   .toObject()
                                   .value("changes")
                                   .toArray();
    QStringList deletions;
    for (const QJsonValue &change : changes) {
        if (change.toObject().value("kind").toString() == QLatin1String("deleteFile"))
            deletions.append(change.toObject().value("text").toString());
    }
    QCOMPARE(deletions, QStringList{sim.dataFile("ZADUDO_001_2009.ldf")});
    QVERIFY(sim.fileExists("ZADUDO_001_2009.ldf"));

    const Run live = run(login(sim) + QStringList{"repair", "--all"});
    QCOMPARE(live.exitCode, 0);
    QVERIFY2(live.out.startsWith(QStringLiteral("ZADUDO_001_2009\t成功修复")),
             qPrintable(live.out));
}

void TestCli::passwordFromStdin()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(mixedServer()), qPrintable(sim.error()));
    const Run r = run({"--server", sim.app.ServerName, "--user", "sa", "--password-stdin", "scan"},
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
    const Run one = run(login(sim) + QStringList{"repair", "--", "-h"});
    QCOMPARE(one.exitCode, 0);
    QCOMPARE(one.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
             (QStringList{"-h\t成功修复", "已成功修复1个账套年度数据 "}));
    QCOMPARE(sim.state("-h"), QStringLiteral("ONLINE MULTI_USER"));
    QCOMPARE(sim.state("--all"), QStringLiteral("SUSPECT MULTI_USER"));

    const Run other = run(login(sim) + QStringList{"repair", "--", "--all"});
    QCOMPARE(other.exitCode, 0);
    QCOMPARE(sim.state("--all"), QStringLiteral("ONLINE MULTI_USER"));

    // A password that reads like the help option is a password.
    const Run password =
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
    QVERIFY(QFile::copy(cliPath(), program));
    QFile config(folder.filePath("Config.INI"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write("[Login]\r\nServer=" + sim.app.ServerName.toUtf8() +
                 "\r\nSa=sa\r\nPwd=" + Password.toUtf8() + " //administrator\r\n");
    config.close();

    const Run r = run({"scan"}, {}, program);
    QCOMPARE(r.exitCode, 0);
    QVERIFY(r.out.contains(QStringLiteral("发现3个异常数据库")));
    // Options win over the file.
    const Run wrong = run({"--password", "wrong", "scan"}, {}, program);
    QCOMPARE(wrong.exitCode, 2);
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
