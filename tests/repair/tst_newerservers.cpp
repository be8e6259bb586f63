// Scan and repair end to end on the servers after 2008, with the simulator's
// shipped scenarios: SQL Server 2012, 2019 (its product databases in another
// collation than master), 2022, 2025 and 2019 on Linux, where the files lie
// on this machine under lower-case names and the tool's data path is upper
// case. On each: a suspect database whose log is missing, one whose log is
// present but damaged, and one in emergency mode.
#include "repair/abnormaldatabasemodel.h"
#include "repair/repairdriver.h"
#include "repair/scan.h"
#include "repairfixture.h"

#include <QDir>
#include <QFile>

using namespace repairtest;

namespace {

// A shipped scenario with the tests' login; a Linux server's data folder is
// the simulator's own, so that the paths it records are where the files are.
QByteArray shippedScenario(const QString &file, const QString &dataDir)
{
    QFile in(QStringLiteral(KUANBAO_SOURCE_DIR "/tools/sqlsim/scenarios/") + file);
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QJsonObject root = QJsonDocument::fromJson(in.readAll()).object();
    root.insert(QStringLiteral("logins"),
                QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("sa")},
                                       {QStringLiteral("password"), Password},
                                       {QStringLiteral("sysadmin"), true}}});
    QJsonObject host = root.value(QStringLiteral("host")).toObject();
    if (host.value(QStringLiteral("platform")).toString() == QLatin1String("Linux")) {
        host.insert(QStringLiteral("dataFolder"), QDir(dataDir).absolutePath());
        root.insert(QStringLiteral("host"), host);
    }
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

void tickAll(AbnormalDatabaseModel &model)
{
    for (int row = 0; row < model.abnormalCount(); ++row)
        model.setCell(row, AbnormalDatabaseModel::ColumnTick, QStringLiteral("Y"));
}

QString reportOf(const AbnormalDatabaseModel &model, const QString &database)
{
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.cell(row, AbnormalDatabaseModel::ColumnDB) == database)
            return model.cell(row, AbnormalDatabaseModel::ColumnReport);
    }
    return QStringLiteral("<no row>");
}

} // namespace

class TestNewerServers : public QObject
{
    Q_OBJECT

private slots:
    void repairAll_data();
    void repairAll();
    void linuxLogNamesakes();
};

void TestNewerServers::repairAll_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("version");
    QTest::addColumn<bool>("onLinux");

    QTest::newRow("2012") << "sql2012.json"
                          << "2012"
                          << "SQL Server 2012 SP4 标准版 (64 位)" << false;
    QTest::newRow("2019, databases in another collation than master")
        << "sql2019.json"
        << "2019"
        << "SQL Server 2019 CU18 企业版 (64 位)" << false;
    QTest::newRow("2022") << "sql2022.json"
                          << "2022"
                          << "SQL Server 2022 RTM 开发版 (64 位)" << false;
    QTest::newRow("2025") << "sql2025.json"
                          << "2025"
                          << "SQL Server 2025 RTM 企业版（基于内核的许可） (64 位)" << false;
    QTest::newRow("2019 on Linux") << "linux2019.json"
                                   << "2019"
                                   << "SQL Server 2019 CU18 开发版 (64 位)" << true;
}

