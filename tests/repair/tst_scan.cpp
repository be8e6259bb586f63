// The abnormal-database scan against the simulator: the statement chosen for
// each generation and product family, the rows, header and count it leaves
// in the grid model, the report line, and the tick commands on those rows.
#include "dbaccess/dberror.h"
#include "repair/abnormaldatabasemodel.h"
#include "repair/scan.h"
#include "repairfixture.h"

using namespace repairtest;

namespace {

const QString FamilyStatement2005 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_id as 账套号,b.cAcc_Name as "
    "账套名称,right(a.name,4) as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master.sys.sysdatabases as a left join ZOZoriru..UA_Account as b on "
    "substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
    "DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
const QString FamilyPlusStatement2005 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_Num as 账套号,b.cAcc_Name as "
    "账套名称,b.iYear as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master.sys.sysdatabases as a left join RXVSystem..EAP_Account as b on a.name=b.DsName where "
    "name like 'rxvdata_%' and DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
const QString GenericStatement2005 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,NULL as 空,a.name as 数据库,NULL as "
    "空,a.filename as 路径,cast('' as varchar(100)) as 报告 from master.sys.sysdatabases as a "
    "where DATABASEPROPERTYEX(name,'Status') in ('EMERGENCY','SUSPECT')");
const QString FamilyStatement2000 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_id as 账套号,b.cAcc_Name as "
    "账套名称,right(a.name,4) as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master..sysdatabases as a left join ZOZoriru..UA_Account as b on "
    "substring(a.name,8,3)=b.cacc_id where name like 'zadudo_%' and "
    "(isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)");
const QString FamilyPlusStatement2000 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,b.cAcc_Num as 账套号,b.cAcc_Name as "
    "账套名称,b.iYear as 年度,a.filename as 路径,cast('' as varchar(100)) as 报告 from "
    "master..sysdatabases as a left join RXVSystem..EAP_Account as b on a.name=b.DsName where "
    "name like 'rxvdata_%' and (isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)");
const QString GenericStatement2000 = QStringLiteral(
    "select a.name as DB,cast('' as varchar(100)) as 选择,NULL as 空,a.name as 数据库,NULL as "
    "空,a.filename as 路径,cast('' as varchar(100)) as 报告 from master..sysdatabases as a where "
    "(isnull(DATABASEPROPERTY(name,'IsShutdown'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsInStandBy'),0)=1 or "
    "isnull(DATABASEPROPERTY(name,'IsSuspect'),0)=1)");

const QStringList FamilyHeader = {"DB", "选择", "账套号", "账套名称", "年度", "路径", "报告"};
const QStringList GenericHeader = {"DB", "选择", "空", "数据库", "空", "路径", "报告"};

enum class Family
{
    R,
    RPlus,
    Both,
    None,
    KindWithoutSystemDatabase
};

QJsonObject withState(bool old, const QString &state2005, const QString &flag2000)
{
    if (old)
        return flag2000.isEmpty() ? QJsonObject{}
                                  : QJsonObject{{QStringLiteral("flags"), QJsonArray{flag2000}}};
    return QJsonObject{{QStringLiteral("state"), state2005}};
}

// Abnormal: ZADUDO_001_2009, ZADUDO_009_2010 (no account row), rxvdata_001,
// OTHERDB. Not abnormal: a restoring, a recovering and an offline database
// (2005/2008), an offline-flagged one (2000).
QJsonArray serverDatabases(bool old, Family family)
{
    QJsonArray databases;
    if (family == Family::R || family == Family::Both)
        for (const auto &db : familyDatabases({{"001", "测试账套"}, {"002", "第二账套"}}))
            databases.append(db);
    if (family == Family::RPlus || family == Family::Both)
        for (const auto &db : familyPlusDatabases({{"rxvdata_001", "001", "V+账套", "2011"}}))
            databases.append(db);
    databases.append(database("ZADUDO_001_2009", withState(old, "SUSPECT", "shutdown")));
    databases.append(database("ZADUDO_009_2010", withState(old, "EMERGENCY", "standby")));
    databases.append(database("rxvdata_001", withState(old, "SUSPECT", "suspect")));
    databases.append(database("OTHERDB", withState(old, "SUSPECT", "suspect")));
    databases.append(database("ZADUDO_002_2009", withState(old, "RESTORING", "offline")));
    databases.append(database("ZADUDO_003_2009", withState(old, "RECOVERING", "")));
    databases.append(database("ZADUDO_004_2009", withState(old, "OFFLINE", "")));
    return databases;
}