void TestNewerServers::repairAll()
{
    QFETCH(QString, file);
    QFETCH(QString, year);
    QFETCH(QString, version);
    QFETCH(bool, onLinux);

    SimulatedServer sim;
    const QByteArray json = shippedScenario(file, sim.server.dataDir());
    QVERIFY(!json.isEmpty());
    QVERIFY2(sim.start(json), qPrintable(sim.error()));
    QCOMPARE(sim.app.ServerVersion, version);
    QCOMPARE(sim.app.Generation, ServerGeneration::Sql2005AndLater);
    QCOMPARE(sim.app.ProductKind, QStringLiteral("V"));

    const QString missingLog = QStringLiteral("ZADUDO_001_") + year;
    const QString damagedLog = QStringLiteral("ZADUDO_002_") + year;
    const QString emergency = QStringLiteral("ZADUDO_003_") + year;
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    QCOMPARE(model.abnormalCount(), 3);
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnDB), missingLog);
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnAccountName), QStringLiteral("示范账套"));
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnYear), year);
    const QString data = QDir(sim.server.dataDir()).absolutePath();
    // A Linux server records the path as it lies on disk.
    if (onLinux)
        QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnPath),
                 data + u'/' + missingLog.toLower() + QStringLiteral(".mdf"));

    tickAll(model);
    sim.markLog();
    RepairDriver driver(sim.app);
    driver.Repair(model);

    for (const QString &database : {missingLog, damagedLog, emergency}) {
        QCOMPARE(reportOf(model, database), QStringLiteral("成功修复"));
        QCOMPARE(sim.state(database), QStringLiteral("ONLINE MULTI_USER"));
    }
    QCOMPARE(model.reportText(), QStringLiteral("已成功修复3个账套年度数据 "));
    QCOMPARE(model.reportColour(), ReportColour::Blue);
    const QStringList batches = sim.batches();
    QCOMPARE(batches.filter(QStringLiteral("Rebuild Log")).size(), 2);
    QCOMPARE(batches.filter(QStringLiteral("alter database ") + emergency + " set ONLINE").size(),
             1);
    // The new logs lie where the catalogue says, in the letter case it
    // gives; on Linux the tool made no file in another case beside them.
    const QStringList files = QDir(data).entryList(QDir::Files);
    if (onLinux) {
        QVERIFY2(files.contains(missingLog.toLower() + QStringLiteral("_log.ldf")),
                 qPrintable(files.join(u' ')));
        for (const QString &name : files) {
            if (name.startsWith(QLatin1String("zadudo_"), Qt::CaseInsensitive))
                QCOMPARE(name, name.toLower());
        }
    } else {
        QVERIFY2(files.contains(missingLog + QStringLiteral("_log.ldf"), Qt::CaseInsensitive),
                 qPrintable(files.join(u' ')));
    }
}

// Two log files in one folder of a Linux server whose names differ only in
// letter case: which one the database uses cannot be told from the tool's
// paths, so that database is left as it is and its row says why; the others
// are repaired.
void TestNewerServers::linuxLogNamesakes()
{
    SimulatedServer sim;
    const QByteArray json = shippedScenario(QStringLiteral("linux2019.json"), sim.server.dataDir());
    QVERIFY2(sim.start(json), qPrintable(sim.error()));
    const QString data = QDir(sim.server.dataDir()).absolutePath();
    const QString log = data + QStringLiteral("/zadudo_002_2019_log.ldf");
    const QString copy = data + QStringLiteral("/ZADUDO_002_2019_LOG.LDF");
    QVERIFY(QFile::copy(log, copy));

    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    tickAll(model);
    sim.markLog();
    RepairDriver driver(sim.app);
    driver.Repair(model);

    const QString report = reportOf(model, QStringLiteral("ZADUDO_002_2019"));
    QVERIFY2(report.startsWith(QStringLiteral("未修复：")), qPrintable(report));
    QVERIFY2(report.contains(copy) && report.contains(log), qPrintable(report));
    QVERIFY2(report.contains(QStringLiteral("仅大小写不同")), qPrintable(report));
    QVERIFY(QFile::exists(log));
    QVERIFY(QFile::exists(copy));
    QCOMPARE(sim.state(QStringLiteral("ZADUDO_002_2019")), QStringLiteral("SUSPECT MULTI_USER"));
    QCOMPARE(sim.batches().filter(QStringLiteral("alter database ZADUDO_002_2019")), QStringList());

    QCOMPARE(reportOf(model, QStringLiteral("ZADUDO_001_2019")), QStringLiteral("成功修复"));
    QCOMPARE(reportOf(model, QStringLiteral("ZADUDO_003_2019")), QStringLiteral("成功修复"));
    QCOMPARE(model.reportText(),
             QStringLiteral("已成功修复2个账套年度数据 尚有1个账套年度数据未能修复"));
}

QTEST_GUILESS_MAIN(TestNewerServers)
#include "tst_newerservers.moc"