QString versionOf(const QString &generation)
{
    if (generation == QLatin1String("2000"))
        return QStringLiteral("8.00.2039");
    if (generation == QLatin1String("2005"))
        return QStringLiteral("9.00.3042.00");
    if (generation == QLatin1String("2012"))
        return QStringLiteral("11.0.7001.0");
    if (generation == QLatin1String("2025"))
        return QStringLiteral("17.0.1000.7");
    return QStringLiteral("10.0.2531.0");
}

// The family join collated alike on both sides, as the scan's second try
// sends it.
QString collated(const QString &statement)
{
    QString result = statement;
    result.replace(QStringLiteral(" on substring(a.name,8,3)=b.cacc_id "),
                   QStringLiteral(" on substring(a.name,8,3) COLLATE DATABASE_DEFAULT=b.cacc_id "
                                  "COLLATE DATABASE_DEFAULT "));
    result.replace(
        QStringLiteral(" on a.name=b.DsName "),
        QStringLiteral(" on a.name COLLATE DATABASE_DEFAULT=b.DsName COLLATE DATABASE_DEFAULT "));
    return result;
}

// The databases with the system databases of the families in another
// collation than the server's.
QJsonArray withCollation(QJsonArray databases, const QString &collation)
{
    for (qsizetype i = 0; i < databases.size(); ++i) {
        QJsonObject object = databases.at(i).toObject();
        const QString name = object.value(QStringLiteral("name")).toString();
        if (name == QLatin1String("ZOZoriru") || name == QLatin1String("RXVSystem"))
            object.insert(QStringLiteral("collation"), collation);
        databases.replace(i, object);
    }
    return databases;
}

// The grid rows as "name|account number|account name|year".
QStringList shownRows(const AbnormalDatabaseModel &model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        rows.append(QStringList{model.cell(row, AbnormalDatabaseModel::ColumnDB),
                                model.cell(row, AbnormalDatabaseModel::ColumnAccountNumber),
                                model.cell(row, AbnormalDatabaseModel::ColumnAccountName),
                                model.cell(row, AbnormalDatabaseModel::ColumnYear)}
                        .join(QLatin1Char('|')));
    }
    return rows;
}

} // namespace

Q_DECLARE_METATYPE(Family)

class TestScan : public QObject
{
    Q_OBJECT

private slots:
    void statementAndRows_data();
    void statementAndRows();
    void nothingAbnormal_data();
    void nothingAbnormal();
    void unknownGeneration();
    void newerThan2025();
    void collationConflict_data();
    void collationConflict();
    void otherFailureNotRetried_data();
    void otherFailureNotRetried();
    void tickCommands();
};

void TestScan::statementAndRows_data()
{
    QTest::addColumn<QString>("generation");
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("rows");

    const QStringList familyRows = {"ZADUDO_001_2009|001|测试账套|2009", "ZADUDO_009_2010|||2010"};
    const QStringList familyPlusRows = {"rxvdata_001|001|V+账套|2011"};
    const QStringList genericRows = {"ZADUDO_001_2009||ZADUDO_001_2009|",
                                     "ZADUDO_009_2010||ZADUDO_009_2010|",
                                     "rxvdata_001||rxvdata_001|", "OTHERDB||OTHERDB|"};
    struct Generation
    {
        const char *name;
        QString family, familyPlus, generic;
    };
    const Generation generations[] = {
        {"2000", FamilyStatement2000, FamilyPlusStatement2000, GenericStatement2000},
        {"2005", FamilyStatement2005, FamilyPlusStatement2005, GenericStatement2005},
        {"2008", FamilyStatement2005, FamilyPlusStatement2005, GenericStatement2005},
        {"2012", FamilyStatement2005, FamilyPlusStatement2005, GenericStatement2005},
        {"2025", FamilyStatement2005, FamilyPlusStatement2005, GenericStatement2005},
    };
    for (const Generation &g : generations) {
        const QString gen = QString::fromLatin1(g.name);
        QTest::addRow("%s R2/R5/W9/V family", g.name)
            << gen << Family::R << "V" << g.family << FamilyHeader << familyRows;
        QTest::addRow("%s V+ family", g.name)
            << gen << Family::RPlus << "V+" << g.familyPlus << FamilyHeader << familyPlusRows;
        QTest::addRow("%s both families: V+ wins", g.name)
            << gen << Family::Both << "V+" << g.familyPlus << FamilyHeader << familyPlusRows;
        QTest::addRow("%s no family: every abnormal database", g.name)
            << gen << Family::None << "" << g.generic << GenericHeader << genericRows;
        QTest::addRow("%s product login without system database: generic", g.name)
            << gen << Family::KindWithoutSystemDatabase << "R5" << g.generic << GenericHeader
            << genericRows;
    }
}

void TestScan::statementAndRows()
{
    QFETCH(QString, generation);
    QFETCH(Family, family);
    QFETCH(QString, kind);
    QFETCH(QString, statement);
    QFETCH(QStringList, header);
    QFETCH(QStringList, rows);

    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(versionOf(generation),
                                serverDatabases(generation == QLatin1String("2000"), family))),
             qPrintable(sim.error()));
    if (family == Family::KindWithoutSystemDatabase)
        sim.app.ProductKind = kind; // as a product login would have set it
    QCOMPARE(sim.app.ProductKind, kind);

    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);

    QCOMPARE(sim.batches().last(), statement);
    QCOMPARE(model.header(), header);
    for (int column = 0; column < header.size(); ++column)
        QCOMPARE(model.headerData(column, Qt::Horizontal).toString(), header.at(column));
    QCOMPARE(shownRows(model), rows);
    QCOMPARE(model.abnormalCount(), rows.size());
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnPath),
             sim.dataFile(model.cell(0, AbnormalDatabaseModel::ColumnDB) + ".mdf"));
    for (int row = 0; row < model.rowCount(); ++row) {
        QCOMPARE(model.cell(row, AbnormalDatabaseModel::ColumnTick), QString());
        QCOMPARE(model.cell(row, AbnormalDatabaseModel::ColumnReport), QString());
    }
    QCOMPARE(model.reportText(), QStringLiteral("发现%1个异常数据库").arg(rows.size()));
    QCOMPARE(model.reportColour(), ReportColour::Red);

    // The rows handed over to the window's model are the same rows.
    const QStringList shown = shownRows(model);
    AbnormalDatabaseModel window;
    window.setScanResult(model.header(), model.takeRows());
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.abnormalCount(), 0);
    QCOMPARE(shownRows(window), shown);
    QCOMPARE(window.abnormalCount(), rows.size());
}

void TestScan::nothingAbnormal_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("2000") << "8.00.760";
    QTest::newRow("2005") << "9.00.1399.06";
}

void TestScan::nothingAbnormal()
{
    QFETCH(QString, version);
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(version, {database("ZADUDO_001_2009")})), qPrintable(sim.error()));

    AbnormalDatabaseModel model;
    model.setReport(QStringLiteral("旧的报告"), ReportColour::Red);
    LoadAcc(sim.app, model);

    QCOMPARE(model.abnormalCount(), 0);
    QCOMPARE(model.rowCount(), 1); // the header and one empty row, as the grid shows it
    for (int column = 0; column < AbnormalDatabaseModel::ColumnCount; ++column)
        QCOMPARE(model.cell(0, column), QString());
    QCOMPARE(model.header(), GenericHeader);
    QCOMPARE(model.reportText(), QStringLiteral("未发现任何异常数据库"));
    QCOMPARE(model.reportColour(), ReportColour::Blue);

    // The empty row is the grid's, not a database: none is handed over.
    QVERIFY(model.takeRows().empty());
}

void TestScan::unknownGeneration()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("X", {{"state", "SUSPECT"}})})),
             qPrintable(sim.error()));
    sim.app.ServerVersion.clear(); // the version could not be read at start-up
    sim.app.Generation = ServerGeneration::Unknown;
    sim.markLog();

    AbnormalDatabaseModel model;
    QVERIFY_THROWS_EXCEPTION(DbError, LoadAcc(sim.app, model));
    QCOMPARE(sim.batches(), QStringList());
    QCOMPARE(model.rowCount(), 0);
}

void TestScan::newerThan2025()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("18.0.100.1", {database("X", {{"state", "SUSPECT"}})})),
             qPrintable(sim.error()));
    QCOMPARE(sim.app.Generation, ServerGeneration::Unknown);
    sim.markLog();

    AbnormalDatabaseModel model;
    try {
        LoadAcc(sim.app, model);
        QFAIL("the scan of an unknown release did not fail");
    } catch (const DbError &error) {
        QCOMPARE(error.description(),
                 QStringLiteral("无法识别服务器版本“18.0.100.1. 标准版”，未能选择检测语句"));
    }
    QCOMPARE(sim.batches(), QStringList());
    QCOMPARE(model.rowCount(), 0);
}

void TestScan::collationConflict_data()
{
    QTest::addColumn<QString>("generation");
    QTest::addColumn<Family>("family");
    QTest::addColumn<QString>("systemCollation");
    QTest::addColumn<QStringList>("statements");
    QTest::addColumn<QStringList>("rows");

    // The server (master) is Latin1; the product's system database keeps the
    // collation it was created with.
    const QString chinese = QStringLiteral("Chinese_PRC_CI_AS");
    const QStringList familyRows = {"ZADUDO_001_2009|001|测试账套|2009", "ZADUDO_009_2010|||2010"};
    const QStringList familyPlusRows = {"rxvdata_001|001|V+账套|2011"};
    QTest::newRow("2025 family") << "2025" << Family::R << chinese
                                 << QStringList{FamilyStatement2005, collated(FamilyStatement2005)}
                                 << familyRows;
    QTest::newRow("2012 V+ family")
        << "2012" << Family::RPlus << chinese
        << QStringList{FamilyPlusStatement2005, collated(FamilyPlusStatement2005)}
        << familyPlusRows;
    QTest::newRow("2000 family") << "2000" << Family::R << chinese
                                 << QStringList{FamilyStatement2000, collated(FamilyStatement2000)}
                                 << familyRows;
    QTest::newRow("same collation: one statement")
        << "2012" << Family::R << QStringLiteral("SQL_Latin1_General_CP1_CI_AS")
        << QStringList{FamilyStatement2005} << familyRows;
    QTest::newRow("generic listing has no join")
        << "2012" << Family::None << chinese << QStringList{GenericStatement2005}
        << QStringList{"ZADUDO_001_2009||ZADUDO_001_2009|", "ZADUDO_009_2010||ZADUDO_009_2010|",
                       "rxvdata_001||rxvdata_001|", "OTHERDB||OTHERDB|"};
}

void TestScan::collationConflict()
{
    QFETCH(QString, generation);
    QFETCH(Family, family);
    QFETCH(QString, systemCollation);
    QFETCH(QStringList, statements);
    QFETCH(QStringList, rows);

    SimulatedServer sim;
    const bool old = generation == QLatin1String("2000");
    QVERIFY2(sim.start(scenario(versionOf(generation),
                                withCollation(serverDatabases(old, family), systemCollation),
                                {{"collation", "SQL_Latin1_General_CP1_CI_AS"}})),
             qPrintable(sim.error()));
    sim.markLog();

    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);

    const QStringList sent = sim.batches();
    QCOMPARE(sent.mid(sent.size() - statements.size()), statements);
    QCOMPARE(shownRows(model), rows);
    QCOMPARE(model.reportText(), QStringLiteral("发现%1个异常数据库").arg(rows.size()));
}

void TestScan::otherFailureNotRetried_data()
{
    QTest::addColumn<Family>("family");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("statement");

    // Another failure of the join is not a collation conflict; a 468 of the
    // generic listing has no join to collate.
    QTest::newRow("other failure of the family listing") << Family::R << 208 << FamilyStatement2005;
    QTest::newRow("468 of the generic listing") << Family::None << 468 << GenericStatement2005;
}

void TestScan::otherFailureNotRetried()
{
    QFETCH(Family, family);
    QFETCH(int, number);
    QFETCH(QString, statement);

    const QJsonObject fault{{"match", statement},
                            {"exact", true},
                            {"error", QJsonObject{{"number", number}, {"message", "refused"}}}};
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario(versionOf("2012"), serverDatabases(false, family),
                                {{"faults", QJsonArray{fault}}})),
             qPrintable(sim.error()));
    sim.markLog();

    AbnormalDatabaseModel model;
    QVERIFY_THROWS_EXCEPTION(DbError, LoadAcc(sim.app, model));
    QCOMPARE(sim.batches().last(), statement);
    QCOMPARE(sim.batches().filter(QStringLiteral("COLLATE")), QStringList());
}

void TestScan::tickCommands()
{
    SimulatedServer sim;
    QVERIFY2(sim.start(scenario("9.00.3042.00", {database("A", {{"state", "SUSPECT"}}),
                                                 database("B", {{"state", "SUSPECT"}})})),
             qPrintable(sim.error()));
    AbnormalDatabaseModel model;
    LoadAcc(sim.app, model);
    QCOMPARE(model.rowCount(), 2);
    const int tick = AbnormalDatabaseModel::ColumnTick;

    model.selectAll();
    QVERIFY(model.isTicked(0) && model.isTicked(1));
    model.toggle(0, tick);
    QVERIFY(!model.isTicked(0));
    model.toggle(0, tick);
    QVERIFY(model.isTicked(0));
    model.toggle(1, AbnormalDatabaseModel::ColumnAccountName); // other columns: nothing
    QVERIFY(model.isTicked(1));
    model.setCell(1, tick, QStringLiteral("y")); // not "Y": not chosen, and cleared by a toggle
    QVERIFY(!model.isTicked(1));
    model.toggle(1, tick);
    QCOMPARE(model.cell(1, tick), QString());
    model.clearAll();
    QVERIFY(!model.isTicked(0) && !model.isTicked(1));

    // A refresh loses ticks and reports.
    model.selectAll();
    model.setCell(0, AbnormalDatabaseModel::ColumnReport, QStringLiteral("成功修复"));
    LoadAcc(sim.app, model);
    QVERIFY(!model.isTicked(0));
    QCOMPARE(model.cell(0, AbnormalDatabaseModel::ColumnReport), QString());
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
